// Hostile files on the way from a drop to a finished session: cut short, headers that lie,
// garbage behind a valid header, absurd channel counts and rates, names a file system dislikes,
// more channels than rows, and sources that change between the drop and the export. Each case
// must end without a crash, with the box the user is owed, and with only the session folder
// changed on disk.

#include "BoxRecorder.h"
#include "DiskSnapshot.h"
#include "DropSimulation.h"
#include "ExportDriver.h"
#include "FlacTools.h"
#include "MediaFixtures.h"
#include "NorvaneWindow.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const int rate = 48000;
const qint64 toneFrames = 12000;     // tone.wav and tone.flac: mono, 16 bits
const qint64 taggedFrames = 48000;   // what fixtures::taggedTone writes
const qint64 wideFrames = 4800;      // wide.wav: 64 channels
const int garbageBytes = 4096;
const char *const limitText = "Cannot add more than 22 tracks";

QString boxLine(const QString &title, const QString &text)
{
    return title + QLatin1Char('|') + text;
}

QStringList boxLines(const QVector<BoxRecorder::Box> &boxes)
{
    QStringList lines;
    for (const BoxRecorder::Box &box : boxes)
        lines << boxLine(box.title, box.text);
    return lines;
}

QStringList trackNames(NorvaneWindow &window)
{
    QStringList names;
    const auto *list = window.findChild<QListWidget *>(QStringLiteral("waveList"));
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

QStringList repeated(const QString &item, int count)
{
    return QVector<QString>(count, item).toList();
}

// "Name CH 1" ... "Name CH count".
QStringList channelRows(const QString &name, int count)
{
    QStringList rows;
    for (int ch = 1; ch <= count; ++ch)
        rows << QStringLiteral("%1 CH %2").arg(name).arg(ch);
    return rows;
}

// "Name CH 1.flac=samples" ...; channels from `silentFrom` on are expected to hold only zeros.
QStringList channelOutputs(const QString &name, int count, qint64 samples, int silentFrom = -1)
{
    QStringList outputs;
    for (int ch = 1; ch <= count; ++ch)
        outputs << QStringLiteral("%1 CH %2.flac=%3%4")
                       .arg(name)
                       .arg(ch)
                       .arg(samples)
                       .arg(silentFrom > 0 && ch >= silentFrom ? QStringLiteral(":silent") : QString());
    return outputs;
}

} // namespace

class HostileInputTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dropAndExport_data();
    void dropAndExport();

private:
    QString make(const QString &entry);
    QByteArray recipeBytes(const QString &recipe);

    QTemporaryDir mediaDir;
    fixtures::WavData toneWavLayout;
    qint64 flacFirstFrame = -1;
    std::unique_ptr<QTemporaryDir> work;
};

void HostileInputTest::initTestCase()
{
    QVERIFY(mediaDir.isValid());
    QVERIFY(!fixtures::toneWav(mediaDir.filePath("tone.wav"), 1, rate, toneFrames).isEmpty());
    QVERIFY(!fixtures::toneFile(mediaDir.filePath("tone.flac"), 1, rate, toneFrames, {"-c:a", "flac"}).isEmpty());
    QVERIFY(!fixtures::toneWav(mediaDir.filePath("wide.wav"), 64, rate, wideFrames).isEmpty());
    QVERIFY(!fixtures::toneWav(mediaDir.filePath("six.wav"), 6, rate, toneFrames).isEmpty());
    QVERIFY(!fixtures::toneWav(mediaDir.filePath("empty.wav"), 1, rate, 0).isEmpty());
    toneWavLayout = fixtures::readWav(mediaDir.filePath("tone.wav"));
    QVERIFY(toneWavLayout.dataOffset > 0 && toneWavLayout.fmtOffset > 0);
    const QVector<fixtures::PacketInfo> packets = fixtures::audioPackets(mediaDir.filePath("tone.flac"));
    QVERIFY(packets.size() >= 2);
    flacFirstFrame = packets.first().pos;
    QCOMPARE(fixtures::readWav(mediaDir.filePath("wide.wav")).channels, 64);
}

void HostileInputTest::init()
{
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
    QVERIFY(QDir(work->path()).mkdir("in"));
}

