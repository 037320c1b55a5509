// A disk that fails while an export runs: an output's name leads to a full disk, the session
// folder becomes read-only before the outputs or before the description file, the disk fills
// exactly at the description file, or it refuses to sync the session. Each failure gets its
// "Error" box and never the success box, and nothing is written outside the session folder.
// The success box means that the session is on the disk: a power cut right then loses nothing.

#include "DiskSnapshot.h"
#include "DropSimulation.h"
#include "ExportDriver.h"
#include "FlacTools.h"
#include "LoopVolume.h"
#include "MediaFixtures.h"
#include "NorvaneWindow.h"
#include "PermissionChecks.h"
#include "SyncRefusal.h"
#include "TestEnvironment.h"
#include "TmpfsVolume.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <functional>
#include <memory>

namespace {

const int rate = 48000;
const qint64 kickFrames = 24000;
const qint64 noiseFrames = 2 * rate; // enough noise that its FLAC file outgrows a stream buffer

bool makeReadOnly(const QString &folder)
{
    return QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
}

} // namespace

class FailingDiskTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exportMeetsFailingDisk_data();
    void exportMeetsFailingDisk();
    void diskFullAtDescription();
    void syncRefused_data();
    void syncRefused();
    void sessionSurvivesPowerCut();

private:
    ExportRun exportKickAndNoise(const QString &target,
                                 std::function<void(const BoxRecorder::Box &)> whileBoxShows = {});
    void verifyPadded(const QString &folder, const QStringList &flacFiles);

    QTemporaryDir mediaDir;
    std::unique_ptr<QTemporaryDir> work;
    bool permissionsEnforced = false;
};

void FailingDiskTest::initTestCase()
{
    QVERIFY(mediaDir.isValid());
    QVERIFY(!fixtures::toneWav(mediaDir.filePath("kick.wav"), 1, rate, kickFrames, "pcm_s24le").isEmpty());
    QVERIFY(!fixtures::noiseWav(mediaDir.filePath("noise.wav"), 1, rate, noiseFrames, "pcm_s24le").isEmpty());
    permissionsEnforced = permissionchecks::enforce();
}

// A fresh window with the rows of kick.wav and noise.wav, exported to target.
ExportRun FailingDiskTest::exportKickAndNoise(const QString &target,
                                              std::function<void(const BoxRecorder::Box &)> whileBoxShows)
{
    NorvaneWindow window;
    window.show();
    dropsim::dropFiles(&window, {mediaDir.filePath("kick.wav"), mediaDir.filePath("noise.wav")});
    return runExport(window, target, {}, std::move(whileBoxShows));
}

// Each FLAC file complete and padded to the length of the noise.
void FailingDiskTest::verifyPadded(const QString &folder, const QStringList &flacFiles)
{
    for (const QString &name : flacFiles) {
        const QString path = folder + '/' + name;
        QVERIFY2(flactools::passesTest(path), qPrintable(path));
        QCOMPARE(flactools::streamInfo(path).totalSamples, noiseFrames);
    }
}

void FailingDiskTest::init()
{
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
}

