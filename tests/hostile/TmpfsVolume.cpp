/*
 * Mounts a size-limited tmpfs with the mount tool, which needs root, and holds its mount point
 * until the object is destroyed, which unmounts it; pagesFor gives the page-rounded room one file
 * occupies.
 */
#include "TmpfsVolume.h"

#include "SystemTool.h"

#include <QDir>

#include <unistd.h>

TmpfsVolume::TmpfsVolume(QString mountPoint)
    : mountPoint(std::move(mountPoint))
{
}

std::unique_ptr<TmpfsVolume> TmpfsVolume::create(const QString &mountPoint, qint64 bytes, QString *whyNot)
{
    // Cleared first, so an empty reason goes with success.
    whyNot->clear();
    if (::geteuid() != 0) {
        *whyNot = QStringLiteral("mounting a file system needs root");
        return nullptr;
    }
    if (!QDir().mkpath(mountPoint)) {
        *whyNot = QStringLiteral("cannot create the mount point");
        return nullptr;
    }
    if (!runSystemTool("mount", {"-t", "tmpfs", "-o", QStringLiteral("size=%1,mode=0700").arg(bytes), "tmpfs",
                                 mountPoint},
                       whyNot))
        return nullptr;
    return std::unique_ptr<TmpfsVolume>(new TmpfsVolume(mountPoint));
}

TmpfsVolume::~TmpfsVolume()
{
    QString ignored;
    // The result of umount is ignored.
    runSystemTool("umount", {mountPoint}, &ignored);
}

qint64 TmpfsVolume::pagesFor(qint64 fileBytes)
{
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    // Rounds up to whole pages: with 4096-byte pages, 5000 bytes take 8192 and 0 bytes take 0.
    return (fileBytes + page - 1) / page * page;
}
