/*
 * Makes and inspects test media. Most makers build an ffmpeg command line from lavfi sources
 * (aevalsrc tones, anoisesrc noise, testsrc pictures), run it through runFfmpeg, and return the
 * output path, or an empty string on failure. The byte helpers read a whole file with readBytes,
 * change it in memory (truncate, overwrite, insert, join) and write the result with writeBytes.
 * audioPackets parses ffprobe output and readWav walks RIFF chunks. flacWithBrokenLastPacket
 * chains toneFile, audioPackets and a byte patch, and deletes its intermediate file.
 */
#include "MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <random>

namespace fixtures {
namespace {

// Channel ch gets a sine of 220*(ch+1) Hz at half amplitude, and aevalsrc takes one expression per
// channel separated by '|'. For 2 channels this gives 0.5*sin(2*PI*220*t)|0.5*sin(2*PI*440*t).
QString channelExpressions(int channels)
{
    QStringList expressions;
    for (int ch = 0; ch < channels; ++ch)
        expressions << QStringLiteral("0.5*sin(2*PI*%1*t)").arg(220 * (ch + 1));
    return expressions.join(QLatin1Char('|'));
}

// An aevalsrc source of the tones, a second longer than needed; atrim cuts it exactly.
QStringList toneInput(int rate, qint64 frames, const QString &expressions)
{
    // The duration is written with six decimals, so 48000 frames at 48000 Hz give d=2.000000.
    const QString source = QStringLiteral("aevalsrc=exprs=%1:s=%2:d=%3")
                               .arg(expressions)
                               .arg(rate)
                               .arg(double(frames) / rate + 1.0, 0, 'f', 6);
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source, QStringLiteral("-af"),
            QStringLiteral("atrim=end_sample=%1").arg(frames)};
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as a failure, just like a failed open.
    return file.write(bytes) == bytes.size();
}

quint32 le32(const QByteArray &bytes, qint64 at)
{
    quint32 value = 0;
    // Reads byte at+3 first and shifts it upward, so byte at ends in the low 8 bits. For example,
    // 10 00 00 00 gives 16. at+3 must lie inside bytes.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(bytes.at(static_cast<int>(at) + i));
    return value;
}

quint16 le16(const QByteArray &bytes, qint64 at)
{
    return static_cast<quint16>(static_cast<quint8>(bytes.at(static_cast<int>(at)))
                                | (static_cast<quint8>(bytes.at(static_cast<int>(at) + 1)) << 8));
}

} // namespace

bool runFfmpeg(const QStringList &arguments)
{
    QProcess process;
    // Forwarding ffmpeg's error channel puts its messages into the test's own stderr, so a failed
    // run explains itself in the log.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -y overwrites an existing output without asking, -nostdin keeps ffmpeg from reading the
    // terminal, and -loglevel error leaves only errors.
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                              QStringLiteral("-nostdin"), QStringLiteral("-y")}
                      + arguments);
    // A run longer than two minutes counts as a failure.
    if (!process.waitForFinished(120000))
        return false;
    // A crash gives CrashExit, which is why the exit code alone is not trusted.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString toneWav(const QString &path, int channels, int rate, qint64 frames, const QString &codec)
{
    // Builds the same input that toneInput builds, then stores it with the codec chosen by -c:a.
    // The suffix of path decides the container.
    const QString source = QStringLiteral("aevalsrc=exprs=%1:s=%2:d=%3")
                               .arg(channelExpressions(channels))
                               .arg(rate)
                               .arg(double(frames) / rate + 1.0, 0, 'f', 6);
    const bool ok = runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
                               QStringLiteral("-af"), QStringLiteral("atrim=end_sample=%1").arg(frames),
                               QStringLiteral("-c:a"), codec, path});
    return ok ? path : QString();
}

QString toneFile(const QString &path, int channels, int rate, qint64 frames, const QStringList &outputArguments)
{
    // The output arguments sit between the input and the path, so ffmpeg applies them to the
    // output file.
    const bool ok = runFfmpeg(toneInput(rate, frames, channelExpressions(channels)) + outputArguments
                              + QStringList{path});
    return ok ? path : QString();
}

