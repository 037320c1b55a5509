#pragma once

#include <QByteArray>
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
    // The entry `name` of the folder open as `folder` itself; a link there is not followed.
    static FileIdentity ofEntryIn(int folder, const QByteArray &name);
    // Whatever the name leads to now, through any links.
    static FileIdentity ofPath(const QString &path);

    bool sameAs(const FileIdentity &other) const
    {
        return known && other.known && device == other.device && inode == other.inode;
    }
};

// The size of the file that an open handle holds, -1 when it cannot be told.
qint64 sizeOfHandle(int handle);
