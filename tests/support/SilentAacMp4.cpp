#include "SilentAacMp4.h"

#include "MediaFixtures.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QPair>

#include <algorithm>

namespace fixtures {
namespace {

constexpr quint32 sampleRate = 48000;
constexpr quint32 packetFrames = silentAacPacketFrames;
constexpr quint32 movieTimescale = 1000;
constexpr qint64 packetsPerChunk = 1000;

QByteArray bigEndian(quint64 value, int width)
{
    QByteArray bytes;
    for (int i = width - 1; i >= 0; --i)
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xff));
    return bytes;
}

QByteArray be16(quint64 value) { return bigEndian(value, 2); }
QByteArray be32(quint64 value) { return bigEndian(value, 4); }
QByteArray be64(quint64 value) { return bigEndian(value, 8); }

QByteArray box(const char *type, const QByteArray &payload)
{
    return be32(quint64(8 + payload.size())) + QByteArray(type, 4) + payload;
}

QByteArray fullBox(const char *type, int version, quint32 flags, const QByteArray &payload)
{
    return box(type, QByteArray(1, char(version)) + bigEndian(flags, 3) + payload);
}

// The unity matrix of the movie and track headers.
QByteArray unityMatrix()
{
    return be32(0x00010000) + be32(0) + be32(0) + be32(0) + be32(0x00010000) + be32(0) + be32(0) + be32(0)
        + be32(0x40000000);
}

// An MPEG-4 descriptor with a one-byte length (every one here is shorter than 128 bytes).
QByteArray descriptor(int tag, const QByteArray &payload)
{
    return QByteArray(1, char(tag)) + QByteArray(1, char(payload.size())) + payload;
}

struct SilentPacket
{
    QByteArray packet;         // one raw AAC packet
    QByteArray specificConfig; // the AudioSpecificConfig that its ADTS header describes
};

// A second of silence encoded by ffmpeg as ADTS; the packet that occurs most often is the
// encoder's steady-state silent packet (the first one also carries the encoder's name).
SilentPacket encodeSilentPacket(const QString &scratchPath)
{
    SilentPacket result;
    if (!runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("anullsrc=r=%1:cl=mono").arg(sampleRate), QStringLiteral("-t"), QStringLiteral("1"),
                    QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-f"), QStringLiteral("adts"),
                    scratchPath}))
        return result;
    const QByteArray stream = readBytes(scratchPath);
    QFile::remove(scratchPath);

    QHash<QByteArray, int> counts;
    QByteArray header;
    for (int at = 0; at + 7 <= stream.size();) {
        const auto byte = [&](int i) { return static_cast<quint8>(stream.at(at + i)); };
        if (byte(0) != 0xff || (byte(1) & 0xf0) != 0xf0)
            return result;
        const int headerBytes = (byte(1) & 1) ? 7 : 9;
        const int frameBytes = ((byte(3) & 3) << 11) | (byte(4) << 3) | (byte(5) >> 5);
        if (frameBytes <= headerBytes || at + frameBytes > stream.size())
            return result;
        header = stream.mid(at, 7);
        ++counts[stream.mid(at + headerBytes, frameBytes - headerBytes)];
        at += frameBytes;
    }
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            result.packet = it.key();
        }
    }
    if (result.packet.isEmpty())
        return result;

    // ADTS gives the profile (object type - 1), the rate index and the channel configuration.
    const auto h = [&header](int i) { return static_cast<quint32>(static_cast<quint8>(header.at(i))); };
    const quint32 objectType = (h(2) >> 6) + 1;
    const quint32 rateIndex = (h(2) >> 2) & 0xf;
    const quint32 channels = ((h(2) & 1) << 2) | (h(3) >> 6);
    result.specificConfig = be16((objectType << 11) | (rateIndex << 7) | (channels << 3));
    return result;
}

QByteArray movieHeader(quint64 durationMs)
{
    return fullBox("mvhd", 0, 0,
                   be32(0) + be32(0) + be32(movieTimescale) + be32(durationMs) + be32(0x00010000) + be16(0x0100)
                       + QByteArray(10, '\0') + unityMatrix() + QByteArray(24, '\0') + be32(2));
}