QString noiseWav(const QString &path, int channels, int rate, qint64 frames, const QString &codec, int seed)
{
    // One seeded noise source per channel, merged into one stream.
    QStringList arguments;
    QString inputs;
    // Channel ch is seeded with seed*1000+ch. Seed 1 gives 1000, 1001 and so on, so the channels
    // differ from each other and from other seeds while there are fewer than 1000 channels.
    for (int ch = 0; ch < channels; ++ch) {
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("anoisesrc=amplitude=1:color=white:seed=%1:sample_rate=%2:duration=%3")
                         .arg(seed * 1000 + ch)
                         .arg(rate)
                         .arg(double(frames) / rate + 1.0, 0, 'f', 6);
        // The labels [0:a][1:a]... name each noise input for the filter graph.
        inputs += QStringLiteral("[%1:a]").arg(ch);
    }
    const QString trim = QStringLiteral("atrim=end_sample=%1").arg(frames);
    // With 2 channels the graph is [0:a][1:a]amerge=inputs=2,atrim=end_sample=N. One channel needs
    // no merge, only the trim.
    const QString graph = channels > 1 ? inputs + QStringLiteral("amerge=inputs=%1,").arg(channels) + trim : inputs + trim;
    arguments << QStringLiteral("-filter_complex") << graph << QStringLiteral("-c:a") << codec << path;
    return runFfmpeg(arguments) ? path : QString();
}

QString taggedTone(const QString &path, const Tags &tags, const QStringList &codecArguments)
{
    QStringList arguments = codecArguments;
    for (const auto &tag : tags)
        arguments << QStringLiteral("-metadata") << tag.first + QLatin1Char('=') + tag.second;
    // One channel of 48000 frames at 48000 Hz makes exactly one second.
    return toneFile(path, 1, 48000, 48000, arguments);
}

QString videoWithoutAudio(const QString &path)
{
    // Ten 64x48 frames make the second of video, and -an keeps any audio stream out.
    const bool ok = runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc=size=64x48:rate=10:duration=1"), QStringLiteral("-an"),
                               QStringLiteral("-c:v"), QStringLiteral("mpeg4"), path});
    return ok ? path : QString();
}

QString imageFile(const QString &path)
{
    const bool ok = runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc=size=64x48:rate=1"), QStringLiteral("-frames:v"),
                               QStringLiteral("1"), path});
    return ok ? path : QString();
}

QString videoWithAudio(const QString &path, int channels, int rate, qint64 frames)
{
    // The video lasts frames/rate + 0.5 seconds, so 96000 frames at 48000 Hz give 2.500. The maps
    // keep only the video of input 0 and the tone of input 1.
    const bool ok = runFfmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("testsrc=size=64x48:rate=25:duration=%1")
                                              .arg(double(frames) / rate + 0.5, 0, 'f', 3)}
                              + toneInput(rate, frames, channelExpressions(channels))
                              + QStringList{QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"),
                                            QStringLiteral("1:a"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
                                            QStringLiteral("-c:a"), QStringLiteral("flac"), path});
    return ok ? path : QString();
}

QString writeBytes(const QString &path, const QByteArray &bytes)
{
    return writeFile(path, bytes) ? path : QString();
}

