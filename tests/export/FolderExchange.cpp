/*
 * Puts mkdir and mkdirat in front of the system's calls, so that a one-shot exchange set up by arm
 * runs right after a folder is made. A single function-static Armed record is shared by the
 * wrappers and the folderexchange functions. Only the last component of the new path is compared
 * with the armed name, so a folder of that name made in any parent sets it off.
 */
#include "FolderExchange.h"

#include "RealCall.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

struct Armed
{
    bool armed = false;
    bool happened = false;
    QByteArray name;   // the last component that sets it off
    QByteArray target;
    QByteArray older;
    QByteArray aside;
};

Armed &state()
{
    static Armed armed;
    return armed;
}

const char *lastComponent(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Runs right after a folder has been made at path: the exchange, when armed for that name.
void exchangeIfArmed(const char *path)
{
    Armed &armed = state();
    if (!armed.armed || armed.name != lastComponent(path))
        return;
    // The record is disarmed before the renames, so only the first matching mkdir acts.
    armed.armed = false;
    // target must be moved out first so that older can take its name. The second rename is skipped
    // when the first fails, and happened then stays false.
    armed.happened = std::rename(armed.target.constData(), armed.aside.constData()) == 0
        && std::rename(armed.older.constData(), armed.target.constData()) == 0;
}

} // namespace

extern "C" int mkdir(const char *path, mode_t mode)
{
    // The system's mkdir is looked up once, on the first call, and kept.
    static const auto real = realCall<int (*)(const char *, mode_t)>("mkdir");
    const int result = real(path, mode);
    if (result == 0)
        exchangeIfArmed(path);
    return result;
}

extern "C" int mkdirat(int folder, const char *path, mode_t mode)
{
    static const auto real = realCall<int (*)(int, const char *, mode_t)>("mkdirat");
    const int result = real(folder, path, mode);
    // path may be relative to folder. That does not matter here, because only its last component
    // is compared.
    if (result == 0)
        exchangeIfArmed(path);
    return result;
}

namespace folderexchange {

void arm(const QString &target, const QString &older, const QString &aside)
{
    Armed &armed = state();
    armed.name = QFile::encodeName(QFileInfo(target).fileName());
    armed.target = QFile::encodeName(target);
    armed.older = QFile::encodeName(older);
    armed.aside = QFile::encodeName(aside);
    armed.happened = false;
    // armed is set last, after every path is in place.
    armed.armed = true;
}

bool happened()
{
    return state().happened;
}

} // namespace folderexchange