void HostileInputTest::cleanup()
{
    work.reset();
}

// The bytes of a recipe: a prepared file ("tone.wav", "tone.flac", "wide.wav"...), optionally
// followed by one change:
//   cut=N, cut=data+N, cut=frame, cut=P%   the first bytes only (data: where the WAV samples
//                                          begin; frame: where the first FLAC frame begins)
//   garbage                                the header up to the samples, then random bytes
//   channels=N, rate=N                     the WAV format field rewritten
QByteArray HostileInputTest::recipeBytes(const QString &recipe)
{
    const QString base = recipe.section(' ', 0, 0);
    const QString change = recipe.section(' ', 1);
    const QByteArray bytes = fixtures::readBytes(mediaDir.filePath(base));
    const qint64 samplesStart = base.endsWith(".flac") ? flacFirstFrame : toneWavLayout.dataOffset;
    const QString op = change.section('=', 0, 0);
    const QString arg = change.section('=', 1);
    if (op == "cut") {
        qint64 keep = arg.toLongLong();
        if (arg.startsWith("data+"))
            keep = toneWavLayout.dataOffset + arg.mid(5).toLongLong();
        else if (arg == "frame")
            keep = flacFirstFrame;
        else if (arg.endsWith('%'))
            keep = bytes.size() * arg.chopped(1).toLongLong() / 100;
        return bytes.left(int(keep));
    }
    if (op == "garbage")
        return bytes.left(int(samplesStart)) + fixtures::randomBytes(garbageBytes, 9);
    if (op == "channels")
        return QByteArray(bytes).replace(int(toneWavLayout.fmtOffset) + 2, 2, fixtures::littleEndian(arg.toUInt(), 2));
    if (op == "rate")
        return QByteArray(bytes).replace(int(toneWavLayout.fmtOffset) + 4, 4, fixtures::littleEndian(arg.toUInt(), 4));
    return bytes;
}

// "file name=recipe" writes the recipe's bytes under that name in the row's input folder;
// "file name=tag:TITLE" a tagged FLAC tone with that title. Returns the path.
QString HostileInputTest::make(const QString &entry)
{
    const QString name = entry.section('=', 0, 0);
    const QString recipe = entry.section('=', 1);
    const QString path = work->filePath("in/" + name);
    if (recipe.startsWith("tag:"))
        return fixtures::taggedTone(path, {{"title", recipe.mid(4)}}, {"-c:a", "flac", "-f", "flac"});
    return fixtures::writeBytes(path, recipeBytes(recipe));
}

