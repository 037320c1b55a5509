/*
 * Drives file drops onto a fresh NorvaneWindow in each test and checks the rows its waveList gains
 * and the message boxes it raises. initTestCase makes the fixtures once in a temporary folder:
 * tone WAVs with one, two and six channels, plus an empty file and a file of junk bytes under
 * bad/. The drop helper marks the BoxRecorder as inside the handler only for the dropFiles call,
 * then waits, so a warning queued for later is recorded as outside it. Rows are read back as their
 * text plus the string list kept under Qt::UserRole.
 */
#include "BoxRecorder.h"
#include "DropSimulation.h"
#include "MediaFixtures.h"
#include "NorvaneWindow.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One list row as the tests see it: its visible text and the item's Qt::UserRole string list.
struct Row
{
    QString text;
    // As channelsBecomeRows checks it: the display name, the local file path and the channel index
    // as a string.
    QStringList entries;
};

// Reads every row of the window's waveList, in display order.
QVector<Row> rowsOf(NorvaneWindow &window)
{
    QVector<Row> rows;
    auto *list = window.findChild<QListWidget *>(QStringLiteral("waveList"));
    for (int i = 0; i < list->count(); ++i)
        rows.append({list->item(i)->text(), list->item(i)->data(Qt::UserRole).toStringList()});
    return rows;
}

QListWidget *listOf(NorvaneWindow &window)
{
    return window.findChild<QListWidget *>(QStringLiteral("waveList"));
}

// Creates or truncates the file; an empty array leaves a zero-length file, which is how the empty
// fixture is made.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class DropTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void channelsBecomeRows_data();
    void channelsBecomeRows();
    void rowsFollowNaturalOrder();
    void dragAcceptance_data();
    void dragAcceptance();
    void mixedDropPassesOverFoldersAndRemoteUrls();
    void sameFileAddsRowsEachTime();
    void unreadableFilesGiveOneSortedWarning();
    void rowLimit_data();
    void rowLimit();

private:
    // Drops paths with the recorder watching for boxes opened inside the handler, then lets
    // the queued warning (if any) show.
    dropsim::Outcome drop(NorvaneWindow &window, BoxRecorder &boxes, const QStringList &paths);

    // Holds every fixture for the whole test case; the folder goes away with the test object.
    QTemporaryDir dir;
    QString mono, stereo, six, empty, noise;
};

void DropTest::initTestCase()
{
    QVERIFY(dir.isValid());
    // toneWav returns an empty path on failure, which the check below catches; these tones are a
    // tenth of a second each (4800 frames at 48 kHz, 4410 at 44.1 kHz).
    mono = fixtures::toneWav(dir.filePath(QStringLiteral("kick_drum.wav")), 1, 48000, 4800);
    stereo = fixtures::toneWav(dir.filePath(QStringLiteral("Take_1.wav")), 2, 44100, 4410);
    six = fixtures::toneWav(dir.filePath(QStringLiteral("surround.wav")), 6, 48000, 4800);
    QVERIFY(!mono.isEmpty() && !stereo.isEmpty() && !six.isEmpty());
    QDir().mkpath(dir.filePath(QStringLiteral("bad")));
    empty = dir.filePath(QStringLiteral("bad/a-empty.wav"));
    noise = dir.filePath(QStringLiteral("bad/b-noise.mp3"));
    writeBytes(empty, QByteArray());
    QByteArray junk;
    // 4096 bytes from a fixed sequence, identical on every run; the tests below rely on it being
    // unreadable as media.
    for (int i = 0; i < 4096; ++i)
        junk.append(char((i * 7919 + 13) % 251));
    writeBytes(noise, junk);
}

dropsim::Outcome DropTest::drop(NorvaneWindow &window, BoxRecorder &boxes, const QStringList &paths)
{
    boxes.setInsideHandler(true);
    const dropsim::Outcome outcome = dropsim::dropFiles(&window, paths);
    boxes.setInsideHandler(false);
    // Gives a queued warning time to show before the caller inspects the recorded boxes.
    QTest::qWait(50);
    return outcome;
}

// Display names drop the extension, turn underscores into spaces and start with a capital:
// "kick_drum.wav" becomes "Kick drum". Two channels add L and R; more than two add CH 1 upward.
void DropTest::channelsBecomeRows_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("mono: display name alone") << QStringLiteral("kick_drum.wav") << QStringList{"Kick drum"};
    QTest::newRow("stereo: L then R") << QStringLiteral("Take_1.wav") << QStringList{"Take 1 L", "Take 1 R"};
    QTest::newRow("six channels: CH 1 to CH 6")
        << QStringLiteral("surround.wav")
        << QStringList{"Surround CH 1", "Surround CH 2", "Surround CH 3", "Surround CH 4", "Surround CH 5",
                       "Surround CH 6"};
}