QByteArray randomBytes(qint64 size, quint32 seed)
{
    std::mt19937 generator(seed);
    // Each byte takes the low 8 bits of one generator output. The same seed therefore always gives
    // the same bytes, and a longer array starts with a shorter one's bytes.
    QByteArray bytes(static_cast<int>(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[static_cast<int>(i)] = static_cast<char>(generator() & 0xff);
    return bytes;
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString truncatedCopy(const QString &source, const QString &path, qint64 keepBytes)
{
    const QByteArray bytes = readBytes(source);
    // An empty or unreadable source, or keepBytes beyond its size, gives an empty string.
    // keepBytes equal to the size makes a full copy.
    if (bytes.isEmpty() || keepBytes > bytes.size())
        return {};
    return writeBytes(path, bytes.left(static_cast<int>(keepBytes)));
}

QString patchedCopy(const QString &source, const QString &path, qint64 offset, const QByteArray &bytes)
{
    QByteArray content = readBytes(source);
    // The patch must lie wholly inside the content: offset 10 with 4 bytes needs at least 14
    // bytes. The file size stays the same.
    if (content.isEmpty() || offset < 0 || offset + bytes.size() > content.size())
        return {};
    content.replace(static_cast<int>(offset), bytes.size(), bytes);
    return writeBytes(path, content);
}

QString insertedCopy(const QString &source, const QString &path, qint64 offset, const QByteArray &bytes)
{
    QByteArray content = readBytes(source);
    // An offset equal to the size appends the bytes at the end.
    if (content.isEmpty() || offset < 0 || offset > content.size())
        return {};
    content.insert(static_cast<int>(offset), bytes);
    return writeBytes(path, content);
}

QString concatenated(const QStringList &sources, const QString &path)
{
    QByteArray content;
    for (const QString &source : sources) {
        const QByteArray part = readBytes(source);
        // A single empty or unreadable part fails the whole join.
        if (part.isEmpty())
            return {};
        content += part;
    }
    return writeBytes(path, content);
}

QByteArray littleEndian(quint64 value, int width)
{
    QByteArray bytes;
    // Lowest byte first: value 0x1234 at width 4 gives 34 12 00 00. A width smaller than the value
    // drops its high bytes.
    for (int i = 0; i < width; ++i)
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xff));
    return bytes;
}

QVector<PacketInfo> audioPackets(const QString &path)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // With compact=p=0 each line holds key=value fields joined by '|' and no section name. The
    // parser below does not depend on the order of the fields.
    process.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("a:0"),
                   QStringLiteral("-show_entries"), QStringLiteral("packet=pos,size,duration_time:stream=sample_rate"),
                   QStringLiteral("-of"), QStringLiteral("compact=p=0"), path});
    // A timeout or a nonzero exit code gives an empty list.
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {};
    QVector<PacketInfo> packets;
    double rate = 0.0;
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        PacketInfo info;
        double seconds = 0.0;
        // Only lines with a pos field count as packets, so the stream line and empty lines are
        // skipped.
        bool isPacket = false;
        for (const QByteArray &field : line.trimmed().split('|')) {
            const int eq = field.indexOf('=');
            if (eq < 0)
                continue;
            const QByteArray key = field.left(eq);
            const QByteArray value = field.mid(eq + 1);
            if (key == "sample_rate")
                rate = value.toDouble();
            else if (key == "pos") {
                info.pos = value.toLongLong();
                isPacket = true;
            } else if (key == "size")
                info.size = value.toInt();
            else if (key == "duration_time")
                seconds = value.toDouble();
        }
        if (isPacket) {
            info.samples = qRound64(seconds * 1000000.0); // microseconds until the rate is known
            packets.append(info);
        }
    }
    // sample_rate may arrive on any line, so the conversion waits until all lines are read. For
    // example, 0.021333 s was kept as 21333 µs, and at 48000 Hz that becomes
    // round(21333*48000/1e6) = 1024 samples. Without a rate every count is 0.
    for (PacketInfo &info : packets)
        info.samples = rate > 0.0 ? qRound64(double(info.samples) * rate / 1000000.0) : 0;
    return packets;
}

