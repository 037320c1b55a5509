#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// Makes a volume image of `bytes` at imagePath (replacing one that is there) and formats it
// with mkfs.KIND and the options given. False, with why in *whyNot, when that cannot be done.
bool makeVolumeImage(const QString &imagePath, qint64 bytes, const QString &kind, const QStringList &mkfsOptions,
                     QString *whyNot);

// A file system of the kernel's on a volume image, mounted through a loop device with the file
// system's default options; this needs root. Unmounted, and its image removed, when the object
// goes. Where it cannot be had, the makers say why and return nothing, so the caller can skip.
class LoopVolume
{
public:
    // A new, empty file system: the image is made as makeVolumeImage makes it, then mounted.
    static std::unique_ptr<LoopVolume> format(const QString &imagePath, qint64 bytes, const QString &kind,
                                              const QStringList &mkfsOptions, const QString &mountPoint,
                                              QString *whyNot);
    // An image that holds a file system already (a copy of another volume's image, say).
    static std::unique_ptr<LoopVolume> mount(const QString &imagePath, const QString &kind,
                                             const QString &mountPoint, QString *whyNot);
    ~LoopVolume();

    LoopVolume(const LoopVolume &) = delete;
    LoopVolume &operator=(const LoopVolume &) = delete;

    // The mount point: the file system's top folder.
    QString folder() const { return mountPoint; }
    QString imagePath() const { return image; }

private:
    LoopVolume(QString image, QString mountPoint);

    QString image;
    QString mountPoint;
};
