#include "FileIdentity.h"

#include <QFile>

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

FileIdentity FileIdentity::ofEntry(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? identityOf(status) : FileIdentity();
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

void removeIfStillNamed(const QString &path, const FileIdentity &own)
{
    if (FileIdentity::ofEntry(path).sameAs(own))
        QFile::remove(path);
}
