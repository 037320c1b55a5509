/*
 * Builds test file systems from image files. makeVolumeImage creates a fresh image file of the
 * given size and runs mkfs on it. format checks for root, makes the image and passes it to mount.
 * mount creates the mount point and attaches the image with mount -o loop. A LoopVolume exists
 * only after a successful mount, and its destructor unmounts it and deletes the image. Each
 * failure appends a reason to *whyNot, so whyNot must point to a string.
 */
#include "LoopVolume.h"

#include "SystemTool.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

bool makeVolumeImage(const QString &imagePath, qint64 bytes, const QString &kind, const QStringList &mkfsOptions,
                     QString *whyNot)
{
    QFile::remove(imagePath);
    QFile file(imagePath);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes)) {
        *whyNot += QStringLiteral("cannot make the image; ");
        return false;
    }
    file.close();
    return runSystemTool("mkfs." + kind, mkfsOptions + QStringList{imagePath}, whyNot);
}

LoopVolume::LoopVolume(QString image, QString mountPoint)
    : image(std::move(image))
    , mountPoint(std::move(mountPoint))
{
}

std::unique_ptr<LoopVolume> LoopVolume::format(const QString &imagePath, qint64 bytes, const QString &kind,
                                               const QStringList &mkfsOptions, const QString &mountPoint,
                                               QString *whyNot)
{
    if (::geteuid() != 0) {
        *whyNot += QStringLiteral("mounting a volume image needs root; ");
        return nullptr;
    }
    if (!makeVolumeImage(imagePath, bytes, kind, mkfsOptions, whyNot)) {
        // makeVolumeImage may have left an unformatted or partly written image, and removing it
        // here leaves no file behind.
        QFile::remove(imagePath);
        return nullptr;
    }
    return mount(imagePath, kind, mountPoint, whyNot);
}

std::unique_ptr<LoopVolume> LoopVolume::mount(const QString &imagePath, const QString &kind,
                                              const QString &mountPoint, QString *whyNot)
{
    if (::geteuid() != 0) {
        *whyNot += QStringLiteral("mounting a volume image needs root; ");
        return nullptr;
    }
    if (!QDir().mkpath(mountPoint)) {
        *whyNot += QStringLiteral("cannot create the mount point; ");
        return nullptr;
    }
    if (!runSystemTool("mount", {"-t", kind, "-o", "loop", imagePath, mountPoint}, whyNot)) {
        // A failed mount also deletes the image, including one the caller supplied to mount
        // directly.
        QFile::remove(imagePath);
        return nullptr;
    }
    return std::unique_ptr<LoopVolume>(new LoopVolume(imagePath, mountPoint));
}

LoopVolume::~LoopVolume()
{
    // A failing umount is not reported, since a destructor has nowhere to send the reason.
    QString ignored;
    // The loop device that mount attached goes with the unmount.
    runSystemTool("umount", {mountPoint}, &ignored);
    QFile::remove(image);
}
