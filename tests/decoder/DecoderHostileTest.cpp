// Hostile input: many damaged copies of valid files (bytes overwritten, cut short, both),
// opened and decoded to their end. Whatever the damage, the decoder must not crash, hang,
// leak or touch memory it does not own (the sanitizer build checks that), every line it
// prints must be one of its own, and every appended frame must have channelCount floats.
// The damage comes from a fixed seed, so every run meets the same files.

#include "AudioDecoder.h"
#include "DecoderTestSupport.h"
#include "MediaFixtures.h"
#include "StdoutCapture.h"
#include "TestEnvironment.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

extern "C" {
#include <libavutil/log.h>
}

#include <random>

namespace {

const char *const openLines[] = {
    "player: couldn't open file ",
    "player: couldn't open avstream ",
    "player: couldn't find stream information for ",
    "player: couldn't find audio stream in ",
    "player: couldn't find audio codec for ",
    "player: codec stream parameters not found for ",
    "player: couldn't open codec for ",
    "player: unable to create software converter for ",
};

bool isOpenLine(const QByteArray &printed, const QString &path)
{
    for (const char *start : openLines)
        if (printed == QByteArray(start) + path.toUtf8() + '\n')
            return true;
    return false;
}

} // namespace

class DecoderHostileTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QStringList sources;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        av_log_set_level(AV_LOG_QUIET);
        const auto tone = [this](const char *name, int channels, int rate, const QStringList &codec) {
            const QString path = fixtures::toneFile(dir.filePath(QString::fromLatin1(name)), channels, rate, rate / 2, codec);
            QVERIFY2(!path.isEmpty(), name);
            sources << path;
        };
        const auto codec = [](const char *name) { return QStringList{QStringLiteral("-c:a"), QString::fromLatin1(name)}; };
        tone("pcm.wav", 2, 44100, codec("pcm_s16le"));
        tone("pcm24.wav", 6, 48000, codec("pcm_s24le"));
        tone("lossless.flac", 2, 44100, codec("flac"));
        tone("lossless.mka", 3, 48000, codec("flac"));
        tone("lossy.mp3", 2, 44100, codec("libmp3lame"));
        tone("lossy.ogg", 1, 48000, codec("libvorbis"));
        tone("lossy.opus", 2, 48000, codec("libopus"));
        tone("lossy.m4a", 2, 44100, codec("aac"));
        tone("lossy.wma", 2, 44100, codec("wmav2"));
        tone("lossy.ac3", 6, 48000, codec("ac3"));
        tone("adpcm.wav", 1, 22050, codec("adpcm_ima_wav"));
        const QString film = fixtures::videoWithAudio(dir.filePath(QStringLiteral("film.mkv")), 2, 48000, 24000);
        QVERIFY(!film.isEmpty());
        sources << film;
    }

    void damagedFiles()
    {
        // NORVANE_HOSTILE_COPIES and NORVANE_HOSTILE_SEED widen a run by hand.
        const int copies = qEnvironmentVariableIsSet("NORVANE_HOSTILE_COPIES")
                               ? qEnvironmentVariableIntValue("NORVANE_HOSTILE_COPIES")
                               : 100;
        std::mt19937 random(qEnvironmentVariableIsSet("NORVANE_HOSTILE_SEED")
                                ? quint32(qEnvironmentVariableIntValue("NORVANE_HOSTILE_SEED"))
                                : 20240611u);
        int opened = 0;
        int decodedFrames = 0;
        for (const QString &source : sources) {
            const QByteArray original = fixtures::readBytes(source);
            QVERIFY(original.size() > 1000);
            for (int copy = 0; copy < copies; ++copy) {
                QByteArray damaged = original;
                const int kind = int(random() % 3);
                if (kind != 1) {
                    // Overwrite a few bytes, mostly away from the very start so that the
                    // container is still recognised and the damage reaches the decoder.
                    const int writes = 1 + int(random() % 24);
                    for (int i = 0; i < writes; ++i) {
                        const int at = random() % 8 == 0 ? int(random() % 64) : int(random() % uint32_t(damaged.size()));
                        damaged[at] = char(random() & 0xff);
                    }
                }
                if (kind != 0)
                    damaged.truncate(1 + int(random() % uint32_t(damaged.size() - 1)));
                const QString path = dir.filePath(QStringLiteral("damaged-%1-%2.%3")
                                                      .arg(QFileInfo(source).completeBaseName())
                                                      .arg(copy)
                                                      .arg(QFileInfo(source).suffix()));
                QVERIFY(!fixtures::writeBytes(path, damaged).isEmpty());

                QByteArray printed;
                const auto decoder = decodertest::openDecoder(path, &printed);
                if (!decoder->isValid()) {
                    QVERIFY2(printed.isEmpty() || isOpenLine(printed, path), printed.constData());
                    continue;
                }
                QCOMPARE(printed, QByteArray());
                ++opened;
                const int channels = decoder->channelCount;
                QVERIFY(channels >= 1);

                // Decode to the end, calling again after false as the export does.
                std::vector<float> out;
                StdoutCapture capture;
                int falseInARow = 0;
                bool framesOk = true;
                for (int call = 0; call < 200000 && falseInARow < 3; ++call) {
                    const size_t before = out.size();
                    const bool result = decoder->decodeNext(out);
                    if ((out.size() - before) % size_t(channels) != 0)
                        framesOk = false;
                    falseInARow = result ? 0 : falseInARow + 1;
                }
                const QByteArray decodeOutput = capture.finish();
                QVERIFY2(falseInARow >= 3, qPrintable(path));
                QVERIFY2(framesOk, qPrintable(path));
                const QByteArray line = QByteArray("player: invalid frame found in ") + path.toUtf8() + '\n';
                QCOMPARE(decodertest::countLines(decodeOutput, line) * line.size(), decodeOutput.size());
                decodedFrames += int(out.size() / size_t(channels));
                QFile::remove(path);
            }
        }
        // The damage was not so heavy that nothing got through to the decoders.
        QVERIFY2(opened > sources.size() * copies / 3, qPrintable(QString::number(opened)));
        QVERIFY(decodedFrames > 0);
    }

    void tagClaimingGigabytesTakesNoMemory()
    {
        // A WAV file that plays, followed by an INFO list whose one tag claims 1.75 GiB and
        // holds a byte. FFmpeg would allocate the claimed size and fill it with zeros before it
        // found the file short, and keep it as the tag's value while the decoder is open: a
        // file of a few kilobytes must still decode, in the memory that any other takes.
        const qint64 frames = 48000;
        const QString path = fixtures::toneFile(dir.filePath(QStringLiteral("claims-gigabytes.wav")), 1, 48000, frames,
                                                {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")});
        QVERIFY(!path.isEmpty());
        const quint32 claimed = 0x70000000u;
        const QByteArray list = QByteArray("LIST") + fixtures::littleEndian(0xfffffff0u, 4) + "INFO" + "ISFT"
            + fixtures::littleEndian(claimed, 4) + "x";
        QVERIFY(!fixtures::writeBytes(path, fixtures::readBytes(path) + list).isEmpty());

        const decodertest::Probe result = decodertest::probe(QStringLiteral(NORVANE_PEAK_PROBE), path);
        QVERIFY(result.ok);
        QCOMPARE(result.frames, frames);
        const qint64 limitKib = 512 * 1024;
        qInfo("peak resident memory: %lld KiB", result.peakKib);
        QVERIFY2(result.peakKib < limitKib, qPrintable(QStringLiteral("%1 KiB").arg(result.peakKib)));
    }
};

NORVANE_TEST_MAIN(DecoderHostileTest)
#include "DecoderHostileTest.moc"
