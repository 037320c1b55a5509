// norvane-stream-bench: the export's output stream (HandleOutputStream, writing through the
// handle that created the file) against JUCE's FileOutputStream, both with a 32768-byte buffer,
// on the same samples, in alternating runs.
//
// Two workloads per run and stream:
//   encode  the FLAC writer of the export (mono, 48000 Hz, 24 bits, level 1) fed blocks of
//           16384 samples of a deterministic sine-and-noise signal, then finished (which syncs
//           the file, as in the export);
//   replay  the same sequence of writes and seeks that the encoder made, replayed straight into
//           the stream, so that only the stream's own cost is timed.
// Every run checks that the files written through the two streams are byte for byte the same.
//
// Usage: norvane-stream-bench [--seconds N] [--runs N] [--dir FOLDER]
// The last line holds the medians:
//   encode_handle_s=… encode_juce_s=… encode_ratio=… replay_handle_s=… replay_juce_s=… replay_ratio=… identical=1

#include <juce_audio_formats/juce_audio_formats.h>

#include "FileHandle.h"
#include "HandleOutputStream.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

const std::size_t streamBufferBytes = 32768;
const int blockSamples = 16384;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A sine with noise, left-justified 24-bit as the export hands samples to the writer.
std::vector<int> makeSignal(int samples)
{
    std::vector<int> signal(static_cast<std::size_t>(samples));
    unsigned int noise = 12345;
    for (int i = 0; i < samples; ++i) {
        noise = noise * 1103515245u + 12345u;
        const double value = 0.5 * std::sin(i * 2.0 * 3.14159265358979 * 440.0 / 48000.0)
            + 0.25 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
        signal[static_cast<std::size_t>(i)] = static_cast<int>(std::lrint(value * 8388607.0)) * 256;
    }
    return signal;
}

// Notes every call the writer makes on its stream, for the replay.
struct Call
{
    bool seek;
    juce::int64 position;
    std::vector<char> bytes;
};

class RecordingStream final : public juce::OutputStream
{
public:
    explicit RecordingStream(std::vector<Call> &calls)
        : calls(calls)
    {
    }
    void flush() override {}
    bool setPosition(juce::int64 p) override
    {
        calls.push_back({true, p, {}});
        position = p;
        return true;
    }
    juce::int64 getPosition() override { return position; }
    bool write(const void *data, size_t n) override
    {
        const auto *bytes = static_cast<const char *>(data);
        calls.push_back({false, 0, std::vector<char>(bytes, bytes + n)});
        position += static_cast<juce::int64>(n);
        return true;
    }

private:
    std::vector<Call> &calls; // outlives the stream, which the writer deletes
    juce::int64 position = 0;
};

// Encodes the signal into a new writer on stream, which the writer owns and deletes as it
// finishes the file.
void encode(juce::OutputStream *stream, const std::vector<int> &signal)
{
    juce::FlacAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream, 48000.0, 1, 24, juce::StringPairArray(), 1));
    if (!writer) {
        std::fprintf(stderr, "norvane-stream-bench: no FLAC writer\n");
        std::exit(1);
    }
    for (std::size_t at = 0; at < signal.size(); at += blockSamples) {
        const int count = static_cast<int>(std::min<std::size_t>(blockSamples, signal.size() - at));
        const int *channels[] = {signal.data() + at, nullptr};
        writer->write(channels, count);
    }
}

void replay(juce::OutputStream &stream, const std::vector<Call> &calls)
{
    for (const Call &call : calls) {
        if (call.seek)
            stream.setPosition(call.position);
        else
            stream.write(call.bytes.data(), call.bytes.size());
    }
    stream.flush();
}

// The export's way: the file created new in a folder held open, written through that handle.
struct HandleFile
{
    FileHandle handle;
    StreamRecord record;
    HandleFile(int folder, const std::string &name)
        : handle(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666))
    {
        if (!handle.isOpen()) {
            std::perror(name.c_str());
            std::exit(1);
        }
    }
    juce::OutputStream *newStream() { return new HandleOutputStream(handle.get(), streamBufferBytes, record); }
};

