// libFuzzer target: every input is written to a file, opened with AudioDecoder and decoded to
// its end (or to a bound on the output) the way the export reads a source, calling again after
// false. Every append must consist of whole frames of channelCount floats; anything else, and any
// crash, leak or sanitizer report, is a finding.

#include "AudioDecoder.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// The export empties its block once it holds this many floats.
constexpr std::size_t batchFloats = 32768;
// Calls per input: far more than any input of libFuzzer's sizes needs, but a decoder that never
// reports its end must not hang the run.
constexpr int maxCalls = 1 << 20;
// Output per input. A few kilobytes that claim a rate of a few hertz become hours at 48000 Hz;
// beyond this much the decoder has long been in its steady state, and going on would only slow
// the run down.
constexpr std::size_t maxDecodedFloats = std::size_t(1) << 22;
// The export stops after three false results in a row.
constexpr int falseResultsToStop = 3;

QString inputPath;

[[noreturn]] void finding(const char *what, std::size_t detail)
{
    std::fprintf(stderr, "decoder_fuzzer: %s (%zu)\n", what, detail);
    std::abort();
}

// Each process (libFuzzer's fork and jobs modes run several) gets its own input file, removed at
// exit.
void makeInputFile()
{
    const char *base = std::getenv("TMPDIR");
    QByteArray pattern = QByteArray(base && *base ? base : "/tmp") + "/norvane-fuzz-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        std::perror("mkstemp");
        std::exit(1);
    }
    close(fd);
    inputPath = QString::fromLocal8Bit(pattern);
    static const QByteArray removeAtExit = pattern;
    std::atexit([] { unlink(removeAtExit.constData()); });
}

bool writeInput(const uint8_t *data, std::size_t size)
{
    const QByteArray path = inputPath.toLocal8Bit();
    const int fd = open(path.constData(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    return done == size;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The decoder's "player: " lines and FFmpeg's log would cost more than the decoding; libFuzzer
    // reports on standard error, which stays.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    av_log_set_level(AV_LOG_QUIET);
    makeInputFile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (!writeInput(data, size))
        finding("cannot write the input file", size);

    // On the heap, as its users keep it: it carries half a megabyte of conversion buffer.
    const auto decoder = std::make_unique<AudioDecoder>(inputPath, 48000);
    if (!decoder->isValid())
        return 0;
    const int channels = decoder->channelCount;
    if (channels < 1)
        finding("a usable decoder without channels", static_cast<std::size_t>(channels));

    std::vector<float> out;
    std::size_t decoded = 0;
    int falseInARow = 0;
    for (int call = 0; call < maxCalls && falseInARow < falseResultsToStop; ++call) {
        if (decoded >= maxDecodedFloats)
            return 0;
        const std::size_t before = out.size();
        const bool more = decoder->decodeNext(out);
        if (out.size() < before)
            finding("decodeNext removed floats", before - out.size());
        if ((out.size() - before) % static_cast<std::size_t>(channels) != 0)
            finding("an append that is not whole frames", out.size() - before);
        decoded += out.size() - before;
        falseInARow = more ? 0 : falseInARow + 1;
        if (out.size() >= batchFloats)
            out.clear();
    }
    if (falseInARow < falseResultsToStop)
        finding("decodeNext did not come to an end", maxCalls);
    return 0;
}
