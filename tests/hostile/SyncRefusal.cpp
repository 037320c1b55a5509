/*
 * Replaces fsync for the whole process: while armed, a sync of the armed path fails with the
 * chosen errno and is counted, and any other handle goes to the real fsync; refuse arms and resets
 * the count, stop disarms.
 */
#include "SyncRefusal.h"

#include "RealCall.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Armed
{
    bool armed = false;
    QByteArray path;
    int error = 0;
    int refusals = 0;
};

Armed &state()
{
    static Armed armed;
    return armed;
}

bool isArmedFile(int handle)
{
    const Armed &armed = state();
    struct stat held;
    struct stat named;
    // The path is looked up on each call, so a file created after refuse matches once it exists;
    // comparing device and inode also catches other names for it.
    return armed.armed && ::fstat(handle, &held) == 0 && ::stat(armed.path.constData(), &named) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

extern "C" int fsync(int handle)
{
    static const auto real = realCall<int (*)(int)>("fsync");
    if (isArmedFile(handle)) {
        ++state().refusals;
        errno = state().error;
        return -1;
    }
    return real(handle);
}

namespace syncrefusal {

void refuse(const QString &path, int error)
{
    Armed &armed = state();
    armed.path = QFile::encodeName(path);
    armed.error = error;
    armed.refusals = 0;
    armed.armed = true;
}

void stop()
{
    state().armed = false;
}

int refusals()
{
    return state().refusals;
}

} // namespace syncrefusal
