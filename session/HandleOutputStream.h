#pragma once

// JUCE types: include this only from source files, before any Qt header.
#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

// What became of the bytes sent through a HandleOutputStream. It lives apart from the stream
// because the FLAC writer deletes its stream while it finishes the file, and the verdict is
// wanted after that.
struct StreamRecord
{
    bool failed = false;  // a write, seek or sync was refused
    juce::int64 end = 0;  // one past the furthest byte handed over: the size the file must reach
};

// A JUCE output stream on a file that the caller has created and keeps open: every byte goes
// through that one handle, so the file is never opened a second time by a name that may lead
// elsewhere by then. Writes are gathered in a buffer of a fixed size and written out at their
// own offsets; every refusal, a short write that cannot be completed included, is noted in the
// record.
//
// flush() waits until the file's data are on the disk, as JUCE's file stream does (the FLAC
// writer calls it as it finishes the file). So that this wait does not take the whole file at
// the end, the kernel is asked (on Linux) to start writing out what has been written, every
// couple of megabytes, while the export goes on; nothing waits for that, and the data are the
// same.
class HandleOutputStream final : public juce::OutputStream
{
public:
    // handle: open for writing, positioned nowhere in particular; it must stay open while the
    // stream lives, and the stream does not close it. record must outlive the stream.
    HandleOutputStream(int handle, std::size_t bufferBytes, StreamRecord &record);
    ~HandleOutputStream() override; // writes out what is still buffered

    void flush() override;
    bool setPosition(juce::int64 newPosition) override;
    juce::int64 getPosition() override;
    bool write(const void *dataToWrite, size_t numberOfBytes) override;

private:
    bool writeBuffer();
    // Writes data at bufferStart (nothing may be buffered), moves bufferStart past it and
    // starts the write-out that is due.
    bool writeOut(const char *data, std::size_t bytes);
    bool writeAt(const char *data, std::size_t bytes, juce::int64 offset);
    void startWriteBack();

    const int handle;
    StreamRecord &record;
    std::vector<char> buffer;        // its size is the buffer's capacity
    std::size_t buffered = 0;        // bytes of it in use
    juce::int64 bufferStart = 0;     // the file offset of buffer[0]
    juce::int64 writeBackStarted = 0; // bytes from the start whose write-out has been started
};
