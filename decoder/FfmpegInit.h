#pragma once

// Registers FFmpeg's codecs, formats and network layer once per process, and sets the largest
// block that FFmpeg may allocate outside a decoder's work (AllocationLimit.h). Later calls do
// nothing. The main window calls it before the first AudioDecoder exists; every decoder calls
// it too, before it opens its file, so that a program without the window gets the same set-up.
void initFfmpeg();