QString flacWithBrokenLastPacket(const QString &path, int channels, int rate, qint64 frames, int blockSize,
                                 qint64 *lastPacketSamples)
{
    const QString whole = path + QStringLiteral(".whole.mka");
    if (toneFile(whole, channels, rate, frames,
                 {QStringLiteral("-c:a"), QStringLiteral("flac"), QStringLiteral("-frame_size"),
                  QString::number(blockSize)})
            .isEmpty())
        return {};
    const QVector<PacketInfo> packets = audioPackets(whole);
    QByteArray content = readBytes(whole);
    QFile::remove(whole);
    // At least two packets are required, so an intact packet always comes before the broken one.
    if (packets.size() < 2 || content.isEmpty())
        return {};
    // The packet position is that of its Matroska block; the FLAC frame, with its sync code
    // 0xFFF8, begins a few bytes later.
    const qint64 blockStart = packets.last().pos;
    qint64 sync = -1;
    // Looks at most 32 bytes past the block start for 0xFF followed by 0xF8 or 0xF9. The 0xFE mask
    // ignores the low bit.
    for (qint64 at = blockStart; at + 1 < content.size() && at < blockStart + 32; ++at) {
        if (static_cast<quint8>(content.at(static_cast<int>(at))) == 0xff
            && (static_cast<quint8>(content.at(static_cast<int>(at) + 1)) & 0xfe) == 0xf8) {
            sync = at;
            break;
        }
    }
    if (sync < 0)
        return {};
    // Zeroing the two sync bytes leaves every length and offset in the file unchanged.
    content[static_cast<int>(sync)] = 0;
    content[static_cast<int>(sync) + 1] = 0;
    if (lastPacketSamples)
        *lastPacketSamples = frames - qint64(packets.size() - 1) * blockSize;
    return writeBytes(path, content);
}

QList<qint64> oggPageOffsets(const QString &path)
{
    const QByteArray content = readBytes(path);
    QList<qint64> offsets;
    int at = 0;
    // Every occurrence counts, including an OggS that happens to appear inside packet data.
    // Resuming at at+4 finds matches that do not overlap.
    while ((at = content.indexOf("OggS", at)) >= 0) {
        offsets.append(at);
        at += 4;
    }
    return offsets;
}

WavData readWav(const QString &path)
{
    WavData wav;
    const QByteArray content = readBytes(path);
    // Anything but a RIFF/WAVE header returns the defaults: offsets of -1 and empty data.
    if (content.size() < 12 || !content.startsWith("RIFF") || content.mid(8, 4) != "WAVE")
        return wav;
    qint64 at = 12;
    while (at + 8 <= content.size()) {
        const QByteArray id = content.mid(static_cast<int>(at), 4);
        const quint32 size = le32(content, at + 4);
        const qint64 body = at + 8;
        // A fmt chunk with fewer than 16 bytes left in the file is passed over, and a later fmt
        // chunk overwrites an earlier one.
        if (id == "fmt " && body + 16 <= content.size()) {
            wav.fmtOffset = body;
            wav.formatTag = le16(content, body);
            wav.channels = le16(content, body + 2);
            wav.rate = static_cast<int>(le32(content, body + 4));
            wav.blockAlign = le16(content, body + 12);
            wav.bitsPerSample = le16(content, body + 14);
        } else if (id == "data") {
            wav.dataOffset = body;
            // A data size larger than what remains, as in a truncated file, takes only the
            // remaining bytes. The walk stops here, so chunks after data are never read.
            wav.data = content.mid(static_cast<int>(body), static_cast<int>(qMin<qint64>(size, content.size() - body)));
            break;
        }
        // Each chunk body is padded to an even length. A chunk of size 25 at offset 12 puts the
        // next one at 12+8+25+1 = 46.
        at = body + size + (size & 1);
    }
    return wav;
}

QVector<float> cliDecode(const QString &path, int rate)
{
    // The raw output lives in a temporary folder that is removed with dir when the function
    // returns.
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    const QString raw = dir.filePath(QStringLiteral("decoded.f32"));
    QStringList arguments{QStringLiteral("-i"), path, QStringLiteral("-map"), QStringLiteral("0:a:0")};
    if (rate > 0)
        arguments << QStringLiteral("-ar") << QString::number(rate);
    // f32le writes bare interleaved little-endian floats with no header, so the bytes are copied
    // straight into the vector.
    arguments << QStringLiteral("-f") << QStringLiteral("f32le") << QStringLiteral("-c:a") << QStringLiteral("pcm_f32le")
              << raw;
    if (!runFfmpeg(arguments))
        return {};
    const QByteArray bytes = readBytes(raw);
    // Trailing bytes that do not fill a whole float are dropped.
    QVector<float> samples(bytes.size() / int(sizeof(float)));
    if (!samples.isEmpty())
        std::memcpy(samples.data(), bytes.constData(), size_t(samples.size()) * sizeof(float));
    return samples;
}

} // namespace fixtures
