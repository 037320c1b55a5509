#pragma once

#include "LoopVolume.h"

#include <QString>

#include <memory>

// A folder in which the file system ignores letter case, on a small volume image mounted
// through a loop device: ext4 with case folding, else FAT, else exFAT through FUSE. Setting one
// up needs the right to mount and a kernel that knows these file systems; where that is
// missing, create() says why and returns nothing, so the caller can skip. The volume is
// unmounted when the object goes.
class CaseFoldingVolume
{
public:
    // The image is made at imagePath and mounted on mountPoint (created if missing).
    static std::unique_ptr<CaseFoldingVolume> create(const QString &imagePath, const QString &mountPoint,
                                                     QString *whyNot);
    ~CaseFoldingVolume();

    CaseFoldingVolume(const CaseFoldingVolume &) = delete;
    CaseFoldingVolume &operator=(const CaseFoldingVolume &) = delete;

    // An empty folder on the volume in which "Name" and "name" are one entry.
    QString folder() const { return foldingFolder; }
    // The file system that serves it: "ext4", "vfat" or "exfat".
    QString kind() const { return fileSystem; }

private:
    CaseFoldingVolume(QString imagePath, QString mountPoint);
    bool mountAs(const QString &kind, QString *whyNot);
    bool mountThroughFuse(QString *whyNot);
    void detachLoopDevice();
    void unmount();

    QString image;
    QString mountPoint;
    QString foldingFolder;
    QString fileSystem;
    std::unique_ptr<LoopVolume> kernelVolume; // ext4 or FAT, mounted by the kernel
    QString loopDevice; // attached for a FUSE mount, which takes a device and not an image
    bool fuseMounted = false;
};
