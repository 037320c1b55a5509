#pragma once

// JUCE types: include this only from source files, before any Qt header.
#include <juce_core/juce_core.h>

#include <memory>

// What became of the bytes sent through a CheckedOutputStream. It lives apart from the stream
// because the FLAC writer deletes its stream while it finishes the file, and the verdict is
// wanted after that.
struct StreamRecord
{
    bool failed = false;  // a write, seek or flush was refused
    juce::int64 end = 0;  // one past the furthest byte handed over: the size the file must reach
};

// Hands everything on to a file stream and notes each refusal. The file stream alone hides some
// losses: the buffer it writes out before a seek and on a flush may land short without any
// report, so the record also keeps the size that the file must have once it is closed.
//
// The file stream's flush, which the FLAC writer calls as it finishes, waits until the file is
// on the disk (fsync). So that this wait does not take the whole file at the end, the kernel is
// asked (on Linux) to start writing out what the stream has handed over, every couple of
// megabytes, while the export goes on; nothing waits for that, and the data are the same. The
// hints go through the owner's own handle on the file, which the owner also syncs before the
// flush.
class CheckedOutputStream final : public juce::OutputStream
{
public:
    // heldHandle: the owner's handle on the same file (-1 for none); it must stay open while the
    // stream lives, and the stream does not close it.
    CheckedOutputStream(std::unique_ptr<juce::FileOutputStream> target, StreamRecord &record, int heldHandle);
    ~CheckedOutputStream() override;

    void flush() override;
    bool setPosition(juce::int64 newPosition) override;
    juce::int64 getPosition() override;
    bool write(const void *dataToWrite, size_t numberOfBytes) override;

private:
    void startWriteBack(juce::int64 handedOver);

    std::unique_ptr<juce::FileOutputStream> target;
    StreamRecord &record;
    int writeBackHandle = -1;          // the owner's handle on the same file, for the hints
    juce::int64 writeBackStarted = 0;  // bytes from the start whose write-out has been started
};
