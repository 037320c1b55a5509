#pragma once

#include "FileHandle.h"
#include "FileIdentity.h"

#include <QString>

// The folder that an export creates, held open from the moment it is made until the export is
// over. Every file of the session is reached through that hold (the *at calls), never through
// a path: not the chosen one, which another program may by then have pointed elsewhere, and not
// one read back from the system, whose text need not carry the real name's bytes. A link
// followed by "..", a real name that is not UTF-8, or a folder renamed and replaced by a link
// meanwhile then cannot send a file anywhere else.
class SessionFolder
{
public:
    SessionFolder() = default;

    SessionFolder(const SessionFolder &) = delete;
    SessionFolder &operator=(const SessionFolder &) = delete;

    // Creates the one folder at path inside its parent, held open for it (the parent must
    // exist), and holds the new folder. False when it cannot be created, or when what is held
    // is not the empty folder just made: another program may have exchanged it for one of its
    // own in that instant, and nothing may then be written into that one.
    bool create(const QString &path);

    // Creates the file `name` in the held folder, new and exclusively, open for writing only.
    // Anything that answers to the name already refuses it: a file (under another letter case,
    // too, where the file system ignores case), a folder, a link, even a dangling one. No
    // handle when it cannot be created.
    FileHandle createFile(const QString &name) const;

    // Whether the entry `name` of the held folder is, itself and not through a link, the file
    // `own` (taken from the handle that created it).
    bool holds(const QString &name, const FileIdentity &own) const;

    // Removes `name` from the held folder, only while it is still the file `own`; whatever has
    // taken its place is left alone.
    void removeIfHolds(const QString &name, const FileIdentity &own) const;

    // Whether path leads to the held folder now.
    bool isAt(const QString &path) const;

private:
    FileHandle handle;
    FileIdentity identity;
};

// The folder that holds the session folder chosen at path: the path without its last non-empty
// component. The save dialog answers ".../Name/" when the user types "Name/", and ".../Name"
// itself must not be taken for the parent.
QString parentFolderOf(const QString &path);
