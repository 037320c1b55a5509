// Decodes one file to its end, discarding the output as it goes, and prints the frames it
// received and the process's peak resident memory:
//     frames <output frames>
//     peak-kib <VmHWM in KiB>
// The decoder tests run it once per file, each in a fresh process, so that what one decode
// kept can be told from what the tests before it had used. Exit code 2: no usable decoder.

#include "AudioDecoder.h"

#include <QFile>
#include <QString>

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The "VmHWM:" line of /proc/self/status, in KiB; -1 when it cannot be read.
long long peakResidentKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key("VmHWM:");
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    av_log_set_level(AV_LOG_QUIET);
    const auto decoder = std::make_unique<AudioDecoder>(QFile::decodeName(argv[1]), 48000);
    if (!decoder->isValid())
        return 2;

    std::vector<float> out;
    long long frames = 0;
    for (bool more = true; more;) {
        out.clear();
        more = decoder->decodeNext(out);
        frames += static_cast<long long>(out.size()) / decoder->channelCount;
    }
    std::printf("frames %lld\npeak-kib %lld\n", frames, peakResidentKib());
    return 0;
}
