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
    enum class Creation { Created, InsideSession, Failed };

    SessionFolder() = default;

    SessionFolder(const SessionFolder &) = delete;
    SessionFolder &operator=(const SessionFolder &) = delete;

    // Creates the one folder at path inside its parent (which must exist) and holds it. The
    // parent is opened once, and both the look for `sessionMarker` in it and the making of the
    // folder go through that handle: a link on the way that another program points elsewhere
    // meanwhile cannot make the look read one folder and the making happen in another.
    // - InsideSession: the parent holds an entry named sessionMarker (a file, a folder or a
    //   link, a dangling one included); nothing has been made.
    // - Failed: the folder cannot be made, or what is held is not the empty folder just made
    //   (another program may have exchanged it for one of its own in that instant; an empty one
    //   cannot be told apart), and nothing may be written into it.
    Creation create(const QString &path, const QString &sessionMarker);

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

    // Brings the held folder's entries to the disk, and then the folder's own entry in the
    // parent it was made in, each through the handle held since. A file system that offers no
    // sync of folders at all is no failure; any other refusal is. Waits for the disk.
    bool syncEntries() const;

private:
    FileHandle parent;
    // The parent could only be held for the *at calls (no right to read it), so it cannot be
    // synced itself; its file system is synced instead.
    bool parentSyncable = false;
    FileHandle handle;
    FileIdentity identity;
};
