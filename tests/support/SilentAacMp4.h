#pragma once

#include <QString>

// Long MP4 files of digital silence, written box by box around one silent AAC packet that the
// ffmpeg command-line tool encodes at test time. Every packet is the same 4 bytes, so a file of
// tens of hours takes a few tens of megabytes and is written in moments, and its sample index
// is as large against the file as an honest MP4 gets.
namespace fixtures {

enum class Mp4Index {
    SampleTable,             // one sample table in the movie box, which the demuxer reads at open
    SampleTableWithEditList, // the same with an edit list that skips the encoder's first packet
    Fragments,               // movie fragments, a short first one and one with all the rest,
                             // which the demuxer reads only when packets reach them
};

// Frames in every packet.
constexpr qint64 silentAacPacketFrames = 1024;

// Packets in the first fragment of an Mp4Index::Fragments file.
constexpr qint64 firstFragmentPackets = 10000;

// A mono 48000 Hz AAC-LC track of `packets` silent packets of 1024 frames. Returns the path,
// or an empty string when ffmpeg or the write failed.
QString silentAacMp4(const QString &path, qint64 packets, Mp4Index index);

} // namespace fixtures
