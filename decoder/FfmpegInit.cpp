#include "FfmpegInit.h"

#include <cstddef>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace {

// The largest single block that FFmpeg may allocate. Some demuxers allocate a block of the
// size that a file states before they read what it should hold: a WAV file of 119 bytes whose
// INFO tag claimed 1.8 GB made FFmpeg fill 1.8 GB with zeros and keep it as the tag's value for
// as long as the decoder was open. Nothing that a decoder of real media needs comes near this
// bound (packets, frames, tags up to ID3v2's own limit of 256 MiB, the sample tables of a day
// of audio); a larger block is refused as memory that ran out, which the step that asked for
// it reports as its failure.
constexpr std::size_t maxBlockBytes = std::size_t(256) << 20;

} // namespace

void initFfmpeg()
{
    // Done once, by whichever caller comes first: the main window, or the first decoder of a
    // program without one.
    static const bool initialised = [] {
        // Since FFmpeg 4 codecs and formats register themselves; only the network layer still
        // needs an explicit start.
        avformat_network_init();
        av_max_alloc(maxBlockBytes);
        return true;
    }();
    static_cast<void>(initialised);
}
