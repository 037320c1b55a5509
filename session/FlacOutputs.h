#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace juce {
class FlacAudioFormat;
}

// The FLAC files of one export, in output order: mono, 48000 Hz, 24 bits, libFLAC level 1, no
// tags, each written through its own JUCE writer on a 32768-byte file stream. A file is complete
// once it has been finished; whatever is still open when the set goes is finished then, first to
// last.
class FlacOutputs
{
public:
    FlacOutputs();
    ~FlacOutputs();

    FlacOutputs(const FlacOutputs &) = delete;
    FlacOutputs &operator=(const FlacOutputs &) = delete;

    // Creates the next file at path, new and exclusively, and starts its stream. Qt and JUCE
    // are handed the same bytes for it, so both name one file; the caller names it through the
    // held session folder, so that no later change of a name can move it. False when anything
    // answers to that name already (another output under another letter case, a link), when
    // the file cannot be created or opened for writing, or when no writer comes of it; the file
    // created for it is removed again, and nothing else.
    bool add(const QString &path);

    int count() const { return static_cast<int>(files.size()); }

    // Appends count samples to output o, which must not be finished yet. False when the encoder
    // or the file refused them.
    bool write(int output, const float *samples, int count);

    // The same for one channel of interleaved frames: samples[0], samples[stride], ... (stride
    // >= 1), converted straight from the interleave without a copy of the channel first.
    bool writeChannel(int output, const float *samples, int stride, int count);

    // Appends count samples of silence from a buffer of zeros kept ready for it.
    bool writeSilence(int output, int count);

    // A flush request; the FLAC writer keeps its frames until it is finished.
    void flush(int output);
    void flushAll();

    // Completes every file that is still open, first to last: the last frame, the stream
    // information block, the file's buffer and its handle. Returns the output index of the first
    // file that did not reach the disk whole, judged on the file created, or -1. Completing
    // waits for the disk; betweenFiles, when given, runs about every 10 ms of that wait and
    // after each file that was finished, so the caller can let events in there.
    int finishAll(const std::function<void()> &betweenFiles = {});

private:
    struct File;

    std::unique_ptr<juce::FlacAudioFormat> format;
    std::vector<std::unique_ptr<File>> files;
    bool writeConverted(int output, const int *samples, int count);

    std::vector<int> intBuffer;   // samples of one write, converted; keeps its storage
    std::vector<int> zeroBuffer;  // silence, already in the writer's form; made on first use
};
