#include "FfmpegInit.h"

#include "AllocationLimit.h"

extern "C" {
#include <libavformat/avformat.h>
}

void initFfmpeg()
{
    // Done once, by whichever caller comes first: the main window, or the first decoder of a
    // program without one.
    static const bool initialised = [] {
        // Since FFmpeg 4 codecs and formats register themselves; only the network layer still
        // needs an explicit start.
        avformat_network_init();
        applyBaseAllocationLimit();
        return true;
    }();
    static_cast<void>(initialised);
}
