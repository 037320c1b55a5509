#include "SessionFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

} // namespace

bool SessionFolder::create(const QString &path)
{
    if (handle.isOpen())
        return false;
    // The last component itself, not what a trailing slash would make the system follow, made
    // in the parent that the check for an enclosing session reads; the rest of the path, links
    // and ".." included, is the system's to resolve, once.
    const QByteArray name = entryName(QFileInfo(withoutTrailingSeparators(path)).fileName());
    const QByteArray parentPath = QFile::encodeName(parentFolderOf(path));
    if (name.isEmpty() || parentPath.isEmpty() || parentPath.contains('\0'))
        return false;

    const FileHandle parent(::open(parentPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent.isOpen() || ::mkdirat(parent.get(), name.constData(), 0777) != 0)
        return false;
    // Held at once through the same parent; a link put at the name in between is not followed.
    FileHandle made(::openat(parent.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made.isOpen() || !isEmptyFolder(made.get()))
        return false;
    identity = FileIdentity::ofHandle(made.get());
    handle = std::move(made);
    return identity.known;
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

QString parentFolderOf(const QString &path)
{
    return QFileInfo(withoutTrailingSeparators(path)).path();
}
