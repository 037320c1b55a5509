/*
 * Reads the device and inode through fstat, fstatat or stat and marks the identity known. A
 * negative handle, an empty name or a failed call gives the default identity instead, which sameAs
 * never matches with anything.
 */
#include "FileIdentity.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

FileIdentity identityOf(const struct stat &status)
{
    FileIdentity identity;
    identity.device = static_cast<quint64>(status.st_dev);
    identity.inode = static_cast<quint64>(status.st_ino);
    identity.known = true;
    return identity;
}

} // namespace

FileIdentity FileIdentity::ofHandle(int handle)
{
    struct stat status;
    return handle >= 0 && ::fstat(handle, &status) == 0 ? identityOf(status) : FileIdentity();
}

FileIdentity FileIdentity::ofEntryIn(int folder, const QByteArray &name)
{
    struct stat status;
    // With AT_SYMLINK_NOFOLLOW, a link at the name yields the link's own inode.
    return folder >= 0 && !name.isEmpty() && ::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
        ? identityOf(status)
        : FileIdentity();
}

FileIdentity FileIdentity::ofPath(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? identityOf(status) : FileIdentity();
}

qint64 sizeOfHandle(int handle)
{
    struct stat status;
    return handle >= 0 && ::fstat(handle, &status) == 0 ? static_cast<qint64>(status.st_size) : -1;
}
