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
class CheckedOutputStream final : public juce::OutputStream
{
public:
    CheckedOutputStream(std::unique_ptr<juce::FileOutputStream> target, StreamRecord &record);

    void flush() override;
    bool setPosition(juce::int64 newPosition) override;
    juce::int64 getPosition() override;
    bool write(const void *dataToWrite, size_t numberOfBytes) override;

private:
    std::unique_ptr<juce::FileOutputStream> target;
    StreamRecord &record;
};
