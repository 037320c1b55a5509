#include "CheckedOutputStream.h"

#include <algorithm>

CheckedOutputStream::CheckedOutputStream(std::unique_ptr<juce::FileOutputStream> target, StreamRecord &record)
    : target(std::move(target))
    , record(record)
{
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
    return accepted;
}
