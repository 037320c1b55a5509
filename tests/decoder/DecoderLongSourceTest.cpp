// Long sources: the largest block that FFmpeg may allocate must not cut an honest file short.
// An MP4 demuxer keeps its sample index in one block of 24 bytes a packet, and an edit list or
// fragments make that block grow further; a recording of a few days needs more than 256 MiB in
// it, built at the open or while the fragments are read.

#include "AudioDecoder.h"
#include "DecoderTestSupport.h"
#include "MediaFixtures.h"
#include "SilentAacMp4.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

extern "C" {
#include <libavutil/log.h>
}

#include <vector>

Q_DECLARE_METATYPE(fixtures::Mp4Index)

namespace {

// 60 hours of 48 kHz AAC: an index of 270 MB, just above 256 MiB, in a file of 45 MB.
constexpr qint64 packets = 11250000;

} // namespace

class DecoderLongSourceTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        av_log_set_level(AV_LOG_QUIET);
    }

    void indexAbove256MiBGivesAudio_data()
    {
        QTest::addColumn<fixtures::Mp4Index>("index");
        QTest::newRow("sample table") << fixtures::Mp4Index::SampleTable;
        QTest::newRow("sample table with edit list") << fixtures::Mp4Index::SampleTableWithEditList;
        QTest::newRow("fragments") << fixtures::Mp4Index::Fragments;
    }

    void indexAbove256MiBGivesAudio()
    {
        QFETCH(fixtures::Mp4Index, index);
        const QString path = fixtures::silentAacMp4(dir.filePath(QStringLiteral("long.m4a")), packets, index);
        QVERIFY(!path.isEmpty());
        const auto decoder = decodertest::openDecoder(path);
        QVERIFY(decoder->isValid());

        // The export opens every source before it reads any: a small source opened last must
        // not leave its own bound in force when the long one is read.
        const QString small = fixtures::toneWav(dir.filePath(QStringLiteral("small.wav")), 1, 48000, 4800);
        QVERIFY(!small.isEmpty());
        const auto other = decodertest::openDecoder(small);
        QVERIFY(other->isValid());

        // Past the first fragment, whose end is where the fragmented file's index grows. A
        // sample table that found no room gives no index and no audio at all, so for those
        // files any audio shows the whole index.
        const qint64 wanted = (fixtures::firstFragmentPackets + 100) * fixtures::silentAacPacketFrames;
        std::vector<float> out;
        qint64 frames = 0;
        int falseInARow = 0;
        while (frames < wanted && falseInARow < 3) {
            out.clear();
            falseInARow = decoder->decodeNext(out) ? 0 : falseInARow + 1;
            frames += qint64(out.size()) / decoder->channelCount;
        }
        QVERIFY2(frames >= wanted, qPrintable(QStringLiteral("%1 frames").arg(frames)));
        QFile::remove(path);
    }
};

NORVANE_TEST_MAIN(DecoderLongSourceTest)
#include "DecoderLongSourceTest.moc"