void FailingDiskTest::cleanup()
{
    // A folder left read-only would keep its temporary parent from being removed.
    QFile::setPermissions(work->filePath("Session"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    work.reset();
}

void FailingDiskTest::exportMeetsFailingDisk_data()
{
    QTest::addColumn<QString>("label");    // the failure strikes once the dialog shows this
    QTest::addColumn<QString>("failure");  // "full:NAME" (that output's name links to /dev/full) or "read-only"
    QTest::addColumn<QString>("text");     // of the one "Error" box
    QTest::addColumn<QStringList>("flac"); // "file=samples" of the complete FLAC files left

    // A full disk behind an output's name: the name is taken already, so that output is refused
    // before any sample is written, and the link is neither followed nor removed. Kick stays
    // complete and empty. (A disk that fills part-way through a file is the size-limit export
    // test's case.)
    QTest::newRow("full disk linked at an output's name")
        << "Processing input files" << "full:Noise" << "Unable to write:\n    Noise"
        << QStringList{QStringLiteral("Kick.flac=0")};
    QTest::newRow("folder read-only before the outputs")
        << "Processing input files" << "read-only" << "Unable to write:\n    Kick" << QStringList();
    // The files were open before; they are finished and padded, only the description is refused.
    QTest::newRow("folder read-only before the description")
        << "Padding sound data" << "read-only" << "Unable to write:\n    .kalvorisession\n\nIncompete files are left."
        << QStringList{QStringLiteral("Kick.flac=%1").arg(noiseFrames), QStringLiteral("Noise.flac=%1").arg(noiseFrames)};
}

void FailingDiskTest::exportMeetsFailingDisk()
{
    QFETCH(QString, label);
    QFETCH(QString, failure);
    QFETCH(QString, text);
    QFETCH(QStringList, flac);
    if (failure == "read-only" && !permissionsEnforced)
        QSKIP("this process writes into read-only folders regardless of their permissions");

    NorvaneWindow window;
    window.show();
    dropsim::dropFiles(&window, {mediaDir.filePath("kick.wav"), mediaDir.filePath("noise.wav")});
    QCOMPARE(window.findChild<QListWidget *>("waveList")->count(), 2);

    const QString target = work->filePath("Session");
    const QString fullOutput = failure.startsWith("full:") ? target + '/' + failure.mid(5) + ".flac" : QString();
    bool struck = false;
    WhenProgressShows strike(label, [&](QProgressDialog &) {
        struck = fullOutput.isEmpty() ? makeReadOnly(target) : QFile::link("/dev/full", fullOutput);
    });
    const QStringList outside = disksnapshot::treeOf(work->path(), target);
    const QStringList home = disksnapshot::treeOf(testenv::homePath());
    const ExportRun run = runExport(window, target);
    QVERIFY(strike.happened());
    QVERIFY(struck);

    QVERIFY(!run.result);
    QCOMPARE(run.boxes.size(), 1);
    QCOMPARE(run.boxes.first().title, QStringLiteral("Error"));
    QCOMPARE(run.boxes.first().text, text);
    QCOMPARE(disksnapshot::treeOf(work->path(), target), outside);
    QCOMPARE(disksnapshot::treeOf(testenv::homePath()), home);

    QStringList expectedEntries;
    for (const QString &file : flac)
        expectedEntries << file.section('=', 0, 0);
    if (!fullOutput.isEmpty()) {
        expectedEntries << QFileInfo(fullOutput).fileName();
        QCOMPARE(QFileInfo(fullOutput).symLinkTarget(), QStringLiteral("/dev/full"));
    }
    expectedEntries.sort();
    QCOMPARE(disksnapshot::entriesOf(target), expectedEntries);
    for (const QString &file : flac) {
        const QString path = target + '/' + file.section('=', 0, 0);
        QVERIFY2(flactools::passesTest(path), qPrintable(path));
        QCOMPARE(flactools::streamInfo(path).totalSamples, file.section('=', 1).toLongLong());
    }
}

// The FLAC files take every page of the disk, so it is full just when the description file is
// written. A description that could not be written whole must not stay, or the folder would
// read as a finished session; the FLAC files stay complete.
void FailingDiskTest::diskFullAtDescription()
{
    const QStringList flacFiles{"Kick.flac", "Noise.flac"};
    qint64 room = 0; // what the FLAC files take, measured where there is room for everything
    {
        const QString folder = work->filePath("Reference");
        QVERIFY(exportKickAndNoise(folder).result);
        for (const QString &name : flacFiles)
            room += TmpfsVolume::pagesFor(QFileInfo(folder + '/' + name).size());
    }
    QString whyNot;
    const std::unique_ptr<TmpfsVolume> volume = TmpfsVolume::create(work->filePath("full"), room, &whyNot);
    if (!volume)
        QSKIP(qPrintable("no file system of a set size here: " + whyNot));

    const QString target = volume->folder() + "/Session";
    const ExportRun run = exportKickAndNoise(target);

    QVERIFY(!run.result);
    QCOMPARE(run.boxes.size(), 1);
    QCOMPARE(run.boxes.first().title, QStringLiteral("Error"));
    QCOMPARE(run.boxes.first().text, QStringLiteral("Unable to write:\n    .kalvorisession"));
    QCOMPARE(disksnapshot::entriesOf(target), flacFiles);
    verifyPadded(target, flacFiles);
}

void FailingDiskTest::syncRefused_data()
{
    QTest::addColumn<QString>("refused"); // whose sync the disk refuses: "description", "folder", "parent"
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("succeeds");

    QTest::newRow("description file, I/O error") << "description" << EIO << false;
    QTest::newRow("session folder, I/O error") << "folder" << EIO << false;
    QTest::newRow("parent folder, I/O error") << "parent" << EIO << false;
    // File systems that offer no sync of folders at all say so; that is no failure.
    QTest::newRow("session folder, no sync of folders") << "folder" << EINVAL << true;
    QTest::newRow("parent folder, sync not supported") << "parent" << ENOTSUP << true;
}

// The disk refuses to sync the description file, the session folder or the folder that holds
// it. The session is then not known to be on the disk: the export fails, and the description,
// which would mark it as finished, is removed. The FLAC files stay complete.
void FailingDiskTest::syncRefused()
{
    QFETCH(QString, refused);
    QFETCH(int, error);
    QFETCH(bool, succeeds);

    const QString target = work->filePath("Session");
    const QString path = refused == "description" ? target + "/.kalvorisession"
        : refused == "folder"                     ? target
                                                  : work->path();
    syncrefusal::refuse(path, error);
    const ExportRun run = exportKickAndNoise(target);
    syncrefusal::stop();
    QVERIFY(syncrefusal::refusals() > 0);

    QCOMPARE(run.result, succeeds);
    QCOMPARE(run.boxes.size(), 1);
    QStringList entries{"Kick.flac", "Noise.flac"};
    if (succeeds) {
        QCOMPARE(run.boxes.first().title, QStringLiteral("Information"));
        QCOMPARE(run.boxes.first().text, "The following session was created:\n    " + QDir::toNativeSeparators(target));
        entries.prepend(".kalvorisession");
    } else {
        QCOMPARE(run.boxes.first().title, QStringLiteral("Error"));
        QCOMPARE(run.boxes.first().text, QStringLiteral("Unable to write:\n    .kalvorisession"));
    }
    QCOMPARE(disksnapshot::entriesOf(target), entries);
    verifyPadded(target, {"Kick.flac", "Noise.flac"});
}

// The power goes the instant the success box shows. What the disk holds then (the volume's
// image, copied at that moment and mounted as a restarted machine would, its journal replayed)
// is the whole session, byte for byte: ext4 with its default options keeps what was not synced
// in memory for seconds.
void FailingDiskTest::sessionSurvivesPowerCut()
{
    QString whyNot;
    const std::unique_ptr<LoopVolume> volume = LoopVolume::format(
        work->filePath("disk.img"), 64 * 1024 * 1024, "ext4", {"-q", "-F"}, work->filePath("disk"), &whyNot);
    if (!volume)
        QSKIP(qPrintable("no ext4 volume here: " + whyNot));

    const QString target = volume->folder() + "/Session";
    const QString cutImage = work->filePath("cut.img");
    bool cut = false;
    const ExportRun run = exportKickAndNoise(target, [&](const BoxRecorder::Box &) {
        cut = cut || QFile::copy(volume->imagePath(), cutImage);
    });
    QVERIFY(run.result);
    QVERIFY(cut);

    const std::unique_ptr<LoopVolume> restarted =
        LoopVolume::mount(cutImage, "ext4", work->filePath("restarted"), &whyNot);
    QVERIFY2(restarted, qPrintable(whyNot));
    const QString survived = restarted->folder() + "/Session";
    const QStringList names{".kalvorisession", "Kick.flac", "Noise.flac"};
    QCOMPARE(disksnapshot::entriesOf(survived), names);
    QVERIFY(!fixtures::readBytes(target + "/.kalvorisession").isEmpty());
    for (const QString &name : names)
        QVERIFY2(fixtures::readBytes(survived + '/' + name) == fixtures::readBytes(target + '/' + name),
                 qPrintable(name));
    verifyPadded(survived, {"Kick.flac", "Noise.flac"});
}

NORVANE_TEST_MAIN(FailingDiskTest)
#include "FailingDiskTest.moc"
