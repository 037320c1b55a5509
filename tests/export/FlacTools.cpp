/*
 * Reads exported FLAC and media files back through the external flac, metaflac and ffmpeg tools.
 * Each tool goes through the private run helper, which waits for it and hands back its exit code
 * and standard output. fromS24le turns the raw 24-bit little-endian output of flac or ffmpeg into
 * signed 32-bit samples.
 */
#include "FlacTools.h"

#include "MediaFixtures.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>

namespace flactools {
namespace {

// Runs a tool to its end; the exit code, or -1 when it did not start or finish.
int run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    // The wait gives up after 60 seconds. A crashed tool also returns -1, so a crash is never
    // mistaken for a real exit code.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitCode();
}

QVector<qint32> fromS24le(const QByteArray &bytes)
{
    // The division drops one or two trailing bytes that do not make a whole sample.
    QVector<qint32> samples(bytes.size() / 3);
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (int i = 0; i < samples.size(); ++i, in += 3) {
        // The bytes are little-endian, so 01 02 03 gives 0x030201. With FF FF FF, raw is 0xFFFFFF,
        // and shifting left then arithmetically right yields -1.
        const quint32 raw = quint32(in[0]) | quint32(in[1]) << 8 | quint32(in[2]) << 16;
        samples[i] = static_cast<qint32>(raw << 8) >> 8; // sign-extend the 24 bits
    }
    return samples;
}

} // namespace

bool passesTest(const QString &path)
{
    return run(QStringLiteral("flac"), {QStringLiteral("-t"), QStringLiteral("-s"), path}) == 0;
}

StreamInfo streamInfo(const QString &path)
{
    StreamInfo info;
    QByteArray fields;
    // Any failure returns info with read still false. Its fields keep their defaults, such as
    // totalSamples -1.
    if (run(QStringLiteral("metaflac"),
            {QStringLiteral("--show-channels"), QStringLiteral("--show-sample-rate"), QStringLiteral("--show-bps"),
             QStringLiteral("--show-total-samples"), path},
            &fields)
        != 0)
        return info;
    const QList<QByteArray> lines = fields.trimmed().split('\n');
    // metaflac prints one line per --show option in the order asked. Any other count means the
    // output was not understood.
    if (lines.size() != 4)
        return info;
    info.channels = lines[0].toInt();
    info.sampleRate = lines[1].toInt();
    info.bitsPerSample = lines[2].toInt();
    info.totalSamples = lines[3].toLongLong();
    QByteArray tags;
    if (run(QStringLiteral("metaflac"), {QStringLiteral("--export-tags-to=-"), path}, &tags) != 0)
        return info;
    info.tags = QString::fromUtf8(tags);
    // read becomes true only after both metaflac calls succeed. If only the tag export fails, the
    // numeric fields are set but read stays false.
    info.read = true;
    return info;
}

QVector<qint32> decodeFlac(const QString &path)
{
    QByteArray raw;
    if (run(QStringLiteral("flac"),
            {QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("-c"), QStringLiteral("--force-raw-format"),
             QStringLiteral("--endian=little"), QStringLiteral("--sign=signed"), path},
            &raw)
        != 0)
        return {};
    return fromS24le(raw);
}

QVector<QVector<qint32>> decodeChannels(const QString &path, int channels)
{
    QTemporaryFile rawFile;
    if (!rawFile.open())
        return {};
    // The file is closed so that ffmpeg can write to its name. The QTemporaryFile object still
    // removes the file when it goes out of scope.
    rawFile.close();
    if (!fixtures::runFfmpeg({QStringLiteral("-i"), path, QStringLiteral("-f"), QStringLiteral("s24le"),
                              QStringLiteral("-c:a"), QStringLiteral("pcm_s24le"), rawFile.fileName()}))
        return {};
    QFile file(rawFile.fileName());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QVector<qint32> interleaved = fromS24le(file.readAll());
    QVector<QVector<qint32>> result(channels);
    // Samples are interleaved, so with 2 channels index 0 goes to channel 0, index 1 to channel 1,
    // and index 2 back to channel 0.
    for (int i = 0; i < interleaved.size(); ++i)
        result[i % channels].append(interleaved[i]);
    return result;
}

} // namespace flactools
