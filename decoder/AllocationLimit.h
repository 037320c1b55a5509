#pragma once

#include <cstddef>
#include <cstdint>

// FFmpeg refuses any single allocation above one limit (av_max_alloc), which is one value for
// the whole process. Each decoder derives its own limit from the size of its source and puts it
// in force whenever FFmpeg works for it (its open, each read, its release), so that the limit
// of one source never applies to another one that is open at the same time.

// The limit for a source of `sourceBytes` bytes (0 or less: size unknown): sixteen times the
// source, but at least 256 MiB and at most FFmpeg's own default (INT_MAX bytes).
std::size_t allocationLimitFor(std::int64_t sourceBytes);

// Puts the limit of a source of unknown size in force, for FFmpeg work outside any decoder;
// initFfmpeg calls it once per process.
void applyBaseAllocationLimit();

// Puts `limit` in force for its lifetime and restores the limit that was in force before.
// Decoders use FFmpeg from one thread at a time, as the program does; the limit is not meant
// for FFmpeg work on several threads at once.
class ScopedAllocationLimit
{
public:
    explicit ScopedAllocationLimit(std::size_t limit);
    ~ScopedAllocationLimit();

    ScopedAllocationLimit(const ScopedAllocationLimit &) = delete;
    ScopedAllocationLimit &operator=(const ScopedAllocationLimit &) = delete;

private:
    std::size_t previous;
};
