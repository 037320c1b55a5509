// decodeNext: Exact samples and frame counts, resampling without loss at either
// end, the decoder drain, the conversion bound, truncated and broken files, packets of other
// streams, and decoders that change their output mid-stream.

#include "AudioDecoder.h"
#include "DecoderTestSupport.h"
#include "MediaFixtures.h"
#include "StdoutCapture.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using decodertest::decodeAll;
using decodertest::openDecoder;
using decodertest::Run;

namespace {

constexpr double pi = 3.14159265358979323846;

// The samples of a WAV file as the decoder must deliver them: integers divided by 2^(bits-1),
// floats unchanged.
std::vector<float> expectedFromWav(const fixtures::WavData &wav)
{
    std::vector<float> samples;
    const auto *bytes = reinterpret_cast<const uint8_t *>(wav.data.constData());
    const int size = wav.data.size();
    if (wav.formatTag == 3 || (wav.formatTag == 0xfffe && wav.bitsPerSample == 32)) {
        samples.resize(size_t(size) / 4);
        std::memcpy(samples.data(), bytes, samples.size() * 4);
    } else if (wav.bitsPerSample == 24) {
        for (int at = 0; at + 3 <= size; at += 3) {
            int32_t value = int32_t(bytes[at]) | (int32_t(bytes[at + 1]) << 8) | (int32_t(bytes[at + 2]) << 16);
            if (value & 0x800000)
                value -= 0x1000000;
            samples.push_back(float(value) / 8388608.0f);
        }
    } else if (wav.bitsPerSample == 16) {
        for (int at = 0; at + 2 <= size; at += 2)
            samples.push_back(float(int16_t(uint16_t(bytes[at]) | (uint16_t(bytes[at + 1]) << 8))) / 32768.0f);
    }
    return samples;
}

// The index of the first float that differs bit for bit, or -1.
qint64 firstDifference(const std::vector<float> &a, const std::vector<float> &b, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return qint64(i);
    return -1;
}

double maxDifference(const std::vector<float> &a, const QVector<float> &b, size_t count)
{
    double worst = 0.0;
    for (size_t i = 0; i < count; ++i)
        worst = std::max(worst, std::fabs(double(a[i]) - double(b[int(i)])));
    return worst;
}

QString describe(qint64 index, const std::vector<float> &got, const std::vector<float> &want)
{
    if (index < 0)
        return QStringLiteral("equal");
    return QStringLiteral("float %1 differs: %2 instead of %3")
        .arg(index)
        .arg(double(got[size_t(index)]), 0, 'g', 9)
        .arg(double(want[size_t(index)]), 0, 'g', 9);
}

QByteArray invalidFrameLine(const QString &path)
{
    return QByteArray("player: invalid frame found in ") + path.toUtf8() + '\n';
}

} // namespace

class DecoderDecodeTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString file(const QString &name) const { return dir.filePath(name); }

    // After the first false, further calls are allowed: they return false and append nothing.
    static void expectStaysEnded(AudioDecoder &decoder, std::vector<float> &out)
    {
        const size_t before = out.size();
        StdoutCapture capture;
        const bool second = decoder.decodeNext(out);
        const bool third = decoder.decodeNext(out);
        const QByteArray printed = capture.finish();
        QVERIFY(!second);
        QVERIFY(!third);
        QCOMPARE(out.size(), before);
        QCOMPARE(printed, QByteArray());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        av_log_set_level(AV_LOG_ERROR);
    }

    void exactPcmAt48k_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("channels");
        QTest::newRow("24-bit mono") << QStringLiteral("pcm_s24le") << 1;
        QTest::newRow("24-bit stereo") << QStringLiteral("pcm_s24le") << 2;
        QTest::newRow("24-bit 6 channels") << QStringLiteral("pcm_s24le") << 6;
        QTest::newRow("16-bit stereo") << QStringLiteral("pcm_s16le") << 2;
        QTest::newRow("32-bit float stereo") << QStringLiteral("pcm_f32le") << 2;
    }

    void exactPcmAt48k()
    {
        // A 48 kHz source is converted without resampling: every sample comes out exactly
        // (a 24-bit value v as v / 8388608), and exactly as many frames as the file holds.
        QFETCH(QString, codec);
        QFETCH(int, channels);
        const qint64 frames = 100003;
        const QString path = fixtures::noiseWav(file(QStringLiteral("exact-%1-%2.wav").arg(codec).arg(channels)),
                                                channels, 48000, frames, codec, channels);
        QVERIFY(!path.isEmpty());
        const fixtures::WavData wav = fixtures::readWav(path);
        QCOMPARE(wav.channels, channels);
        const std::vector<float> expected = expectedFromWav(wav);
        QCOMPARE(expected.size(), size_t(frames * channels));

        QByteArray printed;
        const auto decoder = openDecoder(path, &printed);
        QCOMPARE(printed, QByteArray());
        QVERIFY(decoder->isValid());
        QCOMPARE(decoder->channelCount, channels);

        Run run = decodeAll(*decoder);
        QVERIFY(run.ended);
        QCOMPARE(run.printed, QByteArray());
        QCOMPARE(run.out.size(), expected.size());
        const qint64 difference = firstDifference(run.out, expected, expected.size());
        QVERIFY2(difference < 0, qPrintable(describe(difference, run.out, expected)));
        // No resampling: nothing is held back, so the first call at the end returns false.
        QCOMPARE(run.calls.last().appended, size_t(0));
        expectStaysEnded(*decoder, run.out);
    }

    void resampledFrom44100_data()
    {
        QTest::addColumn<int>("channels");
        QTest::newRow("mono") << 1;
        QTest::newRow("stereo") << 2;
        QTest::newRow("6 channels") << 6;
    }

    void resampledFrom44100()
    {
        // A 44.1 kHz source yields its length times 48000/44100 within one frame, and the
        // tones line up from the first frame to the last: nothing is lost at either end.
        QFETCH(int, channels);
        const qint64 frames = 2 * 44100 + 77;
        const QString path = fixtures::toneWav(file(QStringLiteral("tone44-%1.wav").arg(channels)), channels, 44100,
                                               frames, QStringLiteral("pcm_f32le"));
        QVERIFY(!path.isEmpty());
        const auto decoder = openDecoder(path);
        QVERIFY(decoder->isValid());
        QCOMPARE(decoder->channelCount, channels);
        const Run run = decodeAll(*decoder);
        QVERIFY(run.ended);
        QCOMPARE(run.printed, QByteArray());
        QCOMPARE(run.out.size() % size_t(channels), size_t(0));

        const double expectedFrames = double(frames) * 48000.0 / 44100.0;
        const qint64 gotFrames = qint64(run.out.size()) / channels;
        QVERIFY2(std::fabs(double(gotFrames) - expectedFrames) <= 1.0,
                 qPrintable(QStringLiteral("%1 frames, expected %2").arg(gotFrames).arg(expectedFrames)));

        // Channel n is 0.5 sin(2 pi 220 (n + 1) t). Away from the ends the resampled tone
        // matches it closely; a shift of one frame would be off by up to 0.5 * 2 pi * 220 *
        // (n + 1) / 48000, about 0.014 per 220 Hz.
        const auto worstError = [&](qint64 from, qint64 to) {
            double worst = 0.0;
            for (qint64 k = from; k < to; ++k)
                for (int ch = 0; ch < channels; ++ch) {
                    const double want = 0.5 * std::sin(2.0 * pi * 220.0 * (ch + 1) * double(k) / 48000.0);
                    worst = std::max(worst, std::fabs(double(run.out[size_t(k * channels + ch)]) - want));
                }
            return worst;
        };
        const double inner = worstError(64, gotFrames - 64);
        QVERIFY2(inner < 2e-3, qPrintable(QString::number(inner)));
        // At the very ends the filter sees silence outside the file, so it is looser there,
        // but still far below what a missing frame would cost.
        const double head = worstError(0, 64);
        const double tail = worstError(gotFrames - 64, gotFrames);
        QVERIFY2(head < 5e-3, qPrintable(QString::number(head)));
        QVERIFY2(tail < 0.1, qPrintable(QString::number(tail)));
        const double tailInner = worstError(gotFrames - 64, gotFrames - 16);
        QVERIFY2(tailInner < 5e-3, qPrintable(QString::number(tailInner)));

        // The converter's delay comes out at the end: at least one call there returns true
        // with frames, the last one false.
        QVERIFY(run.calls.size() >= 2);
        QVERIFY(!run.calls.last().result);

        // The command-line tool, resampling the same way, delivers as many frames.
        const QVector<float> cli = fixtures::cliDecode(path, 48000);
        QVERIFY(!cli.isEmpty());
        QVERIFY2(std::abs(qint64(cli.size()) / channels - gotFrames) <= 1,
                 qPrintable(QStringLiteral("%1 frames against the CLI's %2").arg(gotFrames).arg(cli.size() / channels)));
        const size_t common = std::min(run.out.size(), size_t(cli.size()));
        const double againstCli = maxDifference(run.out, cli, common);
        QVERIFY2(againstCli < 1e-3, qPrintable(QString::number(againstCli)));
    }

    void framesAlreadyInOutStay()
    {
        const QString path = fixtures::toneWav(file(QStringLiteral("keep.wav")), 2, 44100, 20000);
        QVERIFY(!path.isEmpty());
        const auto reference = openDecoder(path);
        const Run alone = decodeAll(*reference);
        QVERIFY(alone.ended);

        const auto decoder = openDecoder(path);
        const std::vector<float> before{7.0f, -7.0f, 0.125f, 3.0f};
        Run run = decodeAll(*decoder, before);
        QVERIFY(run.ended);
        QCOMPARE(run.out.size(), before.size() + alone.out.size());
        QVERIFY(std::equal(before.begin(), before.end(), run.out.begin()));
        QVERIFY(std::equal(alone.out.begin(), alone.out.end(), run.out.begin() + long(before.size())));
        // A false result never removes anything.
        expectStaysEnded(*decoder, run.out);
        QVERIFY(std::equal(before.begin(), before.end(), run.out.begin()));
    }

    void sameAsTheCommandLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QStringList>("codec");
        QTest::addColumn<bool>("heldBack");
        const auto codec = [](const char *name) { return QStringList{QStringLiteral("-c:a"), QString::fromLatin1(name)}; };
        // WMA holds its last block (2048 frames) back until it is drained: without the drain it was lost.
        QTest::newRow("WMA (held back at the end)") << QStringLiteral("drain.wma") << 2 << codec("wmav2") << true;
        QTest::newRow("WMA mono") << QStringLiteral("drain-mono.wma") << 1 << codec("wmav2") << true;
        QTest::newRow("MP3") << QStringLiteral("lossy.mp3") << 2 << codec("libmp3lame") << false;
        QTest::newRow("Vorbis") << QStringLiteral("lossy.ogg") << 2 << codec("libvorbis") << false;
        QTest::newRow("Opus") << QStringLiteral("lossy.opus") << 2 << codec("libopus") << false;
        QTest::newRow("AAC") << QStringLiteral("lossy.m4a") << 2 << codec("aac") << false;
        QTest::newRow("AC-3") << QStringLiteral("lossy.ac3") << 2 << codec("ac3") << false;
        QTest::newRow("FLAC 6 channels") << QStringLiteral("six.flac") << 6 << codec("flac") << false;
    }

    void sameAsTheCommandLine()
    {
        // At 48 kHz nothing is resampled: the decoder delivers exactly the frames and samples
        // that the ffmpeg tool decodes, the decoder's held-back end included.
        QFETCH(QString, name);
        QFETCH(int, channels);
        QFETCH(QStringList, codec);
        QFETCH(bool, heldBack);
        const QString path = fixtures::toneFile(file(name), channels, 48000, 48000 + 333, codec);
        QVERIFY(!path.isEmpty());
        const auto decoder = openDecoder(path);
        QVERIFY(decoder->isValid());
        QCOMPARE(decoder->channelCount, channels);
        const Run run = decodeAll(*decoder);
        QVERIFY(run.ended);
        QCOMPARE(run.printed, QByteArray());

        const QVector<float> cli = fixtures::cliDecode(path);
        QVERIFY(!cli.isEmpty());
        QCOMPARE(qint64(run.out.size()) / channels, qint64(cli.size()) / channels);
        const double difference = maxDifference(run.out, cli, run.out.size());
        QVERIFY2(difference <= 1e-6, qPrintable(QString::number(difference)));
        if (heldBack) {
            // What the drain delivered, the last 2048 frames, carries the tone, not silence.
            double tailEnergy = 0.0;
            for (size_t i = run.out.size() - size_t(2048 * channels); i < run.out.size() - size_t(1024 * channels); ++i)
                tailEnergy += double(run.out[i]) * double(run.out[i]);
            QVERIFY2(tailEnergy > 10.0, qPrintable(QString::number(tailEnergy)));
        }
    }

    void packetsOfOtherStreams()
    {
        // Video packets are released undecoded: their calls return true with nothing.
        const qint64 frames = 48000 + 100;
        const QString path = fixtures::videoWithAudio(file(QStringLiteral("film.mkv")), 2, 48000, frames);
        QVERIFY(!path.isEmpty());
        const auto decoder = openDecoder(path);
        QVERIFY(decoder->isValid());
        const Run run = decodeAll(*decoder);
        QVERIFY(run.ended);
        QCOMPARE(run.printed, QByteArray());
        const auto quiet = std::count_if(run.calls.begin(), run.calls.end(),
                                         [](const decodertest::Call &call) { return call.result && call.appended == 0; });
        QVERIFY2(quiet >= 20, qPrintable(QString::number(quiet))); // 25 video frames
        QCOMPARE(qint64(run.out.size()), frames * 2);
        const QVector<float> cli = fixtures::cliDecode(path);
        QCOMPARE(size_t(cli.size()), run.out.size());
        QCOMPARE(maxDifference(run.out, cli, run.out.size()), 0.0);
    }

    void truncatedWav()
    {
        // Cut inside a frame: every whole frame before the cut comes out, exactly.
        const QString whole = fixtures::toneWav(file(QStringLiteral("uncut.wav")), 2, 48000, 48000);
        QVERIFY(!whole.isEmpty());
        const fixtures::WavData full = fixtures::readWav(whole);
        QVERIFY(full.dataOffset > 0);
        const qint64 keptFrames = 20000;
        const QString path = fixtures::truncatedCopy(whole, file(QStringLiteral("cut.wav")),
                                                     full.dataOffset + keptFrames * 4 + 3);
        QVERIFY(!path.isEmpty());
        const auto decoder = openDecoder(path);
        QVERIFY(decoder->isValid());
        const Run run = decodeAll(*decoder);
        QVERIFY(run.ended);
        QVERIFY(decodertest::countLines(run.printed, invalidFrameLine(path)) <= 1);
        const std::vector<float> expected = expectedFromWav(full);
        QCOMPARE(qint64(run.out.size()), keptFrames * 2);
        const qint64 difference = firstDifference(run.out, expected, run.out.size());
        QVERIFY2(difference < 0, qPrintable(describe(difference, run.out, expected)));
    }

    void truncatedFlac()
    {
        // A FLAC file cut at 60 %: what comes out is exactly the start of the whole file's
        // samples, with at least every frame whose packet lies wholly before the cut.
        const qint64 frames = 96000;
        const QString whole = fixtures::toneFile(file(QStringLiteral("uncut.flac")), 2, 48000, frames,
                                                 {QStringLiteral("-c:a"), QStringLiteral("flac"),
                                                  QStringLiteral("-frame_size"), QStringLiteral("4096")});
        QVERIFY(!whole.isEmpty());
        const auto reference = openDecoder(whole);
        const Run all = decodeAll(*reference);
        QCOMPARE(qint64(all.out.size()), frames * 2);

        const qint64 cut = QFileInfo(whole).size() * 6 / 10;
        const QString path = fixtures::truncatedCopy(whole, file(QStringLiteral("cut.flac")), cut);
        QVERIFY(!path.isEmpty());
        qint64 wholePackets = 0;
        for (const fixtures::PacketInfo &packet : fixtures::audioPackets(whole))
            if (packet.pos >= 0 && packet.pos + packet.size <= cut)
                wholePackets += packet.samples;
        QVERIFY(wholePackets > 0);

        const auto decoder = openDecoder(path);
        QVERIFY(decoder->isValid());
        const Run run = decodeAll(*decoder);
        QVERIFY(run.ended);
        QVERIFY(decodertest::countLines(run.printed, invalidFrameLine(path)) <= 1);
        QVERIFY2(qint64(run.out.size()) >= wholePackets * 2,
                 qPrintable(QStringLiteral("%1 frames, %2 expected").arg(run.out.size() / 2).arg(wholePackets)));
        QVERIFY(run.out.size() < all.out.size());
        const qint64 difference = firstDifference(run.out, all.out, run.out.size());
        QVERIFY2(difference < 0, qPrintable(describe(difference, run.out, all.out)));
    }

    void brokenLastPacket_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("outsideAscii");
        QTest::newRow("48000 Hz: the converter holds nothing") << 48000 << false;
        QTest::newRow("44100 Hz: the converter's tail follows") << 44100 << false;
        QTest::newRow("path outside ASCII") << 48000 << true;
    }

    void brokenLastPacket()
    {
        QFETCH(int, rate);
        QFETCH(bool, outsideAscii);
        QString folder = dir.path();
        if (outsideAscii) {
            folder = file(QStringLiteral("Bänder – 音"));
            if (QFile::encodeName(folder) != folder.toUtf8())
                QSKIP("the file-name encoding of this environment is not UTF-8");
            QVERIFY(QDir().mkpath(folder));
        }
        const qint64 frames = 4096 * 10 + 1000;
        qint64 lost = 0;
        const QString path = fixtures::flacWithBrokenLastPacket(
            folder + QStringLiteral("/broken_end_%1_ø.mka").arg(rate), 2, rate, frames, 4096, &lost);
        QVERIFY(!path.isEmpty());
        QCOMPARE(lost, qint64(1000));

        const auto decoder = openDecoder(path);
        QVERIFY(decoder->isValid());
        const Run run = decodeAll(*decoder, {}, true);
        QVERIFY(run.ended);
        const QByteArray line = invalidFrameLine(path);
        QCOMPARE(decodertest::countLines(run.printed, line), 1);
        QCOMPARE(run.printed, line);

        // The call that met the broken packet printed the line and returned true.
        int lineCall = -1;
        for (int i = 0; i < run.calls.size(); ++i)
            if (!run.calls[i].printed.isEmpty())
                lineCall = i;
        QVERIFY(lineCall >= 0);
        QCOMPARE(run.calls[lineCall].printed, line);
        QVERIFY(run.calls[lineCall].result);
        QCOMPARE(run.calls[lineCall].appended, size_t(0));
        const QVector<decodertest::Call> after = run.calls.mid(lineCall + 1);
        if (rate == 48000) {
            // Nothing is held back: the next call reaches the end and returns false.
            QCOMPARE(after.size(), 1);
            QVERIFY(!after[0].result);
            QCOMPARE(qint64(run.out.size()), (frames - lost) * 2);
        } else {
            // The next call reaches the end and appends the converter's tail; then false.
            QCOMPARE(after.size(), 2);
            QVERIFY(after[0].result);
            QVERIFY(after[0].appended > 0);
            QVERIFY(!after[1].result);
            QCOMPARE(after[1].appended, size_t(0));
            const double expected = double(frames - lost) * 48000.0 / rate;
            QVERIFY(std::fabs(double(run.out.size() / 2) - expected) <= 1.0);
        }
        // The command-line tool drops the same packet.
        const QVector<float> cli = fixtures::cliDecode(path, 48000);
        QVERIFY(std::abs(qint64(cli.size()) - qint64(run.out.size())) <= 2);
    }

    void conversionBound_data()
    {
        QTest::addColumn<int>("channels");
        QTest::newRow("stereo: 65536 frames a conversion") << 2;
        QTest::newRow("6 channels: 21845 frames a conversion") << 6;
        QTest::newRow("mono: 131072 frames a conversion") << 1;
    }

    void conversionBound()
    {
        // FLAC blocks (in Matroska: FFmpeg's raw FLAC parser gives up on the largest frames)
        // of 65535 samples at 44100 Hz become about 71330 frames at 48000 Hz, more
        // than one conversion may write for 2 or more channels: the rest stays in the
        // converter and comes out first on the next call; nothing is lost or written beyond
        // the buffer (the sanitizer build checks that).
        QFETCH(int, channels);
        const qint64 frames = 3 * 65535 + 1234;
        const QString path = fixtures::toneFile(file(QStringLiteral("blocks-%1.mka").arg(channels)), channels, 44100,
                                                frames,
                                                {QStringLiteral("-c:a"), QStringLiteral("flac"),
                                                 QStringLiteral("-frame_size"), QStringLiteral("65535")});
        QVERIFY(!path.isEmpty());
        const auto decoder = openDecoder(path);
        QVERIFY(decoder->isValid());
        const Run run = decodeAll(*decoder);
        QVERIFY(run.ended);
        const size_t bound = size_t(AudioDecoder::sampleBufferFloats / channels);
        size_t largest = 0;
        for (const decodertest::Call &call : run.calls) {
            QCOMPARE(call.appended % size_t(channels), size_t(0));
            largest = std::max(largest, call.appended / size_t(channels));
        }
        if (channels > 1)
            QCOMPARE(largest, bound); // the bound was reached
        QVERIFY(largest <= bound);
        const double expected = double(frames) * 48000.0 / 44100.0;
        QVERIFY2(std::fabs(double(run.out.size() / size_t(channels)) - expected) <= 1.0,
                 qPrintable(QStringLiteral("%1 frames, expected %2").arg(run.out.size() / size_t(channels)).arg(expected)));
        const QVector<float> cli = fixtures::cliDecode(path, 48000);
        const size_t common = std::min(run.out.size(), size_t(cli.size()));
        QVERIFY(maxDifference(run.out, cli, common) < 1e-3);
    }

    void outputChangesMidStream_data()
    {
        QTest::addColumn<QList<int>>("channels");
        QTest::addColumn<QList<int>>("rates");
        QTest::newRow("stereo 44.1k, mono 48k, stereo 48k") << QList<int>{2, 1, 2} << QList<int>{44100, 48000, 48000};
        QTest::newRow("mono 48k, stereo 44.1k, mono 32k") << QList<int>{1, 2, 1} << QList<int>{48000, 44100, 32000};
    }

    void outputChangesMidStream()
    {
        // MP3 streams joined byte for byte: the decoder follows every frame header, so the
        // channel count and the rate change mid-stream. Frames with fewer or more channels
        // than the converter was set up for are converted by a rebuilt converter with the
        // same output; every appended frame has channelCount floats.
        QFETCH(QList<int>, channels);
        QFETCH(QList<int>, rates);
        QStringList parts;
        double expectedFrames = 0.0;
        const qint64 seconds = 1;
        for (int i = 0; i < channels.size(); ++i) {
            const QString part = fixtures::toneFile(
                file(QStringLiteral("part-%1-%2-%3.mp3").arg(i).arg(channels[i]).arg(rates[i])), channels[i], rates[i],
                rates[i] * seconds,
                {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-id3v2_version"),
                 QStringLiteral("0"), QStringLiteral("-write_xing"), QStringLiteral("0")});
            QVERIFY(!part.isEmpty());
            parts << part;
            expectedFrames += 48000.0 * seconds;
        }
        const QString path = fixtures::concatenated(parts, file(QStringLiteral("joined-%1.mp3").arg(channels[0])));
        QVERIFY(!path.isEmpty());
        const auto decoder = openDecoder(path);
        QVERIFY(decoder->isValid());
        QCOMPARE(decoder->channelCount, channels[0]);
        const int count = decoder->channelCount;
        const Run run = decodeAll(*decoder);
        QVERIFY(run.ended);
        for (const decodertest::Call &call : run.calls)
            QCOMPARE(call.appended % size_t(count), size_t(0));
        const double gotFrames = double(run.out.size() / size_t(count));
        // Each part brings its encoder delay and padding (no gapless header): a few thousand
        // frames in all.
        QVERIFY2(gotFrames >= expectedFrames && gotFrames <= expectedFrames + 3 * 3000,
                 qPrintable(QStringLiteral("%1 frames, about %2 expected").arg(gotFrames).arg(expectedFrames)));

        // The middle of the second part: a stereo output of a mono part has equal channels;
        // either way the tone is there.
        const size_t middle = size_t(48000 * seconds + 24000 * seconds) * size_t(count);
        double energy = 0.0;
        for (size_t i = middle; i < middle + size_t(4800 * count); i += size_t(count)) {
            energy += double(run.out[i]) * double(run.out[i]);
            if (count == 2 && channels[1] == 1)
                QCOMPARE(run.out[i], run.out[i + 1]);
        }
        QVERIFY(energy > 1.0);
    }
};

NORVANE_TEST_MAIN(DecoderDecodeTest)
#include "DecoderDecodeTest.moc"
