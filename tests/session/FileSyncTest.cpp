#include "FileSync.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

// Each handle's verdict comes back at its own place, whether the kernel synced it
// asynchronously or it had to be synced directly (a pipe cannot be synced at all).
class FileSyncTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void verdicts_data();
    void verdicts();

private:
    // Opens a new file of a megabyte read-only, as the export syncs its files.
    int writtenFile(const QString &name);

    std::unique_ptr<QTemporaryDir> dir;
    std::vector<int> opened;
};

void FileSyncTest::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void FileSyncTest::cleanup()
{
    for (const int handle : opened)
        ::close(handle);
    opened.clear();
    dir.reset();
}

int FileSyncTest::writtenFile(const QString &name)
{
    const QByteArray path = QDir(dir->path()).filePath(name).toLocal8Bit();
    const int writer = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::vector<char> data(1 << 20, 'x');
    const bool written = writer >= 0 && ::write(writer, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    if (writer >= 0)
        ::close(writer); // the dirty pages stay for the sync to write out
    const int reader = written ? ::open(path.constData(), O_RDONLY | O_CLOEXEC) : -1;
    if (reader >= 0)
        opened.push_back(reader);
    return reader;
}

void FileSyncTest::verdicts_data()
{
    // 'f': a written file, 'p': the read end of a pipe, 'c': a handle that has been closed.
    QTest::addColumn<QString>("handles");
    QTest::addColumn<QString>("expected"); // '1' synced, '0' refused

    QTest::newRow("none") << "" << "";
    QTest::newRow("one file") << "f" << "1";
    QTest::newRow("as many files as an export has") << QString(22, QLatin1Char('f')) << QString(22, QLatin1Char('1'));
    QTest::newRow("pipe between files") << "fpf" << "101";
    QTest::newRow("closed handle first") << "cff" << "011";
}

void FileSyncTest::verdicts()
{
    QFETCH(QString, handles);
    QFETCH(QString, expected);

    std::vector<int> list;
    std::vector<int> toClose;
    for (int i = 0; i < handles.size(); ++i) {
        const char kind = handles.at(i).toLatin1();
        if (kind == 'f') {
            list.push_back(writtenFile(QStringLiteral("file-%1").arg(i)));
            QVERIFY(list.back() >= 0);
        } else if (kind == 'p') {
            int ends[2];
            QCOMPARE(::pipe(ends), 0);
            opened.push_back(ends[0]);
            opened.push_back(ends[1]);
            list.push_back(ends[0]);
        } else {
            const int handle = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            QVERIFY(handle >= 0);
            toClose.push_back(handle);
            list.push_back(handle);
        }
    }
    // Closed only now, so that no later open reuses the number.
    for (const int handle : toClose)
        ::close(handle);

    int waits = 0;
    const std::vector<bool> synced = syncFileData(list, [&waits] { ++waits; });

    QString verdicts;
    for (const bool ok : synced)
        verdicts += ok ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(verdicts, expected);
    // The caller's events get a turn whenever there was something to wait for.
    QCOMPARE(waits > 0, !list.empty());
}

NORVANE_TEST_MAIN(FileSyncTest)
#include "FileSyncTest.moc"