void DropTest::channelsBecomeRows()
{
    QFETCH(QString, file);
    QFETCH(QStringList, names);
    NorvaneWindow window;
    BoxRecorder boxes;
    const QString path = dir.filePath(file);
    const dropsim::Outcome outcome = drop(window, boxes, {path});

    QVERIFY(outcome.enterAccepted);
    QVERIFY(outcome.dropAccepted);
    QCOMPARE(outcome.dropAction, Qt::CopyAction);
    // A drop with only readable files shows no box at all.
    QVERIFY(boxes.boxes().isEmpty());

    const QVector<Row> rows = rowsOf(window);
    QCOMPARE(rows.size(), names.size());
    auto *list = listOf(window);
    for (int ch = 0; ch < rows.size(); ++ch) {
        QCOMPARE(rows[ch].text, names[ch]);
        // The path is compared in the form it takes after a round trip through a file URL, which
        // is how the drop delivers it.
        QCOMPARE(rows[ch].entries,
                 (QStringList{names[ch], QUrl::fromLocalFile(path).toLocalFile(), QString::number(ch)}));
        QListWidgetItem *item = list->item(ch);
        // A plain item that can be checked, yet has no check state set, and always carries an
        // icon.
        QCOMPARE(item->type(), int(QListWidgetItem::Type));
        QCOMPARE(item->flags(), Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsUserCheckable
                                    | Qt::ItemIsEnabled);
        QVERIFY(!item->data(Qt::CheckStateRole).isValid());
        QVERIFY(!item->icon().isNull());
    }
}

// Dropped as track10, track2, track1; the rows must read Track1, Track2, Track10, whereas a plain
// string sort would put Track10 before Track2.
void DropTest::rowsFollowNaturalOrder()
{
    QTemporaryDir tracks;
    QStringList dropped;
    for (const char *name : {"track10.wav", "track2.wav", "track1.wav"})
        dropped << fixtures::toneWav(tracks.filePath(QLatin1String(name)), 1, 48000, 480);
    NorvaneWindow window;
    BoxRecorder boxes;
    drop(window, boxes, dropped);
    QStringList names;
    for (const Row &row : rowsOf(window))
        names << row.text;
    QCOMPARE(names, (QStringList{"Track1", "Track2", "Track10"}));
}

// The drag is entered as soon as any local URL is present, even a folder or a missing path; no
// URLs, or remote ones alone, are refused.
void DropTest::dragAcceptance_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("enterAccepted");
    QTest::newRow("no URLs") << QList<QUrl>{} << false;
    QTest::newRow("remote URLs only") << QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.wav"))} << false;
    QTest::newRow("folder only") << QList<QUrl>{QUrl::fromLocalFile(dir.filePath(QStringLiteral("bad")))} << true;
    QTest::newRow("missing path") << QList<QUrl>{QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.wav")))}
                                  << true;
}

void DropTest::dragAcceptance()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, enterAccepted);
    NorvaneWindow window;
    BoxRecorder boxes;
    const dropsim::Outcome outcome = dropsim::dropUrls(&window, urls);
    QTest::qWait(50);
    QCOMPARE(outcome.enterAccepted, enterAccepted);
    // Whatever the drag, none of these adds a row, reports anything or accepts the drop.
    QVERIFY(!outcome.dropAccepted);
    QCOMPARE(listOf(window)->count(), 0);
    QVERIFY(boxes.boxes().isEmpty());
}

