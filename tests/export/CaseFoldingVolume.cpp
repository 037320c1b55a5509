#include "CaseFoldingVolume.h"

#include "LoopVolume.h"
#include "SystemTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <unistd.h>

namespace {

const qint64 imageBytes = 32 * 1024 * 1024;

// Whether the folder really ignores letter case: an entry made as "Probe" answers to "probe".
bool ignoresCase(const QString &folder)
{
    const QString made = QDir(folder).filePath(QStringLiteral("Probe"));
    QFile probe(made);
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.close();
    const bool folded = QFileInfo::exists(QDir(folder).filePath(QStringLiteral("probe")));
    QFile::remove(made);
    return folded;
}

} // namespace

CaseFoldingVolume::CaseFoldingVolume(QString imagePath, QString mountPoint)
    : image(std::move(imagePath))
    , mountPoint(std::move(mountPoint))
{
}

std::unique_ptr<CaseFoldingVolume> CaseFoldingVolume::create(const QString &imagePath, const QString &mountPoint,
                                                             QString *whyNot)
{
    whyNot->clear();
    if (::geteuid() != 0) {
        *whyNot = QStringLiteral("mounting a volume image needs root");
        return nullptr;
    }
    if (!QDir().mkpath(mountPoint)) {
        *whyNot = QStringLiteral("cannot create the mount point");
        return nullptr;
    }
    std::unique_ptr<CaseFoldingVolume> volume(new CaseFoldingVolume(imagePath, mountPoint));
    for (const QString &kind : {QStringLiteral("ext4"), QStringLiteral("vfat"), QStringLiteral("exfat")}) {
        if (volume->mountAs(kind, whyNot))
            return volume;
    }
    return nullptr;
}

bool CaseFoldingVolume::mountAs(const QString &kind, QString *whyNot)
{
    const bool ext4 = kind == QLatin1String("ext4");
    const QStringList options = ext4 ? QStringList{"-q", "-F", "-O", "casefold"} : QStringList();
    if (kind == QLatin1String("exfat")) {
        if (!makeVolumeImage(image, imageBytes, kind, options, whyNot) || !mountThroughFuse(whyNot))
            return false;
    } else {
        kernelVolume = LoopVolume::format(image, imageBytes, kind, options, mountPoint, whyNot);
        if (!kernelVolume)
            return false;
    }

    // On ext4 only folders marked for it fold case, and only while they are empty.
    foldingFolder = QDir(mountPoint).filePath(QStringLiteral("folded"));
    if (QDir().mkdir(foldingFolder) && (!ext4 || runSystemTool("chattr", {"+F", foldingFolder}, whyNot))
        && ignoresCase(foldingFolder)) {
        fileSystem = kind;
        return true;
    }
    *whyNot += kind + QStringLiteral(" mounted, but its folder does not ignore letter case; ");
    unmount();
    return false;
}

bool CaseFoldingVolume::mountThroughFuse(QString *whyNot)
{
    // exFAT through FUSE, for kernels without a case-folding file system of their own. Its
    // mount helper takes a block device only, so the image is attached to a loop device first.
    QString device;
    if (!runSystemTool("losetup", {"-f", "--show", image}, whyNot, &device))
        return false;
    loopDevice = device.trimmed();
    if (!runSystemTool("mount.exfat-fuse", {loopDevice, mountPoint}, whyNot)) {
        detachLoopDevice();
        return false;
    }
    fuseMounted = true;
    return true;
}

void CaseFoldingVolume::detachLoopDevice()
{
    if (loopDevice.isEmpty())
        return;
    QString ignored;
    runSystemTool("losetup", {"-d", loopDevice}, &ignored);
    loopDevice.clear();
}

void CaseFoldingVolume::unmount()
{
    kernelVolume.reset();
    if (fuseMounted) {
        QString ignored;
        // Undone by FUSE's own tool where there is one; umount serves root as well.
        const bool undone = runSystemTool("fusermount", {"-u", mountPoint}, &ignored)
            || runSystemTool("fusermount3", {"-u", mountPoint}, &ignored);
        if (!undone)
            runSystemTool("umount", {mountPoint}, &ignored);
        fuseMounted = false;
    }
    detachLoopDevice();
    QFile::remove(image);
}

CaseFoldingVolume::~CaseFoldingVolume()
{
    unmount();
}
