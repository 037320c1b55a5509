// The I/O callbacks avioRead and avioSeek, called directly, and the rule of 100
// read errors in a row, shown through a decoder on an Ogg file with stretches of garbage.

#include "AudioDecoder.h"
#include "DecoderTestSupport.h"
#include "MediaFixtures.h"
#include "StdoutCapture.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

using decodertest::openDecoder;

namespace {

// How FFmpeg 5.1's Ogg demuxer meets garbage where it expects a page: each search for the
// next page reads 4 bytes and then up to MAX_PAGE_SIZE + 1 (65308) more, one by one; when no
// "OggS" turned up, av_read_frame fails with AVERROR_INVALIDDATA while the file is not at its
// end (a read error, not the end), and the next search goes on where this one stopped. The
// first search after a page goes back to that page's start plus 4 bytes and scans from there.
constexpr qint64 oggSearchWindow = 4 + 65308;

// Garbage to insert at the page boundary `cut`, whose previous page starts at
// `previousPage`, so that exactly `errors` searches fail: the next page then begins in the
// middle of the search after them.
QByteArray oggGarbage(int errors, qint64 cut, qint64 previousPage)
{
    const qint64 alreadyScanned = cut - (previousPage + 4);
    return QByteArray(int(oggSearchWindow * errors + oggSearchWindow / 2 - alreadyScanned), '\0');
}

} // namespace

class DecoderIoTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString file(const QString &name) const { return dir.filePath(name); }

    QString wav;        // a valid file for the callbacks
    QByteArray wavBytes;

    // An Ogg FLAC file (48000 Hz, so that every audio packet appends frames at once) with
    // garbage inserted at page boundaries. Every run is given as a count of failed searches.
    QString oggWithGarbage(const QString &name, const QList<int> &runs)
    {
        const QString source = fixtures::toneFile(file(QStringLiteral("ogg-source.ogg")), 1, 48000, 48000 * 4,
                                                  {QStringLiteral("-c:a"), QStringLiteral("flac"),
                                                   QStringLiteral("-frame_size"), QStringLiteral("4608"),
                                                   QStringLiteral("-page_duration"), QStringLiteral("100000")});
        if (source.isEmpty())
            return {};
        const QList<qint64> pages = fixtures::oggPageOffsets(source);
        const qint64 size = QFileInfo(source).size();
        // Page boundaries after the first quarter of the file, one per run, well apart.
        QList<int> cuts; // indexes into pages
        for (int i = 1; i < pages.size(); ++i) {
            const qint64 wanted = size / 4 + cuts.size() * (size / 4);
            if (cuts.size() < runs.size() && pages[i] >= wanted)
                cuts.append(i);
        }
        if (cuts.size() != runs.size())
            return {};
        QByteArray content = fixtures::readBytes(source);
        for (int i = runs.size() - 1; i >= 0; --i) {
            const qint64 cut = pages[cuts[i]];
            const qint64 previous = pages[cuts[i] - 1];
            if (cut - previous >= oggSearchWindow / 2)
                return {};
            content.insert(int(cut), oggGarbage(runs[i], cut, previous));
        }
        return fixtures::writeBytes(file(name), content);
    }

    // The lengths of the stretches of consecutive calls that returned true with nothing
    // appended, each ended by a call that returned false or appended frames.
    struct Stretch
    {
        int quietTrue = 0;   // calls that returned true and appended nothing
        int falseCalls = 0;  // calls that returned false right after them
        bool resumed = false; // a call that appended frames followed
    };

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        av_log_set_level(AV_LOG_ERROR);
        wav = fixtures::toneWav(file(QStringLiteral("callbacks.wav")), 2, 48000, 4800);
        QVERIFY(!wav.isEmpty());
        wavBytes = fixtures::readBytes(wav);
        QVERIFY(wavBytes.size() > 1000);
    }

    void readDeliversTheFile()
    {
        const auto decoder = openDecoder(wav);
        QVERIFY(decoder->isValid());
        void *opaque = decoder.get();
        QCOMPARE(AudioDecoder::avioSeek(opaque, 0, SEEK_SET), int64_t(0));
        uint8_t buffer[64];
        QCOMPARE(AudioDecoder::avioRead(opaque, buffer, 16), 16);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), 16), wavBytes.left(16));
        QCOMPARE(AudioDecoder::avioRead(opaque, buffer, 8), 8);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), 8), wavBytes.mid(16, 8));

        // Near the end a read delivers what is left, then the end of the file.
        const int64_t size = wavBytes.size();
        QCOMPARE(AudioDecoder::avioSeek(opaque, size - 10, SEEK_SET), size - 10);
        QCOMPARE(AudioDecoder::avioRead(opaque, buffer, 64), 10);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), 10), wavBytes.right(10));
        QCOMPARE(AudioDecoder::avioRead(opaque, buffer, 64), AVERROR_EOF);
        QCOMPARE(AudioDecoder::avioRead(opaque, buffer, 64), AVERROR_EOF);

        // A request of no bytes is reported as the end, wherever the file stands.
        QCOMPARE(AudioDecoder::avioSeek(opaque, 0, SEEK_SET), int64_t(0));
        QCOMPARE(AudioDecoder::avioRead(opaque, buffer, 0), AVERROR_EOF);
        QCOMPARE(AudioDecoder::avioRead(opaque, buffer, -5), AVERROR_EOF);
    }

    void seekTable()
    {
        const auto decoder = openDecoder(wav);
        QVERIFY(decoder->isValid());
        void *opaque = decoder.get();
        const int64_t size = wavBytes.size();
        uint8_t byte = 0;

        QCOMPARE(AudioDecoder::avioSeek(opaque, 100, SEEK_SET), int64_t(100));
        QCOMPARE(AudioDecoder::avioRead(opaque, &byte, 1), 1);
        QCOMPARE(char(byte), wavBytes.at(100));
        // SEEK_CUR counts from the current position (101 after the read).
        QCOMPARE(AudioDecoder::avioSeek(opaque, 9, SEEK_CUR), int64_t(110));
        QCOMPARE(AudioDecoder::avioSeek(opaque, -10, SEEK_CUR), int64_t(100));
        // SEEK_END counts from the size; offset 0 moves to the end and returns the size.
        QCOMPARE(AudioDecoder::avioSeek(opaque, -4, SEEK_END), size - 4);
        QCOMPARE(AudioDecoder::avioRead(opaque, &byte, 1), 1);
        QCOMPARE(char(byte), wavBytes.at(int(size - 4)));
        QCOMPARE(AudioDecoder::avioSeek(opaque, 0, SEEK_END), size);
        QCOMPARE(AudioDecoder::avioRead(opaque, &byte, 1), AVERROR_EOF);

        // AVSEEK_SIZE returns the size and leaves the position.
        QCOMPARE(AudioDecoder::avioSeek(opaque, 20, SEEK_SET), int64_t(20));
        QCOMPARE(AudioDecoder::avioSeek(opaque, 0, AVSEEK_SIZE), size);
        QCOMPARE(AudioDecoder::avioSeek(opaque, 12345, AVSEEK_SIZE), size);
        QCOMPARE(AudioDecoder::avioRead(opaque, &byte, 1), 1);
        QCOMPARE(char(byte), wavBytes.at(20));

        // Any other mode, also a known one with a further flag bit, moves nothing and returns
        // the current position (21 after the read).
        QCOMPARE(AudioDecoder::avioSeek(opaque, 5, 3), int64_t(21));
        QCOMPARE(AudioDecoder::avioSeek(opaque, 5, SEEK_SET | AVSEEK_FORCE), int64_t(21));
        QCOMPARE(AudioDecoder::avioSeek(opaque, 5, AVSEEK_SIZE | AVSEEK_FORCE), int64_t(21));
        QCOMPARE(AudioDecoder::avioSeek(opaque, 5, -1), int64_t(21));

        // A seek that the file refuses (before its start) leaves the position where it was;
        // so does one whose target lies beyond what a position can hold.
        QCOMPARE(AudioDecoder::avioSeek(opaque, -1, SEEK_SET), int64_t(21));
        QCOMPARE(AudioDecoder::avioSeek(opaque, -100, SEEK_CUR), int64_t(21));
        QCOMPARE(AudioDecoder::avioSeek(opaque, -(size + 1), SEEK_END), int64_t(21));
        QCOMPARE(AudioDecoder::avioSeek(opaque, std::numeric_limits<int64_t>::max(), SEEK_CUR), int64_t(21));
        QCOMPARE(AudioDecoder::avioSeek(opaque, std::numeric_limits<int64_t>::max(), SEEK_END), int64_t(21));
        QCOMPARE(AudioDecoder::avioSeek(opaque, std::numeric_limits<int64_t>::min(), SEEK_CUR), int64_t(21));

        // A target past the end goes to the end, where reading finds the end of the file, as
        // it would at the target; also one far beyond what a file system can seek to.
        QCOMPARE(AudioDecoder::avioSeek(opaque, size + 1000, SEEK_SET), size);
        QCOMPARE(AudioDecoder::avioRead(opaque, &byte, 1), AVERROR_EOF);
        QCOMPARE(AudioDecoder::avioSeek(opaque, int64_t(1) << 60, SEEK_SET), size);
        QCOMPARE(AudioDecoder::avioSeek(opaque, 10, SEEK_END), size);
        QCOMPARE(AudioDecoder::avioRead(opaque, &byte, 1), AVERROR_EOF);
    }

    void callbacksOnAClosedFile()
    {
        // The open failed at its first step: the file never opened.
        const auto decoder = openDecoder(file(QStringLiteral("missing.wav")));
        QVERIFY(!decoder->isValid());
        void *opaque = decoder.get();
        uint8_t buffer[16];
        QCOMPARE(AudioDecoder::avioRead(opaque, buffer, 16), AVERROR_EOF);
        for (int whence : {SEEK_SET, SEEK_CUR, SEEK_END, AVSEEK_SIZE, 7})
            QCOMPARE(AudioDecoder::avioSeek(opaque, 10, whence), int64_t(0));
    }

    void callbacksWithoutOpaque()
    {
        uint8_t buffer[16];
        QCOMPARE(AudioDecoder::avioRead(nullptr, buffer, 16), AVERROR_EOF);
        for (int whence : {SEEK_SET, SEEK_CUR, SEEK_END, AVSEEK_SIZE})
            QCOMPARE(AudioDecoder::avioSeek(nullptr, 10, whence), int64_t(0));
    }

    void callbacksOnAFileThatFailedToOpenAsMedia()
    {
        // The file is open (it stays open after a failed open), so the callbacks work on it.
        const QByteArray bytes = fixtures::randomBytes(5000, 7);
        const QString path = fixtures::writeBytes(file(QStringLiteral("noise.bin")), bytes);
        QByteArray printed;
        const auto decoder = openDecoder(path, &printed);
        QVERIFY(!decoder->isValid());
        QVERIFY(printed.startsWith("player: "));
        void *opaque = decoder.get();
        QCOMPARE(AudioDecoder::avioSeek(opaque, 0, AVSEEK_SIZE), int64_t(5000));
        QCOMPARE(AudioDecoder::avioSeek(opaque, 4000, SEEK_SET), int64_t(4000));
        uint8_t buffer[2000];
        QCOMPARE(AudioDecoder::avioRead(opaque, buffer, 2000), 1000);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), 1000), bytes.right(1000));
    }

    void readErrorsBelowTheLimit()
    {
        // 99 failed searches in a row: 99 calls return true with nothing appended, then the
        // next page is found and decoding goes on. A packet in between resets the count, so
        // a second run of 99 also passes.
        const QString path = oggWithGarbage(QStringLiteral("ninety-nine.ogg"), {99, 99});
        QVERIFY(!path.isEmpty());
        const auto decoder = openDecoder(path);
        QVERIFY(decoder->isValid());
        const QVector<Stretch> stretches = quietStretches(*decoder);
        QCOMPARE(stretches.size(), 2);
        for (const Stretch &stretch : stretches) {
            QCOMPARE(stretch.quietTrue, 99);
            QCOMPARE(stretch.falseCalls, 0);
            QVERIFY(stretch.resumed);
        }
    }

    void readErrorsAtTheLimit()
    {
        // 100 and 103 failed searches: the 1st to the 99th return true, the 100th and every
        // later one false; a further call reads again, and the next packet goes on decoding.
        const QString path = oggWithGarbage(QStringLiteral("hundred.ogg"), {100, 103});
        QVERIFY(!path.isEmpty());
        const auto decoder = openDecoder(path);
        QVERIFY(decoder->isValid());
        const QVector<Stretch> stretches = quietStretches(*decoder);
        QCOMPARE(stretches.size(), 2);
        QCOMPARE(stretches[0].quietTrue, 99);
        QCOMPARE(stretches[0].falseCalls, 1);
        QVERIFY(stretches[0].resumed);
        QCOMPARE(stretches[1].quietTrue, 99);
        QCOMPARE(stretches[1].falseCalls, 4);
        QVERIFY(stretches[1].resumed);
    }

