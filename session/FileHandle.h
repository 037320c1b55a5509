#pragma once

#include <unistd.h>

// One open file descriptor, owned: closed when the object goes, unless it was released first.
class FileHandle
{
public:
    FileHandle() = default;
    explicit FileHandle(int descriptor)
        : descriptor(descriptor)
    {
    }
    ~FileHandle() { reset(); }

    FileHandle(FileHandle &&other) noexcept
        : descriptor(other.release())
    {
    }
    FileHandle &operator=(FileHandle &&other) noexcept
    {
        if (this != &other) {
            reset();
            descriptor = other.release();
        }
        return *this;
    }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    bool isOpen() const { return descriptor >= 0; }
    int get() const { return descriptor; }

    // Gives the descriptor up to a new owner.
    int release()
    {
        const int given = descriptor;
        descriptor = -1;
        return given;
    }

private:
    void reset()
    {
        if (descriptor >= 0)
            ::close(release());
    }

    int descriptor = -1;
};
