#pragma once

#include "FileIdentity.h"

#include <QString>

// The folder that an export creates, held open from the moment it is made until the export is
// over. Every file of the session is named through that hold, not through the chosen path and
// not through a path read back from the system: a link followed by "..", a real name that is
// not UTF-8, or another program that renames the folder and puts a link at its name meanwhile,
// cannot then send a file anywhere else. Qt and JUCE are handed the same path for a file, so
// both name one file.
class SessionFolder
{
public:
    SessionFolder() = default;
    ~SessionFolder();

    SessionFolder(const SessionFolder &) = delete;
    SessionFolder &operator=(const SessionFolder &) = delete;

    // Creates the one folder at path (its parent must exist) and holds it. False when it cannot
    // be created, or when what stands at the name right afterwards is not a folder.
    bool create(const QString &path);

    // The path of the file `name` in the held folder.
    QString filePath(const QString &name) const;

    // Whether path leads to the held folder now (the same device and inode as when created).
    bool isAt(const QString &path) const;

private:
    int handle = -1;
    FileIdentity identity;
    QString prefix; // what file names are joined to
};

// The folder that holds the session folder chosen at path: the path without its last non-empty
// component. The save dialog answers ".../Name/" when the user types "Name/", and ".../Name"
// itself must not be taken for the parent.
QString parentFolderOf(const QString &path);