private:
    // Decodes the whole file, calling again after false results as long as the input is not
    // over, and returns the stretches of quiet calls inside the stream (not those at its end).
    QVector<Stretch> quietStretches(AudioDecoder &decoder)
    {
        QVector<Stretch> stretches;
        Stretch current;
        bool inStretch = false;
        bool started = false;
        int consecutiveFalse = 0;
        std::vector<float> out;
        StdoutCapture capture;
        for (int call = 0; call < 100000; ++call) {
            const std::size_t before = out.size();
            const bool result = decoder.decodeNext(out);
            const bool appended = out.size() > before;
            if (appended) {
                started = true;
                if (inStretch) {
                    current.resumed = true;
                    stretches.append(current);
                    current = Stretch();
                    inStretch = false;
                }
                consecutiveFalse = 0;
                continue;
            }
            if (!started)
                continue;
            if (result) {
                if (consecutiveFalse > 0)
                    break; // true without frames after false: not a read-error stretch
                inStretch = true;
                ++current.quietTrue;
            } else {
                ++consecutiveFalse;
                if (inStretch)
                    ++current.falseCalls;
                // The end of the input returns false again and again; stop after a few.
                if (consecutiveFalse > 20)
                    break;
            }
        }
        const QByteArray printed = capture.finish();
        if (!printed.isEmpty())
            qWarning("printed: %s", printed.constData());
        // A stretch still open at the end belongs to the end of the input.
        return stretches;
    }
};

NORVANE_TEST_MAIN(DecoderIoTest)
#include "DecoderIoTest.moc"
