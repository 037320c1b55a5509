#include "CheckedOutputStream.h"

#include <algorithm>

#if defined(__linux__)
#include <fcntl.h>
#endif

namespace {

// Write-out is started once this much more has been handed over...
const juce::int64 writeBackStep = 2 * 1024 * 1024;
// ...for all but the last bytes, which the file stream may still hold in its buffer (32768
// bytes) or which a page shared with later data would make dirty again.
const juce::int64 writeBackMargin = 65536;

} // namespace

CheckedOutputStream::CheckedOutputStream(std::unique_ptr<juce::FileOutputStream> target, StreamRecord &record,
                                         int heldHandle)
    : target(std::move(target))
    , record(record)
    , writeBackHandle(heldHandle)
{
}

CheckedOutputStream::~CheckedOutputStream()
{
    // The file stream writes out its buffer and closes its own handle on the file.
    target.reset();
}

void CheckedOutputStream::startWriteBack(juce::int64 handedOver)
{
#if defined(__linux__)
    if (writeBackHandle < 0 || handedOver - writeBackStarted < writeBackStep + writeBackMargin)
        return;
    const juce::int64 end = (handedOver - writeBackMargin) & ~static_cast<juce::int64>(4095);
    if (end <= writeBackStarted)
        return;
    // Only a hint: a refusal changes nothing, since the flush at the end writes out and waits
    // for everything anyway, and reports what fails then.
    ::sync_file_range(writeBackHandle, writeBackStarted, end - writeBackStarted, SYNC_FILE_RANGE_WRITE);
    writeBackStarted = end;
#else
    (void)handedOver;
#endif
}

void CheckedOutputStream::flush()
{
    target->flush();
    // The file stream reports a failed write-out or sync only through its status.
    if (target->getStatus().failed())
        record.failed = true;
}

bool CheckedOutputStream::setPosition(juce::int64 newPosition)
{
    const bool moved = target->setPosition(newPosition);
    if (!moved)
        record.failed = true;
    return moved;
}

juce::int64 CheckedOutputStream::getPosition()
{
    return target->getPosition();
}

bool CheckedOutputStream::write(const void *dataToWrite, size_t numberOfBytes)
{
    const juce::int64 start = target->getPosition();
    const bool accepted = target->write(dataToWrite, numberOfBytes);
    if (!accepted)
        record.failed = true;
    record.end = std::max(record.end, start + static_cast<juce::int64>(numberOfBytes));
    if (accepted)
        startWriteBack(start + static_cast<juce::int64>(numberOfBytes));
    return accepted;
}
