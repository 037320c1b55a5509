#pragma once

#include <QString>
#include <QtGlobal>

// Which file a handle or a name stands for: the device and the inode. Two names, or a name and
// an open handle, are one file exactly when these agree; the text of a path says nothing of it.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    bool known = false;

    // The file that an open handle holds.
    static FileIdentity ofHandle(int handle);
    // The entry of that name itself; a link there is not followed.
    static FileIdentity ofEntry(const QString &path);
    // Whatever the name leads to now, through any links.
    static FileIdentity ofPath(const QString &path);

    bool sameAs(const FileIdentity &other) const
    {
        return known && other.known && device == other.device && inode == other.inode;
    }
};

// The size of the file that an open handle holds, -1 when it cannot be told.
qint64 sizeOfHandle(int handle);

// Removes the file at path only while that name still names `own` (the file that was created
// there); whatever may have taken its place since is left alone.
void removeIfStillNamed(const QString &path, const FileIdentity &own);
