// A disk that fails while an export runs: an output's name leads to a full disk, the session
// folder becomes read-only before the outputs or before the description file, or the disk
// fills exactly at the description file. Each failure gets its "Error" box and never the
// success box, and nothing is written outside the session folder.

#include "DiskSnapshot.h"
#include "DropSimulation.h"
#include "ExportDriver.h"
#include "FlacTools.h"
#include "MediaFixtures.h"
#include "NorvaneWindow.h"
#include "PermissionChecks.h"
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

private:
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
    const QStringList sources{mediaDir.filePath("kick.wav"), mediaDir.filePath("noise.wav")};
    const QStringList flacFiles{"Kick.flac", "Noise.flac"};
    qint64 room = 0; // what the FLAC files take, measured where there is room for everything
    {
        NorvaneWindow reference;
        reference.show();
        dropsim::dropFiles(&reference, sources);
        const QString folder = work->filePath("Reference");
        QVERIFY(runExport(reference, folder).result);
        for (const QString &name : flacFiles)
            room += TmpfsVolume::pagesFor(QFileInfo(folder + '/' + name).size());
    }
    QString whyNot;
    const std::unique_ptr<TmpfsVolume> volume = TmpfsVolume::create(work->filePath("full"), room, &whyNot);
    if (!volume)
        QSKIP(qPrintable("no file system of a set size here: " + whyNot));

    NorvaneWindow window;
    window.show();
    dropsim::dropFiles(&window, sources);
    const QString target = volume->folder() + "/Session";
    const ExportRun run = runExport(window, target);

    QVERIFY(!run.result);
    QCOMPARE(run.boxes.size(), 1);
    QCOMPARE(run.boxes.first().title, QStringLiteral("Error"));
    QCOMPARE(run.boxes.first().text, QStringLiteral("Unable to write:\n    .kalvorisession"));
    QCOMPARE(disksnapshot::entriesOf(target), flacFiles);
    for (const QString &name : flacFiles) {
        const QString path = target + '/' + name;
        QVERIFY2(flactools::passesTest(path), qPrintable(path));
        QCOMPARE(flactools::streamInfo(path).totalSamples, noiseFrames);
    }
}

NORVANE_TEST_MAIN(FailingDiskTest)
#include "FailingDiskTest.moc"
