#include "SessionFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

// A path that names the folder open as handle, whatever it is called now and whatever bytes
// its real name holds; empty where the system offers none.
QString pathThroughHandle(int handle, const FileIdentity &identity)
{
#if defined(Q_OS_LINUX)
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(handle);
    if (FileIdentity::ofPath(path).sameAs(identity))
        return path;
#else
    (void)handle;
    (void)identity;
#endif
    return QString();
}

} // namespace

SessionFolder::~SessionFolder()
{
    if (handle >= 0)
        ::close(handle);
}

bool SessionFolder::create(const QString &path)
{
    if (handle >= 0)
        return false;
    // The last component itself, not what a trailing slash would make the system follow.
    const QString trimmed = withoutTrailingSeparators(path);
    const QByteArray native = QFile::encodeName(trimmed);
    if (native.isEmpty() || ::mkdir(native.constData(), 0777) != 0)
        return false;
    // Held at once, by the same bytes that created it; a link put at the name in between is
    // not followed.
    handle = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
        return false;
    identity = FileIdentity::ofHandle(handle);
    prefix = pathThroughHandle(handle, identity);
    // Without such a path the files are named through the chosen path, as it was given; the
    // checks of isAt() then stand between a swapped folder and the description file.
    if (prefix.isEmpty())
        prefix = trimmed;
    return identity.known;
}

QString SessionFolder::filePath(const QString &name) const
{
    return prefix + QLatin1Char('/') + name;
}

bool SessionFolder::isAt(const QString &path) const
{
    return FileIdentity::ofPath(path).sameAs(identity);
}

QString parentFolderOf(const QString &path)
{
    return QFileInfo(withoutTrailingSeparators(path)).path();
}