juce::OutputStream *newJuceStream(const std::string &path)
{
    ::unlink(path.c_str());
    auto stream = juce::File(juce::String::fromUTF8(path.c_str())).createOutputStream(streamBufferBytes);
    if (!stream) {
        std::perror(path.c_str());
        std::exit(1);
    }
    return stream.release();
}

std::vector<char> readAll(const std::string &path)
{
    std::vector<char> bytes;
    if (FILE *file = std::fopen(path.c_str(), "rb")) {
        char chunk[65536];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(file);
    }
    return bytes;
}

int usage()
{
    std::fprintf(stderr, "usage: norvane-stream-bench [--seconds N] [--runs N] [--dir FOLDER]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = 600;
    int runs = 5;
    std::string dir = "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return usage();
        if (option == "--seconds")
            seconds = std::atoi(argv[++i]);
        else if (option == "--runs")
            runs = std::atoi(argv[++i]);
        else if (option == "--dir")
            dir = argv[++i];
        else
            return usage();
    }
    if (seconds <= 0 || runs <= 0)
        return usage();

    const std::string base = dir + "/norvane-stream-XXXXXX";
    std::vector<char> folderName(base.begin(), base.end());
    folderName.push_back('\0');
    if (!::mkdtemp(folderName.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = folderName.data();
    const FileHandle held(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int folderHandle = held.get();

    const std::vector<int> signal = makeSignal(seconds * 48000);
    std::vector<Call> calls;
    encode(new RecordingStream(calls), signal);

    std::vector<double> encodeHandle, encodeJuce, replayHandle, replayJuce;
    bool identical = true;
    for (int run = 0; run < runs; ++run) {
        // Alternate which goes first, so neither always meets a warmer cache.
        for (int turn = 0; turn < 2; ++turn) {
            const bool handleTurn = (run + turn) % 2 == 0;
            const std::string name = handleTurn ? "handle.flac" : "juce.flac";
            const std::string path = folder + "/" + name;
            ::unlink(path.c_str());
            auto start = Clock::now();
            if (handleTurn) {
                HandleFile file(folderHandle, name);
                encode(file.newStream(), signal);
                identical = identical && !file.record.failed;
            } else {
                encode(newJuceStream(path), signal);
            }
            (handleTurn ? encodeHandle : encodeJuce).push_back(secondsSince(start));

            const std::string replayName = "replay-" + name;
            const std::string replayPath = folder + "/" + replayName;
            ::unlink(replayPath.c_str());
            start = Clock::now();
            if (handleTurn) {
                HandleFile file(folderHandle, replayName);
                std::unique_ptr<juce::OutputStream> stream(file.newStream());
                replay(*stream, calls);
                stream.reset();
                identical = identical && !file.record.failed;
            } else {
                std::unique_ptr<juce::OutputStream> stream(newJuceStream(replayPath));
                replay(*stream, calls);
            }
            (handleTurn ? replayHandle : replayJuce).push_back(secondsSince(start));
        }
        identical = identical && readAll(folder + "/handle.flac") == readAll(folder + "/juce.flac")
            && readAll(folder + "/replay-handle.flac") == readAll(folder + "/juce.flac");
        std::fprintf(stderr, "run %d: encode handle %.3f s, juce %.3f s; replay handle %.3f s, juce %.3f s\n",
                     run + 1, encodeHandle.back(), encodeJuce.back(), replayHandle.back(), replayJuce.back());
    }
    for (const char *name : {"handle.flac", "juce.flac", "replay-handle.flac", "replay-juce.flac"})
        ::unlinkat(folderHandle, name, 0);
    ::rmdir(folder.c_str());

    const double eh = median(encodeHandle), ej = median(encodeJuce);
    const double rh = median(replayHandle), rj = median(replayJuce);
    std::printf("encode_handle_s=%.3f encode_juce_s=%.3f encode_ratio=%.3f replay_handle_s=%.4f replay_juce_s=%.4f "
                "replay_ratio=%.3f identical=%d\n",
                eh, ej, eh / ej, rh, rj, rh / rj, identical ? 1 : 0);
    return identical ? 0 : 1;
}
