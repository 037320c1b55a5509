// decodeNext and the converter's backlog: blocks that convert to more output frames than one
// conversion may write leave a surplus in the converter. That surplus must come out before the
// next packet is read, not pile up until the end of the input, so that memory stays flat in
// the length of the file; and the output must stay exactly what it was.

#include "AudioDecoder.h"
#include "DecoderTestSupport.h"
#include "MediaFixtures.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

extern "C" {
#include <libavutil/log.h>
}

#include <cmath>
#include <cstring>
#include <vector>

using decodertest::decodeAll;
using decodertest::openDecoder;
using decodertest::Probe;
using decodertest::Run;

namespace {

QStringList flacBlocks(int blockSize)
{
    return {QStringLiteral("-c:a"), QStringLiteral("flac"), QStringLiteral("-frame_size"), QString::number(blockSize)};
}

bool sameBits(const std::vector<float> &a, const std::vector<float> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

} // namespace

class DecoderBacklogTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString file(const QString &name) const { return dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        av_log_set_level(AV_LOG_ERROR);
    }

    void surplusComesOutBeforeTheNextPacket_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("smallBlockSize");
        // 24576 output frames a block against 16384 a conversion.
        QTest::newRow("8 channels, 8000 Hz, 4096-frame blocks") << 8 << 8000 << 4096 << 30 << 1024;
        // 98304 output frames a block against 65536.
        QTest::newRow("stereo, 8000 Hz, 16384-frame blocks") << 2 << 8000 << 16384 << 8 << 2048;
        // About 71330 output frames a block against 65536: a surplus that takes a dozen
        // blocks to reach a conversion's worth, through a ratio that is not a whole number.
        QTest::newRow("stereo, 44100 Hz, 65535-frame blocks") << 2 << 44100 << 65535 << 20 << 4096;
    }

    void surplusComesOutBeforeTheNextPacket()
    {
        // The same audio in small blocks never reaches the conversion bound, so it is the
        // reference: the large blocks must give the very same output, sample for sample.
        // Their last packet is broken, so the call that reads it is known by its line: by
        // then the converter must hold less than one conversion's worth of what the blocks
        // before it brought, not the surplus of every block so far.
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(int, blockSize);
        QFETCH(int, blocks);
        QFETCH(int, smallBlockSize);
        const qint64 frames = qint64(blocks) * blockSize;
        const QString tag = QStringLiteral("%1-%2-%3").arg(channels).arg(rate).arg(blockSize);
        qint64 lost = 0;
        const QString large = fixtures::flacWithBrokenLastPacket(file(QStringLiteral("large-%1.mka").arg(tag)), channels,
                                                                 rate, frames + 1000, blockSize, &lost);
        QVERIFY(!large.isEmpty());
        QCOMPARE(lost, qint64(1000));
        const QString small = fixtures::toneFile(file(QStringLiteral("small-%1.flac").arg(tag)), channels, rate, frames,
                                                 flacBlocks(smallBlockSize));
        QVERIFY(!small.isEmpty());

        const auto reference = openDecoder(small);
        QVERIFY(reference->isValid());
        const Run expected = decodeAll(*reference);
        QVERIFY(expected.ended);
        const double expectedFrames = double(frames) * 48000.0 / rate;
        QVERIFY(std::fabs(double(expected.out.size() / size_t(channels)) - expectedFrames) <= 1.0);

        const auto decoder = openDecoder(large);
        QVERIFY(decoder->isValid());
        QCOMPARE(decoder->channelCount, channels);
        const Run run = decodeAll(*decoder, {}, true);
        QVERIFY(run.ended);
        QCOMPARE(run.out.size() / size_t(channels), expected.out.size() / size_t(channels));
        QVERIFY2(sameBits(run.out, expected.out), "the output differs from that of the small blocks");

        const size_t bound = size_t(AudioDecoder::sampleBufferFloats / channels);
        size_t delivered = 0;
        int lineCall = -1;
        for (int i = 0; i < run.calls.size(); ++i) {
            const decodertest::Call &call = run.calls[i];
            QCOMPARE(call.appended % size_t(channels), size_t(0));
            QVERIFY2(call.appended / size_t(channels) <= bound, qPrintable(QStringLiteral("call %1").arg(i)));
            if (!call.printed.isEmpty()) {
                QCOMPARE(lineCall, -1);
                lineCall = i;
            }
            if (lineCall < 0)
                delivered += call.appended / size_t(channels);
        }
        QVERIFY(lineCall >= 0);
        QVERIFY(run.calls[lineCall].result);
        const double held = expectedFrames - double(delivered);
        QVERIFY2(held < double(bound),
                 qPrintable(QStringLiteral("%1 frames still held when the last packet was read").arg(held)));
    }

    void peakMemoryFlatInLength()
    {
        // Blocks of 4096 frames at 8000 Hz on 8 channels leave 8192 frames of surplus each.
        // Decoded to the end, a file four times as long must not take more memory. Were the
        // surplus of every block kept in the converter until the end of the input, the longer
        // file would take tens of megabytes more.
        constexpr qint64 growthLimitKib = 8 * 1024;
        const QList<int> lengths{60, 240};
        QList<qint64> peaks;
        for (const int seconds : lengths) {
            const QString path = fixtures::toneFile(file(QStringLiteral("long-%1.flac").arg(seconds)), 8, 8000,
                                                    qint64(seconds) * 8000, flacBlocks(4096));
            QVERIFY(!path.isEmpty());
            const Probe result = decodertest::probe(QStringLiteral(NORVANE_PEAK_PROBE), path);
            QVERIFY2(result.ok, qPrintable(path));
            QCOMPARE(result.frames, qint64(seconds) * 48000);
            peaks << result.peakKib;
            QFile::remove(path);
        }
        qInfo("peak resident memory: %lld KiB for %d s, %lld KiB for %d s", peaks[0], lengths[0], peaks[1], lengths[1]);
        QVERIFY2(peaks[1] - peaks[0] <= growthLimitKib,
                 qPrintable(QStringLiteral("%1 KiB more for the longer file").arg(peaks[1] - peaks[0])));
    }
};

NORVANE_TEST_MAIN(DecoderBacklogTest)
#include "DecoderBacklogTest.moc"
