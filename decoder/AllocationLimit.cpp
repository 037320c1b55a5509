#include "AllocationLimit.h"

#include <climits>

extern "C" {
#include <libavutil/mem.h>
}

namespace {

// Why a limit at all: some demuxers allocate the size that a file claims before they read what
// it should hold. A WAV file of 96 KB whose INFO tag claims 1.75 GiB made FFmpeg allocate and
// zero-fill that much during the open (a peak of 1.83 GiB and 6.7 s), although it frees the
// block again before the open ends. Refused, the same file opens and decodes in 36 MiB.
//
// Why it follows the source's size: no honest file needs a single block much larger than
// itself. A tag or an attachment is at most the file. The largest honest blocks measured are
// MP4 sample indexes: one block of 24 bytes a packet, built whole at the open (or grown while
// fragments are read), then rebuilt while an edit list is applied, growing by doubling, to at
// most 51 bytes a packet. A 67-hour mono AAC file of 32 kbit/s (1.03 GB, 11.3 million packets)
// needs 271 MB at the open and then 300 MB, under a third of its size; the densest honest MP4,
// digital silence as AAC packets of 4 bytes each of one size, would need up to 12.75 times its
// size. A fixed limit of 256 MiB cut such files short: an edit-listed track stopped after 5.9
// million packets (35 hours of 48 kHz AAC), and a track of more than 11.2 million packets got
// no index and no audio. Sixteen times the file covers both, and every file of 128 MiB or more
// gets FFmpeg's own default.
constexpr std::size_t sourceMultiple = 16;

// Every source may use this much whatever its size: the decoders' own buffers and tables do not
// grow with the file, and they stay far below it.
constexpr std::size_t floorBytes = std::size_t(256) << 20;

// FFmpeg's own default limit; a larger one would allow what FFmpeg itself does not.
constexpr std::size_t ffmpegDefaultBytes = INT_MAX;

// The limit in force now: FFmpeg offers no call that reads it back.
std::size_t inForce = ffmpegDefaultBytes;

void apply(std::size_t limit)
{
    av_max_alloc(limit);
    inForce = limit;
}

} // namespace

std::size_t allocationLimitFor(std::int64_t sourceBytes)
{
    if (sourceBytes <= 0)
        return floorBytes;
    const auto bytes = static_cast<std::uint64_t>(sourceBytes);
    if (bytes >= ffmpegDefaultBytes / sourceMultiple)
        return ffmpegDefaultBytes;
    const std::size_t scaled = static_cast<std::size_t>(bytes) * sourceMultiple;
    return scaled < floorBytes ? floorBytes : scaled;
}

void applyBaseAllocationLimit()
{
    apply(floorBytes);
}

ScopedAllocationLimit::ScopedAllocationLimit(std::size_t limit)
    : previous(inForce)
{
    apply(limit);
}

ScopedAllocationLimit::~ScopedAllocationLimit()
{
    apply(previous);
}