QByteArray trackHeader(quint64 durationMs)
{
    return fullBox("tkhd", 0, 3,
                   be32(0) + be32(0) + be32(1) + be32(0) + be32(durationMs) + QByteArray(8, '\0') + be16(0) + be16(0)
                       + be16(0x0100) + be16(0) + unityMatrix() + be32(0) + be32(0));
}

QByteArray sampleEntry(const SilentPacket &silent)
{
    const QByteArray decoderConfig = descriptor(
        0x04, QByteArray(1, char(0x40)) + QByteArray(1, char(0x15)) + bigEndian(0, 3) + be32(0) + be32(0)
                  + descriptor(0x05, silent.specificConfig));
    const QByteArray slConfig = descriptor(0x06, QByteArray(1, char(0x02)));
    const QByteArray esds =
        fullBox("esds", 0, 0, descriptor(0x03, be16(1) + QByteArray(1, '\0') + decoderConfig + slConfig));
    return box("mp4a", QByteArray(6, '\0') + be16(1) + QByteArray(8, '\0') + be16(1) + be16(16) + be16(0) + be16(0)
                           + be32(quint64(sampleRate) << 16) + esds);
}

// The track's media box around the given sample table boxes (after the sample description).
QByteArray media(const SilentPacket &silent, quint64 durationFrames, const QByteArray &tables)
{
    const QByteArray handler =
        fullBox("hdlr", 0, 0, be32(0) + QByteArray("soun") + QByteArray(12, '\0') + QByteArray("SoundHandler", 13));
    const QByteArray dataInformation = box("dinf", fullBox("dref", 0, 0, be32(1) + fullBox("url ", 0, 1, {})));
    const QByteArray sampleTable = box("stbl", fullBox("stsd", 0, 0, be32(1) + sampleEntry(silent)) + tables);
    const QByteArray mediaHeader =
        fullBox("mdhd", 1, 0, be64(0) + be64(0) + be32(sampleRate) + be64(durationFrames) + be16(0x55c4) + be16(0));
    return box("mdia", mediaHeader + handler
                           + box("minf", fullBox("smhd", 0, 0, be32(0)) + dataInformation + sampleTable));
}

QByteArray mdat(const QByteArray &packet, qint64 packets)
{
    QByteArray payload;
    payload.reserve(static_cast<int>(packet.size() * packets));
    for (qint64 i = 0; i < packets; ++i)
        payload += packet;
    return box("mdat", payload);
}

// ftyp, mdat, moov: the sample table points into the mdat before it.
QByteArray sampleTableFile(const SilentPacket &silent, qint64 packets, bool editList)
{
    const QByteArray fileType = box("ftyp", QByteArray("M4A ") + be32(0) + QByteArray("M4A isommp42"));
    const quint64 dataStart = quint64(fileType.size()) + 8;
    const qint64 chunks = (packets + packetsPerChunk - 1) / packetsPerChunk;
    const qint64 lastChunkPackets = packets - (chunks - 1) * packetsPerChunk;

    QByteArray chunkMap = be32(1) + be32(packetsPerChunk) + be32(1);
    quint32 chunkMapEntries = 1;
    if (lastChunkPackets != packetsPerChunk) {
        chunkMap += be32(chunks) + be32(lastChunkPackets) + be32(1);
        ++chunkMapEntries;
    }
    QByteArray offsets;
    for (qint64 c = 0; c < chunks; ++c)
        offsets += be32(dataStart + quint64(c * packetsPerChunk * silent.packet.size()));
    const QByteArray tables = fullBox("stts", 0, 0, be32(1) + be32(packets) + be32(packetFrames))
        + fullBox("stsc", 0, 0, be32(chunkMapEntries) + chunkMap)
        + fullBox("stsz", 0, 0, be32(silent.packet.size()) + be32(packets))
        + fullBox("stco", 0, 0, be32(chunks) + offsets);

    const quint64 frames = quint64(packets) * packetFrames;
    const quint64 durationMs = frames * movieTimescale / sampleRate;
    QByteArray track = trackHeader(durationMs);
    if (editList) {
        const quint64 shownMs = (frames - packetFrames) * movieTimescale / sampleRate;
        track += box("edts", fullBox("elst", 0, 0, be32(1) + be32(shownMs) + be32(packetFrames) + be16(1) + be16(0)));
    }
    track += media(silent, frames, tables);
    return fileType + mdat(silent.packet, packets) + box("moov", movieHeader(durationMs) + box("trak", track));
}

