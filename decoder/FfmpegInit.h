#pragma once

// Registers FFmpeg's codecs, formats and network layer once per process. Later calls do
// nothing. Call it on the GUI thread before the first AudioDecoder is constructed.
void initFfmpeg();
