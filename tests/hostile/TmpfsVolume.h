#pragma once

#include <QString>

#include <memory>

// A memory file system of a fixed size, for a disk that fills at a chosen byte: its files may
// together take `bytes` (rounded up to whole pages) and not one page more; folders take none.
// Mounting needs root; where that is missing, create() says why and returns nothing, so the
// caller can skip. The volume is unmounted when the object goes.
class TmpfsVolume
{
public:
    static std::unique_ptr<TmpfsVolume> create(const QString &mountPoint, qint64 bytes, QString *whyNot);
    ~TmpfsVolume();

    TmpfsVolume(const TmpfsVolume &) = delete;
    TmpfsVolume &operator=(const TmpfsVolume &) = delete;

    QString folder() const { return mountPoint; }

    // The room that whole pages take for a file of this size.
    static qint64 pagesFor(qint64 fileBytes);

private:
    explicit TmpfsVolume(QString mountPoint);

    QString mountPoint;
};
