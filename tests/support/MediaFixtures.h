#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// Test media made at test time with the ffmpeg command-line tool; nothing is taken from
// elsewhere. Every function returns the path it wrote, or an empty string when ffmpeg failed.
namespace fixtures {

// Runs ffmpeg quietly, overwriting outputs, with the given arguments. True on exit code 0.
bool runFfmpeg(const QStringList &arguments);

// A WAV file of `frames` frames at `rate` Hz with `channels` channels, each channel a sine of
// its own frequency, stored in `codec` (pcm_s16le, pcm_s24le, pcm_f32le...).
QString toneWav(const QString &path, int channels, int rate, qint64 frames,
                const QString &codec = QStringLiteral("pcm_s16le"));

// The same tones as toneWav (channel n a sine of 220 * (n + 1) Hz at half scale), encoded with
// the given output arguments (codec, container options, "-metadata" tags...). The container
// follows from the file name's suffix unless the arguments name one with "-f".
QString toneFile(const QString &path, int channels, int rate, qint64 frames, const QStringList &outputArguments);

// White noise at full scale, a different sequence for every channel and seed, stored with
// `codec` in a WAV file: every sample value is likely to occur.
QString noiseWav(const QString &path, int channels, int rate, qint64 frames, const QString &codec, int seed = 1);

// Tags for taggedTone: key and value, written as given (keys keep their letter case where the
// container keeps it).
using Tags = QList<QPair<QString, QString>>;

// A one-second mono tone at 48000 Hz in the container and codec that the arguments give, with
// the tags as container metadata.
QString taggedTone(const QString &path, const Tags &tags, const QStringList &codecArguments);

// A second of test picture, mpeg4 video and no audio stream.
QString videoWithoutAudio(const QString &path);

// One PNG picture.
QString imageFile(const QString &path);

// A second of mpeg4 video and `frames` frames of FLAC audio (the toneWav tones) in Matroska.
QString videoWithAudio(const QString &path, int channels, int rate, qint64 frames);

// Writes exactly these bytes (an empty array makes an empty file).
QString writeBytes(const QString &path, const QByteArray &bytes);

// `size` bytes from a seeded pseudo-random generator: the same bytes for the same seed.
QByteArray randomBytes(qint64 size, quint32 seed);

// The whole content of a file (empty when it cannot be read).
QByteArray readBytes(const QString &path);

// The first `keepBytes` bytes of source.
QString truncatedCopy(const QString &source, const QString &path, qint64 keepBytes);

// source with `bytes` written over its content at `offset`.
QString patchedCopy(const QString &source, const QString &path, qint64 offset, const QByteArray &bytes);

// source with `bytes` inserted at `offset`.
QString insertedCopy(const QString &source, const QString &path, qint64 offset, const QByteArray &bytes);

// The files one after another, byte for byte.
QString concatenated(const QStringList &sources, const QString &path);

// A little-endian integer of `width` bytes, for patching headers.
QByteArray littleEndian(quint64 value, int width);

// What ffprobe reports of the packets of the first audio stream: the byte position of each
// in its file, its size in bytes and its duration in samples.
struct PacketInfo
{
    qint64 pos = -1;
    int size = 0;
    qint64 samples = 0;
};
QVector<PacketInfo> audioPackets(const QString &path);

// A Matroska file with `frames` frames of the toneWav tones as FLAC (block size `blockSize`)
// whose last audio packet is broken: its FLAC frame header lost its sync code, so the decoder
// rejects that packet. `lastPacketSamples` receives the samples that the broken packet held.
QString flacWithBrokenLastPacket(const QString &path, int channels, int rate, qint64 frames, int blockSize,
                                 qint64 *lastPacketSamples = nullptr);

// The byte offsets at which the Ogg pages of a file begin ("OggS" capture patterns).
QList<qint64> oggPageOffsets(const QString &path);

// A WAV file's format fields and its sample data.
struct WavData
{
    int formatTag = 0;
    int channels = 0;
    int rate = 0;
    int bitsPerSample = 0;
    int blockAlign = 0;
    qint64 fmtOffset = -1;  // where the fmt chunk's content begins
    qint64 dataOffset = -1; // where the sample data begins
    QByteArray data;        // the sample data as stored (as far as the file holds it)
};
WavData readWav(const QString &path);

// The file decoded by the ffmpeg command-line tool to interleaved 32-bit float, at its own rate
// or, when `rate` is above 0, resampled to it. Empty when ffmpeg failed.
QVector<float> cliDecode(const QString &path, int rate = 0);

} // namespace fixtures