void HostileInputTest::dropAndExport_data()
{
    QTest::addColumn<QStringList>("sources");  // "file name=recipe", dropped together; see make()
    QTest::addColumn<QString>("replacement");  // "file name=recipe" rewritten after the drop, or empty
    QTest::addColumn<QString>("dropWarning");  // "unreadable", "limit" or empty
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("exportBox");    // "created", "unable to open", an "Unable to write" text,
                                               // or empty: no export
    QTest::addColumn<QStringList>("outputs");  // "file=samples[:silent]"; -1 samples: as ffmpeg decodes it

    const QStringList none;
    const QString created = "created";
    const QString tone = "tone.wav=tone.wav";
    const QStringList toneOutput{"Tone.flac=12000"};

    // Cut short: inside the RIFF header, inside the format chunk, right where the samples begin,
    // and in the middle of a sample; a FLAC file inside its stream information, after its
    // headers, and inside a frame.
    QTest::newRow("WAV cut in its RIFF header") << QStringList{"tone.wav=tone.wav cut=10"} << "" << "unreadable"
                                                << none << "" << none;
    QTest::newRow("WAV cut in its format chunk") << QStringList{"tone.wav=tone.wav cut=30"} << "" << "unreadable"
                                                 << none << "" << none;
    QTest::newRow("WAV cut where its samples begin")
        << QStringList{"tone.wav=tone.wav cut=data+0"} << "" << "" << QStringList{"Tone"} << created
        << QStringList{"Tone.flac=0"};
    QTest::newRow("WAV cut in the middle of a sample")
        << QStringList{"tone.wav=tone.wav cut=data+2001"} << "" << "" << QStringList{"Tone"} << created
        << QStringList{"Tone.flac=1000"};
    QTest::newRow("FLAC cut in its stream information")
        << QStringList{"tone.flac=tone.flac cut=20"} << "" << "unreadable" << none << "" << none;
    QTest::newRow("FLAC cut after its headers") << QStringList{"tone.flac=tone.flac cut=frame"} << "" << ""
                                                << QStringList{"Tone"} << created << QStringList{"Tone.flac=0"};
    QTest::newRow("FLAC cut inside a frame") << QStringList{"tone.flac=tone.flac cut=60%"} << "" << ""
                                             << QStringList{"Tone"} << created << QStringList{"Tone.flac=-1"};

    // Valid headers, then garbage: PCM takes it as samples, FLAC finds no frame in it.
    QTest::newRow("WAV header, then garbage")
        << QStringList{"tone.wav=tone.wav garbage"} << "" << "" << QStringList{"Tone"} << created
        << QStringList{QStringLiteral("Tone.flac=%1").arg(garbageBytes / 2)};
    QTest::newRow("FLAC headers, then garbage") << QStringList{"tone.flac=tone.flac garbage"} << "" << ""
                                                << QStringList{"Tone"} << created << QStringList{"Tone.flac=0"};

    // Headers that claim what no decoder can honour.
    QTest::newRow("WAV claiming 0 channels") << QStringList{"tone.wav=tone.wav channels=0"} << "" << "unreadable"
                                             << none << "" << none;
    QTest::newRow("WAV claiming 65535 channels") << QStringList{"tone.wav=tone.wav channels=65535"} << ""
                                                 << "unreadable" << none << "" << none;
    QTest::newRow("WAV claiming 4294967295 Hz") << QStringList{"tone.wav=tone.wav rate=4294967295"} << ""
                                                << "unreadable" << none << "" << none;
    QTest::newRow("WAV claiming 2147483647 Hz") << QStringList{"tone.wav=tone.wav rate=2147483647"} << ""
                                                << "unreadable" << none << "" << none;
    QTest::newRow("zero-sample WAV") << QStringList{"empty.wav=empty.wav"} << "" << "" << QStringList{"Empty"}
                                     << created << QStringList{"Empty.flac=0"};

    // More channels than rows: the first 22 become rows, the rest are refused.
    QTest::newRow("64 channels") << QStringList{"wide.wav=wide.wav"} << "" << "limit" << channelRows("Wide", 22)
                                 << created << channelOutputs("Wide", 22, wideFrames);
    QTest::newRow("22 rows of one file, and one more")
        << repeated(tone, 23) << "" << "limit" << repeated("Tone", 22) << created << toneOutput;

    // The source changes between the drop and the export.
    QTest::newRow("64 channels replaced by a mono file")
        << QStringList{"wide.wav=wide.wav"} << "wide.wav=tone.wav" << "limit" << channelRows("Wide", 22) << created
        << channelOutputs("Wide", 22, toneFrames, 2);
    QTest::newRow("six channels replaced by a cut header")
        << QStringList{"six.wav=six.wav"} << "six.wav=tone.wav cut=30" << "" << channelRows("Six", 6)
        << "unable to open" << none;

    // Names: only dots, only characters that file names must not hold, path separators in a
    // title, the longest file name that still leaves room for ".flac", one byte more, emoji.
    QTest::newRow("file name of dots") << QStringList{"..wav=tone.wav"} << "" << "" << QStringList{"."} << created
                                       << QStringList{"..flac=12000"};
    QTest::newRow("title of dots") << QStringList{"dots.flac=tag:.."} << "" << "" << QStringList{".."} << created
                                   << QStringList{QStringLiteral("...flac=%1").arg(taggedFrames)};
    QTest::newRow("file name of forbidden characters")
        << QStringList{":*`\"'|<>?&\\%.wav=tone.wav"} << "" << "" << QStringList{":*`\"'|<>?&\\%"} << created
        << QStringList{QString(12, '_') + ".flac=12000"};
    QTest::newRow("title climbing out of the folder")
        << QStringList{"climb.flac=tag:../../escape"} << "" << "" << QStringList{"../../escape"} << created
        << QStringList{QStringLiteral(".._.._escape.flac=%1").arg(taggedFrames)};
    const QString longest = "N" + QString(249, 'n'); // 250 bytes, 255 with ".flac"
    QTest::newRow("longest name") << QStringList{QString(250, 'n') + ".wav=tone.wav"} << "" << ""
                                  << QStringList{longest} << created << QStringList{longest + ".flac=12000"};
    QTest::newRow("name one byte too long") << QStringList{QString(251, 'n') + ".wav=tone.wav"} << "" << ""
                                            << QStringList{longest + 'n'} << "Unable to write:\n    " + longest + 'n'
                                            << none;
    const QString emoji = QStringLiteral("\U0001F3B8");
    QTest::newRow("emoji first") << QStringList{emoji + "_riff.wav=tone.wav"} << "" << "" << QStringList{emoji + " riff"}
                                 << created << QStringList{emoji + " riff.flac=12000"};
}

