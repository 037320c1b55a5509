/*
 * Gathers writes in the buffer and puts them into the file with pwrite at explicit offsets, so the
 * descriptor's own position is never used. A write is copied into the buffer when it fits;
 * otherwise the buffer is written out first, and data at least as large as the buffer goes out
 * directly. Every write-out moves bufferStart on and may start kernel write-back; every refusal
 * goes to the shared record.
 */
#include "HandleOutputStream.h"

#include "FileSync.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Write-out is started once this much more has been written; the page that later data will
// fill is left out, so that nothing under write-out is made dirty again at once.
const juce::int64 writeBackStep = 2 * 1024 * 1024;
// Rounds an offset down to a 4096-byte boundary: 5000 & pageMask is 4096.
const juce::int64 pageMask = ~static_cast<juce::int64>(4095);

} // namespace

HandleOutputStream::HandleOutputStream(int handle, std::size_t bufferBytes, StreamRecord &record)
    : handle(handle)
    , record(record)
    , buffer(std::max<std::size_t>(bufferBytes, 16))
{
}

HandleOutputStream::~HandleOutputStream()
{
    writeBuffer();
}

bool HandleOutputStream::writeAt(const char *data, std::size_t bytes, juce::int64 offset)
{
    while (bytes > 0) {
        const ssize_t done = ::pwrite(handle, data, bytes, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a refusal, so the loop cannot spin forever.
        if (done <= 0) {
            record.failed = true;
            return false;
        }
        data += done;
        bytes -= static_cast<std::size_t>(done);
        offset += done;
    }
    return true;
}

bool HandleOutputStream::writeOut(const char *data, std::size_t bytes)
{
    const bool ok = writeAt(data, bytes, bufferStart);
    // Moves on even after a failure, so later offsets still match the positions the writer counts;
    // the record already holds the failure.
    bufferStart += static_cast<juce::int64>(bytes);
    if (ok)
        startWriteBack();
    return ok;
}

bool HandleOutputStream::writeBuffer()
{
    if (buffered == 0)
        return true;
    const std::size_t bytes = buffered;
    // Emptied first, so a refused write-out is not tried again by the destructor or a later flush.
    buffered = 0;
    return writeOut(buffer.data(), bytes);
}

void HandleOutputStream::startWriteBack()
{
#if defined(__linux__)
    // With bufferStart at 2,100,000, end is 2,097,152; that is a full step past 0, so write-out
    // starts for bytes 0 to 2,097,151 and writeBackStarted becomes 2,097,152.
    const juce::int64 end = bufferStart & pageMask;
    if (end - writeBackStarted < writeBackStep)
        return;
    // Only a hint: a refusal changes nothing, since the flush at the end writes out and waits
    // for everything anyway, and reports what fails then.
    ::sync_file_range(handle, writeBackStarted, end - writeBackStarted, SYNC_FILE_RANGE_WRITE);
    writeBackStarted = end;
#endif
}

void HandleOutputStream::flush()
{
    writeBuffer();
    if (syncWholly(handle) != 0)
        record.failed = true;
}

bool HandleOutputStream::setPosition(juce::int64 newPosition)
{
    // A seek to the current position keeps the buffer; any other seek writes it out first, since
    // its bytes belong at bufferStart.
    if (newPosition == getPosition())
        return true;
    writeBuffer();
    if (newPosition < 0) {
        record.failed = true;
        return false;
    }
    bufferStart = newPosition;
    return true;
}

juce::int64 HandleOutputStream::getPosition()
{
    return bufferStart + static_cast<juce::int64>(buffered);
}

bool HandleOutputStream::write(const void *dataToWrite, size_t numberOfBytes)
{
    const auto *data = static_cast<const char *>(dataToWrite);
    // Counted before the bytes reach the file, and kept at the maximum across seeks back: at
    // position 100, writing 50 raises an end of 120 to 150.
    record.end = std::max(record.end, getPosition() + static_cast<juce::int64>(numberOfBytes));
    if (buffered + numberOfBytes <= buffer.size()) {
        std::memcpy(buffer.data() + buffered, data, numberOfBytes);
        buffered += numberOfBytes;
        return true;
    }
    if (!writeBuffer())
        return false;
    if (numberOfBytes < buffer.size()) {
        std::memcpy(buffer.data(), data, numberOfBytes);
        buffered = numberOfBytes;
        return true;
    }
    return writeOut(data, numberOfBytes);
}
