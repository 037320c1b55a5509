#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace juce {
class FlacAudioFormat;
}
class SessionFolder;

// The FLAC files of one export, in output order: mono, 48000 Hz, 24 bits, libFLAC level 1, no
// tags, each written through its own JUCE writer on a stream with a 32768-byte buffer. Each file
// is created new in the session folder and written through the handle that created it, held
// until the set goes. A file is complete once it has been finished; whatever is still open when
// the set goes is finished then, first to last.
class FlacOutputs
{
public:
    FlacOutputs();
    ~FlacOutputs();

    FlacOutputs(const FlacOutputs &) = delete;
    FlacOutputs &operator=(const FlacOutputs &) = delete;

    // Creates the next file, `fileName` in the held folder, new and exclusively, and starts its
    // writer on it. False when anything answers to that name already (another output under
    // another letter case, a link), when the file cannot be created, or when no writer comes of
    // it; the file created for it is removed again, and nothing else.
    bool add(const SessionFolder &folder, const QString &fileName);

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
    // information block and the stream's buffer; the handles stay open. Returns the output
    // index of the first file that did not reach the disk whole, judged on the file created, or
    // -1. Completing waits for the disk; betweenFiles, when given, runs about every 10 ms of that
    // wait and after each file that was finished, so the caller can let events in there.
    int finishAll(const std::function<void()> &betweenFiles = {});

    // The output index of the first file that no longer stands in the folder under its name as
    // the file this set created (renamed, removed, or replaced by another file or a link), or
    // -1 when every one does.
    int firstNotInPlace(const SessionFolder &folder) const;

private:
    struct File;

    std::unique_ptr<juce::FlacAudioFormat> format;
    std::vector<std::unique_ptr<File>> files;
    bool writeConverted(int output, const int *samples, int count);

    std::vector<int> intBuffer;   // samples of one write, converted; keeps its storage
    std::vector<int> zeroBuffer;  // silence, already in the writer's form; made on first use
};