void HostileInputTest::dropAndExport()
{
    QFETCH(QStringList, sources);
    QFETCH(QString, replacement);
    QFETCH(QString, dropWarning);
    QFETCH(QStringList, rows);
    QFETCH(QString, exportBox);
    QFETCH(QStringList, outputs);

    QStringList paths;
    for (const QString &entry : sources) {
        const QString path = work->filePath("in/" + entry.section('=', 0, 0));
        if (!QFileInfo::exists(path))
            QVERIFY2(!make(entry).isEmpty(), qPrintable(entry));
        paths << path;
    }
    const QString source = QDir::toNativeSeparators(paths.first());

    NorvaneWindow window;
    window.show();
    {
        BoxRecorder recorder;
        dropsim::dropFiles(&window, paths);
        // The warning is queued: it opens, and is answered, as the event loop delivers it.
        QCoreApplication::processEvents();
        QStringList expected;
        if (dropWarning == "unreadable")
            expected << boxLine("Warning", "Cannot read media:\n" + source);
        else if (dropWarning == "limit")
            expected << boxLine("Warning", limitText);
        QCOMPARE(boxLines(recorder.boxes()), expected);
    }
    QCOMPARE(trackNames(window), rows);
    if (exportBox.isEmpty())
        return;

    if (!replacement.isEmpty()) {
        QVERIFY(QFile::remove(work->filePath("in/" + replacement.section('=', 0, 0))));
        QVERIFY(!make(replacement).isEmpty());
    }
    const QString target = work->filePath("Session");
    const QStringList before = disksnapshot::treeOf(work->path());
    const ExportRun run = runExport(window, target);

    QString expectedBox;
    if (exportBox == "created")
        expectedBox = boxLine("Information", "The following session was created:\n    " + QDir::toNativeSeparators(target));
    else if (exportBox == "unable to open")
        expectedBox = boxLine("Error", "Unable to open:\n    " + source);
    else
        expectedBox = boxLine("Error", exportBox);
    QCOMPARE(boxLines(run.boxes), QStringList{expectedBox});
    QCOMPARE(run.result, exportBox == "created");
    QCOMPARE(disksnapshot::treeOf(work->path(), target), before);

    QStringList expectedEntries;
    for (const QString &output : outputs)
        expectedEntries << output.section('=', 0, 0);
    if (run.result)
        expectedEntries << ".kalvorisession";
    expectedEntries.sort();
    QCOMPARE(disksnapshot::entriesOf(target), expectedEntries);

    for (const QString &output : outputs) {
        const QString path = target + '/' + output.section('=', 0, 0);
        qint64 samples = output.section('=', 1).section(':', 0, 0).toLongLong();
        if (samples < 0)
            samples = fixtures::cliDecode(paths.first(), rate).size();
        QVERIFY2(flactools::passesTest(path), qPrintable(path));
        QCOMPARE(flactools::streamInfo(path).totalSamples, samples);
        if (output.endsWith(":silent"))
            QCOMPARE(flactools::decodeFlac(path), QVector<qint32>(int(samples), 0));
    }
}

NORVANE_TEST_MAIN(HostileInputTest)
#include "HostileInputTest.moc"
