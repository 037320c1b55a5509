// The export end to end: rows come from real drops on the window, every box is answered by a
// timer, and each session folder is read back with flac, metaflac and ffmpeg.

#include "CaseFoldingVolume.h"
#include "DropSimulation.h"
#include "ExportDriver.h"
#include "FlacTools.h"
#include "FolderExchange.h"
#include "MediaFixtures.h"
#include "NorvaneWindow.h"
#include "OpenHook.h"
#include "SystemTool.h"
#include "TestEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const int rate = 48000;
const qint64 pianoFrames = 120000; // stereo tones
const qint64 kickFrames = 24000;   // mono tone
const qint64 noiseFrames = 2 * rate;
// Silence, compact as FLAC; long enough that padding a short source takes well over 50 ms.
const qint64 ambienceFrames = 5 * 60 * rate;
const qint64 noDurationFrames = 9600;

const char *const cancelText =
    "The process was cancelled by user.\nIncomplete files are remaining in the session folder";

QString boxLine(int icon, const QString &title, const QString &text)
{
    return QStringLiteral("%1 [%2] %3").arg(title).arg(icon).arg(text);
}

QStringList boxLines(const QVector<BoxRecorder::Box> &boxes)
{
    QStringList lines;
    for (const BoxRecorder::Box &box : boxes)
        lines << boxLine(box.icon, box.title, box.text);
    return lines;
}

QString errorBox(const QString &text)
{
    return boxLine(QMessageBox::Warning, QStringLiteral("Error"), text);
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Every path below a folder, for checking that a refused export left it as it was.
QStringList treeOf(const QString &folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    paths.sort();
    return paths;
}

// Every path below a folder, relative to it, with a digest of its bytes, for checking that a
// folder was left byte for byte as it was, wherever it stands now.
QStringList contentsOf(const QString &folder)
{
    QStringList lines;
    for (const QString &path : treeOf(folder)) {
        const QByteArray digest = QFileInfo(path).isFile()
            ? QCryptographicHash::hash(fixtures::readBytes(path), QCryptographicHash::Sha256).toHex()
            : QByteArray("-");
        lines << QDir(folder).relativeFilePath(path) + ' ' + QString::fromLatin1(digest);
    }
    return lines;
}

// Runs the export in a process of its own (see ExportInChild.cpp), in the given working folder,
// and returns its report.
QJsonObject exportInChild(const QStringList &arguments, const QString &workingFolder)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setWorkingDirectory(workingFolder);
    child.start(EXPORT_IN_CHILD, arguments);
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return QJsonObject();
    return QJsonDocument::fromJson(child.readAllStandardOutput()).object();
}

QStringList boxLines(const QJsonObject &report)
{
    QStringList lines;
    for (const QJsonValue &box : report["boxes"].toArray())
        lines << boxLine(box["icon"].toInt(), box["title"].toString(), box["text"].toString());
    return lines;
}

// Sets HOME and the working folder for one test, and puts both back.
class ProcessPlace
{
public:
    ProcessPlace(const QString &workingFolder, const QByteArray &home)
        : oldFolder(QDir::currentPath())
        , oldHome(qgetenv("HOME"))
    {
        QDir::setCurrent(workingFolder);
        qputenv("HOME", home);
    }
    ~ProcessPlace()
    {
        QDir::setCurrent(oldFolder);
        qputenv("HOME", oldHome);
    }
    ProcessPlace(const ProcessPlace &) = delete;
    ProcessPlace &operator=(const ProcessPlace &) = delete;

private:
    QString oldFolder;
    QByteArray oldHome;
};

// The description text of a session, in the layout that its reader expects.
QByteArray descriptionText(const QStringList &files, const QStringList &names, qint64 samples, const QString &seconds)
{
    const auto array = [](const QStringList &items) {
        QStringList lines;
        for (const QString &item : items)
            lines << QStringLiteral("        \"%1\"").arg(item);
        return QStringLiteral("[\n") + (lines.isEmpty() ? QString() : lines.join(QStringLiteral(",\n")) + '\n')
            + QStringLiteral("    ]");
    };
    QStringList mapping;
    for (int i = 0; i < names.size(); ++i)
        mapping << QStringLiteral("i.%1").arg(i);
    return (QStringLiteral("{\n    \"complete\": true,\n    \"ext\": \".flac\",\n    \"files\": ") + array(files)
            + QStringLiteral(",\n    \"lengthSamples\": %1,\n    \"lengthSeconds\": %2,\n    \"mapping\": ")
                  .arg(samples)
                  .arg(seconds)
            + array(mapping) + QStringLiteral(",\n    \"names\": ") + array(names)
            + QStringLiteral(",\n    \"sampleRate\": 48000\n}\n"))
        .toUtf8();
}

QVector<qint32> padded(QVector<qint32> samples, qint64 length)
{
    samples.resize(static_cast<int>(length));
    return samples;
}

} // namespace

class ExportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void completeSession_data();
    void completeSession();
    void channelGoneSinceDrop();
    void sourcesWithoutDuration();

    void refusedTarget_data();
    void refusedTarget();
    void targetWithTrailingSlash();
    void targetThroughLink_data();
    void targetThroughLink();
    void folderSwappedForLink_data();
    void folderSwappedForLink();
    void folderExchangedWhenMade_data();
    void folderExchangedWhenMade();
    void parentRepointedWhenOpened();
    void outputChangedMeanwhile_data();
    void outputChangedMeanwhile();
    void exportWithoutProc_data();
    void exportWithoutProc();
    void sourceRemovedAfterDrop();
    void outputCannotBeCreated();
    void twoNamesForOneFile_data();
    void twoNamesForOneFile();
    void writeFailsUnderSizeLimit_data();
    void writeFailsUnderSizeLimit();
    void cancel_data();
    void cancel();

    void staysResponsive();
    void exportCommandHeldBack_data();
    void exportCommandHeldBack();