// A folder, an ftp URL, a readable file and a missing path: only the readable file adds a row, and
// the rest are passed over without a warning.
void DropTest::mixedDropPassesOverFoldersAndRemoteUrls()
{
    NorvaneWindow window;
    BoxRecorder boxes;
    const dropsim::Outcome outcome = dropsim::dropUrls(
        &window, {QUrl::fromLocalFile(dir.filePath(QStringLiteral("bad"))), QUrl(QStringLiteral("ftp://host/x.wav")),
                  QUrl::fromLocalFile(mono), QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.wav")))});
    QTest::qWait(50);
    QVERIFY(outcome.dropAccepted);
    QCOMPARE(rowsOf(window).size(), 1);
    QVERIFY(boxes.boxes().isEmpty());
}

// No duplicate check: two copies in one drop and one more drop give 3 × 2 rows, with channel
// indexes alternating 0, 1.
void DropTest::sameFileAddsRowsEachTime()
{
    NorvaneWindow window;
    BoxRecorder boxes;
    drop(window, boxes, {stereo, stereo});
    drop(window, boxes, {stereo});
    const QVector<Row> rows = rowsOf(window);
    QCOMPARE(rows.size(), 6);
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows[i].entries.value(2), QString::number(i % 2));
}

// The warning lists the unreadable paths sorted (a-empty before b-noise), one per line with native
// separators, and shows only after the handler has returned.
void DropTest::unreadableFilesGiveOneSortedWarning()
{
    NorvaneWindow window;
    BoxRecorder boxes;
    const dropsim::Outcome outcome = drop(window, boxes, {noise, mono, empty});
    QVERIFY(outcome.dropAccepted); // the readable file accepts it
    QCOMPARE(rowsOf(window).size(), 1);
    QVERIFY(boxes.waitForBoxes(1));
    QCOMPARE(boxes.boxes().size(), 1);
    const BoxRecorder::Box box = boxes.boxes().first();
    QVERIFY(!box.insideHandler);
    QCOMPARE(box.title, QStringLiteral("Warning"));
    QCOMPARE(box.icon, int(QMessageBox::Warning));
    QCOMPARE(box.text, QStringLiteral("Cannot read media:\n") + QDir::toNativeSeparators(empty) + QLatin1Char('\n')
                           + QDir::toNativeSeparators(noise));

    // Nothing usable: the same warning, and the drop stays unaccepted.
    boxes.clear();
    // With nothing readable the drop is refused, but the read warning still appears.
    QVERIFY(!drop(window, boxes, {empty}).dropAccepted);
    QVERIFY(boxes.waitForBoxes(1));
    QCOMPARE(boxes.boxes().first().text, QStringLiteral("Cannot read media:\n") + QDir::toNativeSeparators(empty));
}

// The limit is 22 rows. When the limit is hit, its warning replaces the read warning, even if
// unreadable files were dropped too; the read warning shows alone only when no readable file was
// dropped.
void DropTest::rowLimit_data()
{
    QTest::addColumn<int>("rowsBefore");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<int>("rowsAfter");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("accepted");
    const QString limit = QStringLiteral("Cannot add more than 22 tracks");
    // Paths sort as: bad/a-empty.wav, bad/b-noise.mp3, kick_drum.wav, surround.wav, Take_1.wav
    // or with Take_1 first, depending on the locale; each row below stays clear of that.
    QTest::newRow("21 rows, stereo file: L added, then the limit")
        << 21 << QStringList{empty, stereo} << 22 << limit << false;
    // Mono fills the last slot, so the drop counts as accepted, whereas in the stereo case above
    // only L fits and the drop is reported unaccepted.
    QTest::newRow("21 rows, mono then six channels: mono added, the rest refused")
        << 21 << QStringList{mono, six} << 22 << limit << true;
    QTest::newRow("22 rows, unreadable and usable: only the limit")
        << 22 << QStringList{empty, mono} << 22 << limit << false;
    QTest::newRow("22 rows, only unreadable files: only the failure")
        << 22 << QStringList{empty} << 22 << QStringLiteral("Cannot read media:\n") + QDir::toNativeSeparators(empty)
        << false;
}

void DropTest::rowLimit()
{
    QFETCH(int, rowsBefore);
    QFETCH(QStringList, dropped);
    QFETCH(int, rowsAfter);
    QFETCH(QString, warning);
    QFETCH(bool, accepted);

    NorvaneWindow window;
    BoxRecorder boxes;
    // One drop of rowsBefore copies of the mono file; reaching exactly 22 rows raises no warning,
    // as the next checks confirm.
    drop(window, boxes, QVector<QString>(rowsBefore, mono).toList());
    QCOMPARE(listOf(window)->count(), rowsBefore);
    QVERIFY(boxes.boxes().isEmpty());

    const dropsim::Outcome outcome = drop(window, boxes, dropped);
    QCOMPARE(outcome.dropAccepted, accepted);
    QCOMPARE(listOf(window)->count(), rowsAfter);
    // After the first box, a further wait gives a second box the chance to appear, so the count
    // below proves there was only one.
    QVERIFY(boxes.waitForBoxes(1));
    QTest::qWait(50);
    QCOMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes().first().title, QStringLiteral("Warning"));
    QCOMPARE(boxes.boxes().first().text, warning);
    QVERIFY(!boxes.boxes().first().insideHandler);
}

NORVANE_TEST_MAIN(DropTest)
#include "DropTest.moc"
