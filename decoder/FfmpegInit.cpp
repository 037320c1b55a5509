#include "FfmpegInit.h"

extern "C" {
#include <libavformat/avformat.h>
}

void initFfmpeg()
{
    // A plain flag is enough: the only caller is the main window's constructor, on the GUI
    // thread, before any decoder exists.
    static bool registered = false;
    if (registered)
        return;
    // Since FFmpeg 4 codecs and formats register themselves; only the network layer still
    // needs an explicit start.
    avformat_network_init();
    registered = true;
}
