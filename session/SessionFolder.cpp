#include "SessionFolder.h"

#include "FileSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString withoutTrailingSeparators(const QString &path)
{
    QString trimmed = QDir::fromNativeSeparators(path);
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed;
}

// The bytes of a name for the *at calls: one entry of a folder, nothing that could lead out
// of it.
QByteArray entryName(const QString &name)
{
    const QByteArray native = QFile::encodeName(name);
    if (native.isEmpty() || native.contains('/') || native.contains('\0') || native == "." || native == "..")
        return QByteArray();
    return native;
}

// Whether the folder open as `folder` has no entry but "." and "..". Read through a handle of
// its own, so the held one keeps its place.
bool isEmptyFolder(int folder)
{
    const int reading = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (reading < 0)
        return false;
    DIR *entries = ::fdopendir(reading);
    if (!entries) {
        ::close(reading);
        return false;
    }
    bool empty = true;
    while (const dirent *entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(entries);
    return empty;
}

// The parent, open so that it can be synced once the session is written. Where the right to
// read it is missing but the rights to search and to write are given, a folder can still be
// made in it; it is then held for the *at calls alone.
FileHandle openParent(const QByteArray &path, bool *syncable)
{
    FileHandle readable(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    *syncable = readable.isOpen();
    if (readable.isOpen() || errno != EACCES)
        return readable;
    return FileHandle(::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The outcome of a folder's sync: some file systems offer none at all, which is no failure.
bool folderSynced(int error)
{
    return error == 0 || error == EINVAL || error == ENOTSUP;
}

} // namespace

SessionFolder::Creation SessionFolder::create(const QString &path, const QString &sessionMarker)
{
    if (handle.isOpen())
        return Creation::Failed;
    // The last component itself, not what a trailing slash would make the system follow; the
    // rest of the path, links and ".." included, is the system's to resolve, once.
    const QFileInfo chosen(withoutTrailingSeparators(path));
    const QByteArray name = entryName(chosen.fileName());
    const QByteArray parentPath = QFile::encodeName(chosen.path());
    const QByteArray marker = entryName(sessionMarker);
    if (name.isEmpty() || marker.isEmpty() || parentPath.isEmpty() || parentPath.contains('\0'))
        return Creation::Failed;

    bool syncable = false;
    FileHandle held = openParent(parentPath, &syncable);
    if (!held.isOpen())
        return Creation::Failed;
    if (FileIdentity::ofEntryIn(held.get(), marker).known)
        return Creation::InsideSession;
    if (::mkdirat(held.get(), name.constData(), 0777) != 0)
        return Creation::Failed;
    // Held at once through the same parent; a link put at the name in between is not followed.
    FileHandle made(::openat(held.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made.isOpen() || !isEmptyFolder(made.get()))
        return Creation::Failed;
    identity = FileIdentity::ofHandle(made.get());
    if (!identity.known)
        return Creation::Failed;
    handle = std::move(made);
    parent = std::move(held);
    parentSyncable = syncable;
    return Creation::Created;
}

FileHandle SessionFolder::createFile(const QString &name) const
{
    const QByteArray native = entryName(name);
    if (!handle.isOpen() || native.isEmpty())
        return FileHandle();
    return FileHandle(
        ::openat(handle.get(), native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

bool SessionFolder::holds(const QString &name, const FileIdentity &own) const
{
    return FileIdentity::ofEntryIn(handle.get(), entryName(name)).sameAs(own);
}

void SessionFolder::removeIfHolds(const QString &name, const FileIdentity &own) const
{
    if (holds(name, own))
        ::unlinkat(handle.get(), entryName(name).constData(), 0);
}

bool SessionFolder::isAt(const QString &path) const
{
    return FileIdentity::ofPath(path).sameAs(identity);
}

bool SessionFolder::syncEntries() const
{
    if (!handle.isOpen() || !folderSynced(syncWholly(handle.get())))
        return false;
    if (parentSyncable)
        return folderSynced(syncWholly(parent.get()));
    return ::syncfs(handle.get()) == 0;
}