private:
    QString media(const QString &name) const { return mediaDir.filePath(name); }
    QString sourceFor(const QString &entry);
    void drop(const QStringList &paths);
    QStringList trackNames() const;
    void verifyFlac(const QString &path, const QVector<qint32> &expected);
    void verifyPianoAndKick(const QString &folder);
    qint64 referenceNoiseFlacSize();
    QStringList makeOlderSession(const QString &folder, bool finished);

    QTemporaryDir mediaDir;
    QHash<QString, QVector<QVector<qint32>>> reference; // fixture name -> channels
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<NorvaneWindow> window;
    qint64 noiseFlacSize = -1;
};

void ExportTest::initTestCase()
{
    QVERIFY(mediaDir.isValid());
    const QString s24 = QStringLiteral("pcm_s24le");
    QVERIFY(!fixtures::toneWav(media("piano.wav"), 2, rate, pianoFrames, s24).isEmpty());
    QVERIFY(!fixtures::toneWav(media("kick.wav"), 1, rate, kickFrames, s24).isEmpty());
    QVERIFY(fixtures::runFfmpeg({"-f", "lavfi", "-i", QStringLiteral("anoisesrc=a=0.5:r=%1").arg(rate), "-af",
                                 QStringLiteral("atrim=end_sample=%1").arg(noiseFrames), "-c:a", s24,
                                 media("noise.wav")}));
    QVERIFY(fixtures::runFfmpeg({"-f", "lavfi", "-i", QStringLiteral("anullsrc=r=%1:cl=mono").arg(rate), "-af",
                                 QStringLiteral("atrim=end_sample=%1").arg(ambienceFrames), "-c:a", "flac",
                                 media("ambience.flac")}));
    // Streamed Matroska carries no duration, so the decoder reports none.
    QVERIFY(fixtures::runFfmpeg({"-f", "lavfi", "-i", QStringLiteral("sine=f=440:r=%1").arg(rate), "-af",
                                 QStringLiteral("atrim=end_sample=%1").arg(noDurationFrames), "-c:a", "flac",
                                 "-live", "1", "-f", "matroska", media("noduration.mkv")}));

    reference.insert("piano", flactools::decodeChannels(media("piano.wav"), 2));
    reference.insert("kick", flactools::decodeChannels(media("kick.wav"), 1));
    // Full-scale noise: every 24-bit value, the extremes included, must come back unchanged.
    QVERIFY(fixtures::runFfmpeg({"-f", "lavfi", "-i", QStringLiteral("anoisesrc=a=1.0:c=white:r=%1").arg(rate), "-af",
                                 QStringLiteral("atrim=end_sample=%1").arg(kickFrames), "-c:a", s24,
                                 media("loud.wav")}));
    reference.insert("loud", flactools::decodeChannels(media("loud.wav"), 1));
    QCOMPARE(reference["piano"].value(1).size(), int(pianoFrames));
    QCOMPARE(reference["kick"].value(0).size(), int(kickFrames));
}

void ExportTest::init()
{
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
    window = std::make_unique<NorvaneWindow>();
    window->show();
}

void ExportTest::cleanup()
{
    window.reset();
    // Qt cannot name entries whose real names are not UTF-8; the bytes can.
    std::error_code ignored;
    std::filesystem::remove_all(QFile::encodeName(work->path()).toStdString(), ignored);
    work.reset();
}

// "kick" is the shared fixture kick.wav; "name=Title" (re)writes this test's name.wav with the
// kick tone and that title, so later drops of it give rows of another name on the same path.
QString ExportTest::sourceFor(const QString &entry)
{
    const int split = entry.indexOf('=');
    if (split < 0)
        return media(entry + ".wav");
    return fixtures::toneFile(work->filePath(entry.left(split) + ".wav"), 1, rate, kickFrames,
                              {"-c:a", "pcm_s24le", "-metadata", "title=" + entry.mid(split + 1)});
}

void ExportTest::drop(const QStringList &paths)
{
    const int before = window->findChild<QListWidget *>("waveList")->count();
    const dropsim::Outcome outcome = dropsim::dropFiles(window.get(), paths);
    QVERIFY(outcome.dropAccepted);
    QVERIFY(window->findChild<QListWidget *>("waveList")->count() > before);
}