// One movie fragment of `packets` packets from `firstPacket` on, with its data after it.
QByteArray fragment(const SilentPacket &silent, quint32 sequence, qint64 firstPacket, qint64 packets)
{
    // Default duration and size for every sample, data offsets from the start of the moof.
    const QByteArray fragmentHeader =
        fullBox("tfhd", 0, 0x020000 | 0x08 | 0x10, be32(1) + be32(packetFrames) + be32(silent.packet.size()));
    const QByteArray decodeTime = fullBox("tfdt", 1, 0, be64(quint64(firstPacket) * packetFrames));
    const auto moofWith = [&](quint32 dataOffset) {
        return box("moof", fullBox("mfhd", 0, 0, be32(sequence))
                               + box("traf", fragmentHeader + decodeTime
                                                 + fullBox("trun", 0, 0x01, be32(packets) + be32(dataOffset))));
    };
    const int moofBytes = moofWith(0).size();
    return moofWith(quint32(moofBytes + 8)) + mdat(silent.packet, packets);
}

// A segment index that lists every fragment up to the end of the file. With it the demuxer
// stops reading at the first fragment's data and reads each later fragment only when packets
// reach it, so the index grows while the file is read; without it, it would read all the
// fragments at the open.
QByteArray segmentIndex(const QList<QPair<int, qint64>> &fragments)
{
    // 375 units a second: a packet of 1024 frames at 48000 Hz is 8 of them.
    constexpr quint32 timescale = 375;
    constexpr quint32 unitsPerPacket = 8;
    QByteArray references;
    for (const auto &fragment : fragments)
        references +=
            be32(quint32(fragment.first)) + be32(quint64(fragment.second) * unitsPerPacket) + be32(0x90000000u);
    return fullBox("sidx", 1, 0,
                   be32(1) + be32(timescale) + be64(0) + be64(0) + be16(0) + be16(quint64(fragments.size()))
                       + references);
}

// ftyp, a moov without samples, the segment index, then the fragments.
QByteArray fragmentedFile(const SilentPacket &silent, qint64 packets)
{
    const QByteArray fileType = box("ftyp", QByteArray("iso5") + be32(0) + QByteArray("iso5isommp41"));
    const QByteArray emptyTables = fullBox("stts", 0, 0, be32(0)) + fullBox("stsc", 0, 0, be32(0))
        + fullBox("stsz", 0, 0, be32(0) + be32(0)) + fullBox("stco", 0, 0, be32(0));
    const QByteArray extends = box(
        "mvex", fullBox("trex", 0, 0, be32(1) + be32(1) + be32(packetFrames) + be32(silent.packet.size()) + be32(0)));
    const QByteArray movie =
        box("moov", movieHeader(0) + box("trak", trackHeader(0) + media(silent, 0, emptyTables)) + extends);
    const qint64 first = std::min(packets, firstFragmentPackets);
    QByteArray fragments = fragment(silent, 1, 0, first);
    QList<QPair<int, qint64>> listed{{fragments.size(), first}};
    if (packets > first) {
        const QByteArray rest = fragment(silent, 2, first, packets - first);
        listed.append({rest.size(), packets - first});
        fragments += rest;
    }
    return fileType + movie + segmentIndex(listed) + fragments;
}

} // namespace

QString silentAacMp4(const QString &path, qint64 packets, Mp4Index index)
{
    const SilentPacket silent = encodeSilentPacket(path + QStringLiteral(".adts"));
    if (silent.packet.isEmpty() || packets <= 0)
        return {};
    const QByteArray file = index == Mp4Index::Fragments
        ? fragmentedFile(silent, packets)
        : sampleTableFile(silent, packets, index == Mp4Index::SampleTableWithEditList);
    return writeBytes(path, file);
}

} // namespace fixtures