QStringList ExportTest::trackNames() const
{
    QStringList names;
    const QListWidget *list = window->findChild<QListWidget *>("waveList");
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

void ExportTest::verifyFlac(const QString &path, const QVector<qint32> &expected)
{
    QVERIFY2(flactools::passesTest(path), qPrintable(path));
    const flactools::StreamInfo info = flactools::streamInfo(path);
    QVERIFY2(info.read, qPrintable(path));
    QCOMPARE(info.channels, 1);
    QCOMPARE(info.sampleRate, 48000);
    QCOMPARE(info.bitsPerSample, 24);
    QCOMPARE(info.totalSamples, qint64(expected.size()));
    QCOMPARE(info.tags, QString());
    const QVector<qint32> decoded = flactools::decodeFlac(path);
    QCOMPARE(decoded.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        if (decoded[i] != expected[i])
            QFAIL(qPrintable(
                QStringLiteral("%1: sample %2 is %3, expected %4").arg(path).arg(i).arg(decoded[i]).arg(expected[i])));
    }
}

// The three FLAC files of an export of piano.wav and kick.wav, complete, Kick padded to Piano.
void ExportTest::verifyPianoAndKick(const QString &folder)
{
    verifyFlac(folder + "/Piano L.flac", reference["piano"][0]);
    verifyFlac(folder + "/Piano R.flac", reference["piano"][1]);
    verifyFlac(folder + "/Kick.flac", padded(reference["kick"][0], pianoFrames));
}

void ExportTest::completeSession_data()
{
    QTest::addColumn<QStringList>("drops");   // one drop per entry, see sourceFor
    QTest::addColumn<QStringList>("names");   // the rows, and the "names" array
    QTest::addColumn<QStringList>("files");   // the "files" array
    QTest::addColumn<QStringList>("outputs"); // "base name=fixture:channel" of every FLAC file
    QTest::addColumn<qint64>("maxLen");
    QTest::addColumn<QString>("seconds");

    const QStringList stereoThenMono{"Piano L", "Piano R", "Kick"};
    const QStringList pianoAndKick{"Piano L=piano:0", "Piano R=piano:1", "Kick=kick:0"};
    QTest::newRow("stereo then mono") << QStringList{"piano", "kick"} << stereoThenMono << stereoThenMono
                                      << pianoAndKick << pianoFrames << "2.5";
    const QStringList monoThenStereo{"Kick", "Piano L", "Piano R"};
    QTest::newRow("mono then stereo") << QStringList{"kick", "piano"} << monoThenStereo << monoThenStereo
                                      << pianoAndKick << pianoFrames << "2.5";
    QTest::newRow("rows sharing an output") << QStringList{"kick", "kick"} << QStringList{"Kick", "Kick"}
                                            << QStringList{"Kick", "Kick"} << QStringList{"Kick=kick:0"} << kickFrames
                                            << "0.5";
    QTest::newRow("one channel under two names")
        << QStringList{"hit=Hit", "hit=Snare"} << QStringList{"Hit", "Snare"} << QStringList{"Hit", "Snare"}
        << QStringList{"Hit=kick:0", "Snare=kick:0"} << kickFrames << "0.5";
    QTest::newRow("full-scale source") << QStringList{"loud"} << QStringList{"Loud"} << QStringList{"Loud"}
                                       << QStringList{"Loud=loud:0"} << kickFrames << "0.5";
    QTest::newRow("empty list") << QStringList() << QStringList() << QStringList() << QStringList() << qint64(0)
                                << "0";
}

void ExportTest::completeSession()
{
    QFETCH(QStringList, drops);
    QFETCH(QStringList, names);
    QFETCH(QStringList, files);
    QFETCH(QStringList, outputs);
    QFETCH(qint64, maxLen);
    QFETCH(QString, seconds);

    for (const QString &entry : drops) {
        const QString path = sourceFor(entry);
        QVERIFY(!path.isEmpty());
        drop({path});
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(trackNames(), names);

    const QString target = work->filePath("Session");
    const ExportRun run = runExport(*window, target);
    QVERIFY(run.result);
    QCOMPARE(boxLines(run.boxes),
             QStringList{boxLine(QMessageBox::Information, "Information",
                                 "The following session was created:\n    " + QDir::toNativeSeparators(target))});

    QStringList expectedEntries{".kalvorisession"};
    for (const QString &output : outputs)
        expectedEntries << output.section('=', 0, 0) + ".flac";
    expectedEntries.sort();
    QCOMPARE(entriesOf(target), expectedEntries);
    QCOMPARE(fixtures::readBytes(target + "/.kalvorisession"), descriptionText(files, names, maxLen, seconds));

    for (const QString &output : outputs) {
        const QString source = output.section('=', 1).section(':', 0, 0);
        const int channel = output.section(':', 1).toInt();
        verifyFlac(target + '/' + output.section('=', 0, 0) + ".flac", padded(reference[source][channel], maxLen));
        if (QTest::currentTestFailed())
            return;
    }
}

// The rows of a stereo file, whose file is then replaced by a mono one: the channel it no longer
// has becomes silence, and nothing is read beyond the decoded block.
void ExportTest::channelGoneSinceDrop()
{
    const QString source = work->filePath("piano.wav");
    QVERIFY(QFile::copy(media("piano.wav"), source));
    drop({source});
    QCOMPARE(trackNames(), (QStringList{"Piano L", "Piano R"}));
    QVERIFY(QFile::remove(source));
    QVERIFY(QFile::copy(media("kick.wav"), source));

    const QString target = work->filePath("Session");
    QVERIFY(runExport(*window, target).result);
    QCOMPARE(fixtures::readBytes(target + "/.kalvorisession"),
             descriptionText({"Piano L", "Piano R"}, {"Piano L", "Piano R"}, kickFrames, "0.5"));
    verifyFlac(target + "/Piano L.flac", reference["kick"][0]);
    verifyFlac(target + "/Piano R.flac", QVector<qint32>(int(kickFrames), 0));
}

// 22 sources that give no duration: the progress estimate stays defined (each adds about
// -4.4e17 samples), and the session comes out whole.
void ExportTest::sourcesWithoutDuration()
{
    QStringList sources;
    for (int i = 1; i <= 22; ++i) {
        sources << work->filePath(QStringLiteral("nd%1.mkv").arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(QFile::copy(media("noduration.mkv"), sources.last()));
    }
    drop(sources);
    QCOMPARE(trackNames().size(), 22);

    const QString target = work->filePath("Session");
    const ExportRun run = runExport(*window, target);
    QVERIFY(run.result);
    QCOMPARE(entriesOf(target).size(), 23);
    for (const QString &name : trackNames()) {
        const QString path = target + '/' + name + ".flac";
        QVERIFY2(flactools::passesTest(path), qPrintable(path));
        QCOMPARE(flactools::streamInfo(path).totalSamples, noDurationFrames);
    }
}

void ExportTest::refusedTarget_data()
{
    QTest::addColumn<QString>("target"); // below the test's folder
    QTest::addColumn<QString>("prepare"); // what exists beforehand
    QTest::addColumn<QString>("text");

    const QString exists = "The output folder already exists. Please delete it first before re-exporting.";
    QTest::newRow("target is a folder") << "Session" << "folder Session" << exists;
    QTest::newRow("target is a file") << "Session" << "file Session" << exists;
    const QString inside = "Cannot create a session folder inside another session folder.";
    QTest::newRow("inside a session folder") << "Outer/Session" << "file Outer/.kalvorisession" << inside;
    // The save dialog answers "…/Session/" when the name is typed with a slash.
    QTest::newRow("inside, trailing slash") << "Outer/Session/" << "file Outer/.kalvorisession" << inside;
    QTest::newRow("inside, description entry a folder")
        << "Outer/Session//" << "folder Outer/.kalvorisession" << inside;
    QTest::newRow("inside, description entry a dangling link")
        << "Outer/Session" << "link Outer/.kalvorisession" << inside;
    QTest::newRow("parent missing") << "Missing/Session" << "" << "Unable to create session folder.";
}

void ExportTest::refusedTarget()
{
    QFETCH(QString, target);
    QFETCH(QString, prepare);
    QFETCH(QString, text);

    const QString made = work->filePath(prepare.section(' ', 1));
    if (prepare.startsWith("folder"))
        QVERIFY(QDir().mkpath(made));
    if (prepare.startsWith("file")) {
        QVERIFY(QDir().mkpath(QFileInfo(made).path()));
        QVERIFY(!fixtures::writeBytes(made, "x").isEmpty());
    }
    if (prepare.startsWith("link")) {
        QVERIFY(QDir().mkpath(QFileInfo(made).path()));
        QVERIFY(QFile::link(work->filePath("nothing here"), made));
    }
    drop({media("kick.wav")});
    const QStringList before = treeOf(work->path());

    const ExportRun run = runExport(*window, work->filePath(target));
    QVERIFY(!run.result);
    QCOMPARE(boxLines(run.boxes), QStringList{errorBox(text)});
    QCOMPARE(treeOf(work->path()), before);
}

// A trailing slash is the folder's own: it is created and named in the box as given.
void ExportTest::targetWithTrailingSlash()
{
    drop({media("kick.wav")});
    const QString target = work->filePath("Session") + '/';
    const ExportRun run = runExport(*window, target);
    QVERIFY(run.result);
    QCOMPARE(boxLines(run.boxes),
             QStringList{boxLine(QMessageBox::Information, "Information",
                                 "The following session was created:\n    " + QDir::toNativeSeparators(target))});
    QCOMPARE(entriesOf(target), (QStringList{".kalvorisession", "Kick.flac"}));
    verifyFlac(target + "Kick.flac", reference["kick"][0]);
}

void ExportTest::targetThroughLink_data()
{
    QTest::addColumn<QString>("target");    // as chosen, below the test's folder
    QTest::addColumn<QString>("created");   // where the kernel puts it
    QTest::addColumn<QString>("textPlace"); // where a reading of the text alone would put it
    QTest::addColumn<bool>("olderSession"); // whether a session stands at the text's place

    // home/link leads to real/dir, so home/link/.. is real, not home.
    QTest::newRow("link then ..") << "home/link/../S" << "real/S" << "home/S" << false;
    QTest::newRow("link then .., older session at the text's place")
        << "home/link/../S" << "real/S" << "home/S" << true;
    // Relative to the working folder, where "~" is just a folder's name, not the home folder.
    QTest::newRow("leading ~, older session in the home folder") << "~/S" << "~/S" << "home/S" << true;
    // old/latin leads to a folder whose real name is "caf" and the Latin-1 byte 0xE9, which is
    // not UTF-8. As text it reads back as "caf\uFFFD", the real name of another folder.
    const QString namesake = QStringLiteral("old/caf\uFFFD/S");
    QTest::newRow("real name not UTF-8") << "old/latin/S" << "old/latin/S" << namesake << false;
    QTest::newRow("real name not UTF-8, older session in its namesake")
        << "old/latin/S" << "old/latin/S" << namesake << true;
}

// The session goes whole into the folder that the export created, whatever form the chosen
// path takes, and nothing outside it is touched.
void ExportTest::targetThroughLink()
{
    QFETCH(QString, target);
    QFETCH(QString, created);
    QFETCH(QString, textPlace);
    QFETCH(bool, olderSession);

    for (const char *folder : {"real/dir", "home", "~", "old/caf\xEF\xBF\xBD"})
        QVERIFY(QDir(work->path()).mkpath(folder));
    QVERIFY(QFile::link("../real/dir", work->filePath("home/link")));
    const QByteArray old = QFile::encodeName(work->filePath("old"));
    QCOMPARE(::mkdir(old + "/caf\xE9", 0700), 0);
    QCOMPARE(::symlink("caf\xE9", old + "/latin"), 0);
    const ProcessPlace place(work->path(), QFile::encodeName(work->filePath("home")));

    drop({media("piano.wav")});
    if (olderSession)
        QVERIFY(runExport(*window, work->filePath(textPlace)).result);
    const QStringList older = contentsOf(work->filePath(textPlace));
    QCOMPARE(older.isEmpty(), !olderSession);
    drop({media("kick.wav")});

    const ExportRun run = runExport(*window, target);
    QVERIFY(run.result);
    QCOMPARE(boxLines(run.boxes),
             QStringList{boxLine(QMessageBox::Information, "Information",
                                 "The following session was created:\n    " + QDir::toNativeSeparators(target))});
    const QString session = work->filePath(created);
    QCOMPARE(entriesOf(session), (QStringList{".kalvorisession", "Kick.flac", "Piano L.flac", "Piano R.flac"}));
    const QStringList tracks{"Piano L", "Piano R", "Kick"};
    QCOMPARE(fixtures::readBytes(session + "/.kalvorisession"), descriptionText(tracks, tracks, pianoFrames, "2.5"));
    verifyPianoAndKick(session);
    QCOMPARE(contentsOf(work->filePath(textPlace)), older);
    QVERIFY(QFileInfo::exists(work->filePath(textPlace)) == olderSession);
}

void ExportTest::folderSwappedForLink_data()
{
    QTest::addColumn<QString>("label");       // the swap happens once the dialog shows it
    QTest::addColumn<bool>("olderFinished"); // whether the older session has its description

    for (const char *label : {"Padding sound data", "Writing metadata"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, finished older session").arg(label))) << label << true;
        QTest::newRow(qPrintable(QStringLiteral("%1, cancelled older session").arg(label))) << label << false;
    }
}

// Another program renames the new folder while the export runs and puts a link to an older
// session at its name. The older session, whose files bear the same names, is left byte for
// byte as it was; the export's own files are all in the folder it created, complete, and since
// the chosen path no longer leads there, no description is written and no success is claimed.
void ExportTest::folderSwappedForLink()
{
    QFETCH(QString, label);
    QFETCH(bool, olderFinished);

    drop({media("piano.wav"), media("kick.wav")});
    const QString older = work->filePath("Older");
    QVERIFY(runExport(*window, older).result);
    if (!olderFinished) // as a cancelled export leaves it
        QVERIFY(QFile::remove(older + "/.kalvorisession"));
    const QStringList olderContents = contentsOf(older);

    const QString target = work->filePath("Session");
    const QString moved = work->filePath("Moved");
    bool swapped = false;
    WhenProgressShows swap(label, [&](QProgressDialog &) {
        swapped = QFile::rename(target, moved) && QFile::link(older, target);
    });
    const ExportRun run = runExport(*window, target);
    QVERIFY(swap.happened());
    QVERIFY(swapped);

    QVERIFY(!run.result);
    QCOMPARE(boxLines(run.boxes), QStringList{errorBox("Unable to write:\n    .kalvorisession")});
    QCOMPARE(contentsOf(older), olderContents);
    QCOMPARE(entriesOf(moved), (QStringList{"Kick.flac", "Piano L.flac", "Piano R.flac"}));
    verifyPianoAndKick(moved);
}

// An older session with files of its own names (Loud.flac), made by another window; without its
// description when not finished, as a cancelled export leaves it. Returns its contents, or
// nothing when it could not be made.
QStringList ExportTest::makeOlderSession(const QString &folder, bool finished)
{
    NorvaneWindow other;
    dropsim::dropFiles(&other, {media("loud.wav")});
    if (!runExport(other, folder).result || entriesOf(folder) != QStringList{".kalvorisession", "Loud.flac"})
        return {};
    if (!finished && !QFile::remove(folder + "/.kalvorisession"))
        return {};
    return contentsOf(folder);
}

void ExportTest::folderExchangedWhenMade_data()
{
    QTest::addColumn<bool>("olderFinished");
    QTest::newRow("finished older session") << true;
    QTest::newRow("cancelled older session") << false;
}

// Another program exchanges the new folder with an older session's the instant it is made. The
// export holds what then stands at the name, sees that it is not the empty folder it made, and
// writes nothing anywhere.
void ExportTest::folderExchangedWhenMade()
{
    QFETCH(bool, olderFinished);
    const QString older = work->filePath("Older");
    const QStringList olderContents = makeOlderSession(older, olderFinished);
    QVERIFY(!olderContents.isEmpty());
    drop({media("piano.wav"), media("kick.wav")});

    const QString target = work->filePath("Session");
    const QString aside = work->filePath("Made");
    folderexchange::arm(target, older, aside);
    const ExportRun run = runExport(*window, target);
    QVERIFY(folderexchange::happened());

    QVERIFY(!run.result);
    QCOMPARE(boxLines(run.boxes), QStringList{errorBox("Unable to create session folder.")});
    QCOMPARE(contentsOf(target), olderContents);
    QCOMPARE(entriesOf(aside), QStringList());
}

// The chosen folder's parent is reached through a link that another program points at an
// older session just as the export opens the parent. The look for an enclosing session reads
// the very folder that the new one would be made in, so the export refuses, and neither the
// older session nor the folder that the link led to before gains anything.
void ExportTest::parentRepointedWhenOpened()
{
    const QString older = work->filePath("Older");
    const QStringList olderContents = makeOlderSession(older, true);
    QVERIFY(!olderContents.isEmpty());
    const QString before = work->filePath("Before");
    QVERIFY(QDir().mkdir(before));
    const QString link = work->filePath("Parent");
    QVERIFY(QFile::link(before, link));
    drop({media("piano.wav"), media("kick.wav")});

    bool repointed = false;
    openhook::beforeOpening(link, [&] {
        const QString next = work->filePath("Parent.next");
        repointed = QFile::link(older, next) && std::rename(QFile::encodeName(next), QFile::encodeName(link)) == 0;
    });
    const ExportRun run = runExport(*window, link + "/Session");
    QVERIFY(openhook::happened());
    QVERIFY(repointed);

    QVERIFY(!run.result);
    QCOMPARE(boxLines(run.boxes), QStringList{errorBox("Cannot create a session folder inside another session folder.")});
    QCOMPARE(contentsOf(older), olderContents);
    QCOMPARE(entriesOf(before), QStringList());
}

void ExportTest::outputChangedMeanwhile_data()
{
    QTest::addColumn<QString>("label");   // the command runs once the dialog shows it
    QTest::addColumn<QString>("command"); // another program's; $1 the session, $2 the older one, $3 a folder elsewhere
    QTest::addColumn<QStringList>("left"); // the session folder's entries afterwards
    QTest::addColumn<QString>("atName");  // what stands at Kick.flac afterwards: "nothing", "bytes:…" or "link"
    QTest::addColumn<QString>("ours");    // where the export's own Kick.flac is then, or empty

    const QStringList all{"Kick.flac", "Piano L.flac", "Piano R.flac"};
    QTest::newRow("renamed within the folder, converting")
        << "Converting" << R"(mv "$1/Kick.flac" "$1/moved away.flac")"
        << QStringList{"Piano L.flac", "Piano R.flac", "moved away.flac"} << "nothing" << "Session/moved away.flac";
    QTest::newRow("replaced by another file, converting")
        << "Converting" << R"(mv "$1/Kick.flac" "$3/" && printf 12345 > "$1/Kick.flac")" << all << "bytes:12345"
        << "Elsewhere/Kick.flac";
    QTest::newRow("replaced by a link into an older session, padding")
        << "Padding sound data" << R"(rm "$1/Kick.flac" && ln -s "$2/Kick.flac" "$1/Kick.flac")" << all << "link"
        << "";
    QTest::newRow("removed, writing metadata") << "Writing metadata" << R"(rm "$1/Kick.flac")"
                                               << QStringList{"Piano L.flac", "Piano R.flac"} << "nothing" << "";
}

// Another program renames, removes or replaces one output inside the new folder while the export
// runs. The description would name a file that is missing, not FLAC or another session's, so it
// is not written and the output is reported; what took its place is left as it is, and the older
// session is untouched.
void ExportTest::outputChangedMeanwhile()
{
    QFETCH(QString, label);
    QFETCH(QString, command);
    QFETCH(QStringList, left);
    QFETCH(QString, atName);
    QFETCH(QString, ours);

    drop({media("piano.wav"), media("kick.wav")});
    const QString older = work->filePath("Older");
    QVERIFY(runExport(*window, older).result);
    const QStringList olderContents = contentsOf(older);
    const QString elsewhere = work->filePath("Elsewhere");
    QVERIFY(QDir().mkdir(elsewhere));

    const QString target = work->filePath("Session");
    bool ran = false;
    QString log;
    WhenProgressShows change(label, [&](QProgressDialog &) { ran = runShell(command, {target, older, elsewhere}, &log); });
    const ExportRun run = runExport(*window, target);
    QVERIFY(change.happened());
    QVERIFY2(ran, qPrintable(log));

    QVERIFY(!run.result);
    QCOMPARE(boxLines(run.boxes), QStringList{errorBox("Unable to write:\n    Kick")});
    QCOMPARE(entriesOf(target), left);
    const QFileInfo kick(target + "/Kick.flac");
    if (atName == "nothing")
        QVERIFY(!kick.exists() && !kick.isSymLink());
    else if (atName == "link")
        QCOMPARE(kick.symLinkTarget(), QFileInfo(older + "/Kick.flac").absoluteFilePath());
    else
        QCOMPARE(fixtures::readBytes(kick.filePath()), atName.section(':', 1).toUtf8());
    QCOMPARE(contentsOf(older), olderContents);
    if (!ours.isEmpty())
        verifyFlac(work->filePath(ours), padded(reference["kick"][0], pianoFrames));
}

void ExportTest::exportWithoutProc_data()
{
    QTest::addColumn<bool>("swapped"); // the folder is swapped for a link to an older session
    QTest::newRow("plain export") << false;
    QTest::newRow("folder swapped for a link while creating outputs") << true;
}

// Where /proc is missing (some sandboxes, a mount namespace without it), the session still goes
// whole into the folder that the export made, and a folder swapped for a link to an older
// session, whose files bear other names, gains nothing.
void ExportTest::exportWithoutProc()
{
    QFETCH(bool, swapped);
    const QString older = work->filePath("Older");
    const QStringList olderContents = makeOlderSession(older, true);
    QVERIFY(!olderContents.isEmpty());

    QStringList arguments{"--hide-proc"};
    if (swapped)
        arguments << "--at" << "Creating output files" << "mv Session Moved && ln -s Older Session";
    arguments << work->filePath("Session") << media("piano.wav") << media("kick.wav");
    const QJsonObject report = exportInChild(arguments, work->path());
    QVERIFY(!report.isEmpty());
    if (report.contains("skipped"))
        QSKIP(qPrintable("/proc cannot be hidden here: " + report["skipped"].toString()));

    QString made = work->filePath("Session");
    QStringList entries{"Kick.flac", "Piano L.flac", "Piano R.flac"};
    if (swapped) {
        QVERIFY(report["commandRan"].toBool());
        QCOMPARE(report["result"].toBool(true), false);
        QCOMPARE(boxLines(report), QStringList{errorBox("Unable to write:\n    .kalvorisession")});
        made = work->filePath("Moved");
    } else {
        QCOMPARE(report["result"].toBool(), true);
        QCOMPARE(boxLines(report),
                 QStringList{boxLine(QMessageBox::Information, "Information",
                                     "The following session was created:\n    " + QDir::toNativeSeparators(made))});
        entries.prepend(".kalvorisession");
        const QStringList tracks{"Kick", "Piano L", "Piano R"}; // one drop, in natural order
        QCOMPARE(fixtures::readBytes(made + "/.kalvorisession"), descriptionText(tracks, tracks, pianoFrames, "2.5"));
    }
    QCOMPARE(entriesOf(made), entries);
    verifyPianoAndKick(made);
    QCOMPARE(contentsOf(older), olderContents);
}

void ExportTest::sourceRemovedAfterDrop()
{
    const QString source = work->filePath("gone.wav");
    QVERIFY(QFile::copy(media("kick.wav"), source));
    drop({media("piano.wav"), source});
    QVERIFY(QFile::remove(source));

    const QString target = work->filePath("Session");
    const ExportRun run = runExport(*window, target);
    QVERIFY(!run.result);
    QCOMPARE(boxLines(run.boxes), QStringList{errorBox("Unable to open:\n    " + QDir::toNativeSeparators(source))});
    QVERIFY(QFileInfo(target).isDir());
    QCOMPARE(entriesOf(target), QStringList());
}

// A track name longer than a file name may be: its output cannot be created, the outputs before
// it stay complete and empty, and nothing of it is left.
void ExportTest::outputCannotBeCreated()
{
    const QString longName(300, QLatin1Char('x'));
    drop({media("kick.wav")});
    drop({sourceFor("long=" + longName)});
    QCOMPARE(trackNames(), (QStringList{"Kick", longName}));

    const QString target = work->filePath("Session");
    const ExportRun run = runExport(*window, target);
    QVERIFY(!run.result);
    QCOMPARE(boxLines(run.boxes), QStringList{errorBox("Unable to write:\n    " + longName)});
    QCOMPARE(entriesOf(target), QStringList{"Kick.flac"});
    verifyFlac(target + "/Kick.flac", {});
}

void ExportTest::twoNamesForOneFile_data()
{
    QTest::addColumn<bool>("realVolume");
    // Where no such volume can be mounted, a link at the second name stands in for it.
    QTest::newRow("link at the second name") << false;
    QTest::newRow("volume that ignores letter case") << true;
}

// "Kick" and "kick" from two sources are two outputs, but a file system that ignores letter
// case gives them one file. The second must not open the first one's file: the export stops at
// it, and the first file stays complete and without samples.
void ExportTest::twoNamesForOneFile()
{
    QFETCH(bool, realVolume);
    QString parent = work->path();
    std::unique_ptr<CaseFoldingVolume> volume;
    if (realVolume) {
        QString whyNot;
        volume = CaseFoldingVolume::create(work->filePath("volume.img"), work->filePath("volume"), &whyNot);
        if (!volume)
            QSKIP(qPrintable("no case-folding volume here: " + whyNot));
        parent = volume->folder();
        qInfo("case-folding volume: %s", qPrintable(volume->kind()));
    }
    drop({sourceFor("upper=Kick")});
    drop({sourceFor("lower=kick")});
    QCOMPARE(trackNames(), (QStringList{"Kick", "kick"}));

    const QString target = parent + "/Session";
    std::unique_ptr<WhenProgressShows> placeLink;
    if (!realVolume)
        placeLink = std::make_unique<WhenProgressShows>("Creating output files", [&](QProgressDialog &) {
            QVERIFY(QFile::link("Kick.flac", target + "/kick.flac"));
        });
    const ExportRun run = runExport(*window, target);
    QVERIFY(!run.result);
    QCOMPARE(boxLines(run.boxes), QStringList{errorBox("Unable to write:\n    kick")});
    verifyFlac(target + "/Kick.flac", {});
    QVERIFY(!QFileInfo::exists(target + "/.kalvorisession"));
    if (realVolume) {
        QCOMPARE(entriesOf(target), QStringList{"Kick.flac"});
    } else {
        QVERIFY(placeLink->happened());
        QCOMPARE(entriesOf(target), (QStringList{"Kick.flac", "kick.flac"}));
        QCOMPARE(QFileInfo(target + "/kick.flac").symLinkTarget(), QFileInfo(target + "/Kick.flac").absoluteFilePath());
    }
}

// Noise.flac as a complete export writes it, the measure for the size limits below.
qint64 ExportTest::referenceNoiseFlacSize()
{
    if (noiseFlacSize < 0) {
        NorvaneWindow other;
        dropsim::dropFiles(&other, {media("kick.wav"), media("noise.wav")});
        const QString target = work->filePath("Reference");
        if (runExport(other, target).result)
            noiseFlacSize = QFileInfo(target + "/Noise.flac").size();
    }
    return noiseFlacSize;
}

void ExportTest::writeFailsUnderSizeLimit_data()
{
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<double>("limitScale"); // of the size of a complete Noise.flac
    QTest::addColumn<qint64>("limitOffset");
    QTest::addColumn<QString>("failedName");
    QTest::addColumn<qint64>("kickSamples"); // what Kick.flac holds afterwards

    const QStringList kickAndNoise{"kick.wav", "noise.wav"};
    // Kick is written whole before Noise fails; the export stops there, so nothing is padded.
    QTest::newRow("while converting") << kickAndNoise << 0.5 << qint64(0) << "Noise" << kickFrames;
    // Every sample is written; only completing Noise.flac meets the limit, one byte short.
    QTest::newRow("while finishing") << kickAndNoise << 1.0 << qint64(-1) << "Noise" << noiseFrames;
    QTest::newRow("description file") << QStringList() << 0.0 << qint64(64) << ".kalvorisession" << qint64(-1);
}

void ExportTest::writeFailsUnderSizeLimit()
{
    QFETCH(QStringList, sources);
    QFETCH(double, limitScale);
    QFETCH(qint64, limitOffset);
    QFETCH(QString, failedName);
    QFETCH(qint64, kickSamples);

    const qint64 fullSize = limitScale > 0 ? referenceNoiseFlacSize() : 0;
    QVERIFY(fullSize >= 0);
    const qint64 limit = qint64(fullSize * limitScale) + limitOffset;
    const QString target = work->filePath("Session");
    QStringList arguments{"--size-limit", QString::number(limit), target};
    for (const QString &source : sources)
        arguments << media(source);
    const QJsonObject report = exportInChild(arguments, work->path());
    QVERIFY(!report.isEmpty());

    QCOMPARE(report["result"].toBool(true), false);
    QCOMPARE(boxLines(report), QStringList{errorBox("Unable to write:\n    " + failedName)});
    if (sources.isEmpty()) {
        // A description that is not whole would mark the folder as a finished session.
        QCOMPARE(entriesOf(target), QStringList());
        return;
    }
    QCOMPARE(entriesOf(target), (QStringList{"Kick.flac", "Noise.flac"}));
    verifyFlac(target + "/Kick.flac", padded(reference["kick"][0], kickSamples));
    QVERIFY(QFileInfo(target + "/Noise.flac").size() <= limit);
    QVERIFY(!flactools::passesTest(target + "/Noise.flac"));
}

void ExportTest::cancel_data()
{
    QTest::addColumn<QString>("label"); // Cancel is pressed once the dialog shows it
    QTest::addColumn<qint64>("kickMin");
    QTest::addColumn<qint64>("kickMax");
    QTest::addColumn<qint64>("ambienceMin");

    // Acted on at a refresh or after the last source: at most what the sources gave, no padding.
    QTest::newRow("converting") << "Converting ambience.flac" << qint64(0) << kickFrames << qint64(0);
    // Ambience needed no padding; Kick was padded part of the way.
    QTest::newRow("padding") << "Padding sound data" << kickFrames + 1 << ambienceFrames - 1 << ambienceFrames;
}

void ExportTest::cancel()
{
    QFETCH(QString, label);
    QFETCH(qint64, kickMin);
    QFETCH(qint64, kickMax);
    QFETCH(qint64, ambienceMin);

    drop({media("ambience.flac"), media("kick.wav")});
    QCOMPARE(trackNames(), (QStringList{"Ambience", "Kick"}));
    const QString target = work->filePath("Session");
    WhenProgressShows press(label, [](QProgressDialog &dialog) { dialog.cancel(); });
    const ExportRun run = runExport(*window, target);
    QVERIFY(press.happened());
    QVERIFY(!run.result);
    QCOMPARE(boxLines(run.boxes), QStringList{boxLine(QMessageBox::Warning, "Warning", cancelText)});

    QCOMPARE(entriesOf(target), (QStringList{"Ambience.flac", "Kick.flac"}));
    for (const char *name : {"Ambience", "Kick"}) {
        const QString path = target + '/' + name + ".flac";
        QVERIFY2(flactools::passesTest(path), qPrintable(path));
    }
    const qint64 kick = flactools::streamInfo(target + "/Kick.flac").totalSamples;
    const qint64 ambience = flactools::streamInfo(target + "/Ambience.flac").totalSamples;
    qInfo("Kick.flac holds %lld samples, Ambience.flac %lld", kick, ambience);
    QVERIFY(kick >= kickMin && kick <= kickMax);
    QVERIFY(ambience >= ambienceMin && ambience <= ambienceFrames);
}

// While an export runs, a timer of the window's thread keeps firing: events are let in at least
// every 50 ms of work. The bound asserted is generous, for slow and instrumented builds.
void ExportTest::staysResponsive()
{
    drop({media("ambience.flac"), media("kick.wav")});
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
        ++ticks;
    });
    ticker.start(5);
    clock.start();
    const ExportRun run = runExport(*window, work->filePath("Session"));
    const qint64 total = clock.elapsed();
    longestGap = std::max(longestGap, total - lastTick);
    ticker.stop();

    qInfo("export took %lld ms; %d timer events, longest gap %lld ms", total, ticks, longestGap);
    QVERIFY(run.result);
    QVERIFY2(total >= 200, "the export is too short to show anything");
    QVERIFY(longestGap < 500);
}

void ExportTest::exportCommandHeldBack_data()
{
    QTest::addColumn<QStringList>("drops");   // fixtures; "gone" is a copy of kick removed after the drop
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<QString>("cancelAt");    // a progress label, or empty
    QTest::addColumn<QString>("box");         // the one box of the export, with <target> and <gone>

    QTest::newRow("success") << QStringList{"kick.wav"} << false << QString()
                             << boxLine(QMessageBox::Information, "Information",
                                        "The following session was created:\n    <target>");
    QTest::newRow("refused") << QStringList{"kick.wav"} << true << QString()
                             << errorBox("The output folder already exists. Please delete it first before re-exporting.");
    QTest::newRow("failed") << QStringList{"gone"} << false << QString() << errorBox("Unable to open:\n    <gone>");
    QTest::newRow("cancelled") << QStringList{"ambience.flac", "kick.wav"} << false
                               << QString("Converting ambience.flac")
                               << boxLine(QMessageBox::Warning, "Warning", cancelText);
}

// While an export runs, whichever way it ends, neither the export command nor a queued call of
// writeSession can start another one; the running export goes on to its own box.
void ExportTest::exportCommandHeldBack()
{
    QFETCH(QStringList, drops);
    QFETCH(bool, targetExists);
    QFETCH(QString, cancelAt);
    QFETCH(QString, box);

    const QString gone = work->filePath("gone.wav");
    QStringList paths;
    for (const QString &name : drops) {
        if (name == "gone")
            QVERIFY(QFile::copy(media("kick.wav"), gone));
        paths << (name == "gone" ? gone : media(name));
    }
    drop(paths);
    QFile::remove(gone);
    const QString target = work->filePath("Session");
    if (targetExists)
        QVERIFY(QDir().mkdir(target));
    const QString further = work->filePath("Further");

    auto *exportAction = window->findChild<QAction *>("action_Export_to_Kalvori_Session");
    QVERIFY(exportAction->isEnabled());
    int ticks = 0;
    bool seenEnabled = false;
    QTimer probe; // fires wherever the export lets events in, its boxes included
    connect(&probe, &QTimer::timeout, [&] {
        seenEnabled = seenEnabled || exportAction->isEnabled();
        if (ticks++ == 0) {
            // The tool bar button as a person clicks it, and the action as code triggers it.
            QWidget *button = window->findChild<QToolBar *>("mainToolBar")->widgetForAction(exportAction);
            QTest::mouseClick(button, Qt::LeftButton);
            exportAction->trigger();
            QMetaObject::invokeMethod(window.get(), "writeSession", Qt::QueuedConnection, Q_ARG(QString, further));
            // Delivered here and now, while the export surely still runs (a box's own event
            // loop may be closed before it would get to the call).
            QCoreApplication::processEvents();
        }
    });
    probe.start(0);
    std::unique_ptr<WhenProgressShows> cancel;
    if (!cancelAt.isEmpty())
        cancel = std::make_unique<WhenProgressShows>(cancelAt, [](QProgressDialog &dialog) { dialog.cancel(); });
    QStringList dialogs;
    const ExportRun run = runExport(*window, target, [&](QWidget *widget) {
        dialogs << widget->metaObject()->className();
        widget->close();
    });
    probe.stop();

    QVERIFY(ticks > 0);
    QVERIFY(!seenEnabled);
    QVERIFY(exportAction->isEnabled());
    QCOMPARE(dialogs.join(","), QString());
    box.replace("<target>", QDir::toNativeSeparators(target)).replace("<gone>", QDir::toNativeSeparators(gone));
    QCOMPARE(boxLines(run.boxes), QStringList{box});
    // The queued call was refused while the export ran, not kept for later.
    BoxRecorder late;
    QCoreApplication::processEvents();
    QCOMPARE(late.boxes().size(), 0);
    QVERIFY(!QFileInfo::exists(further));
}

NORVANE_TEST_MAIN(ExportTest)
#include "ExportTest.moc"
