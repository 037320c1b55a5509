/*
 * Puts open in front of the system's call, so that an action set by beforeOpening runs just before
 * the real open of one exact path. The path is compared byte for byte, so another spelling of the
 * same file does not match. The record is disarmed before the action runs, so any open the action
 * makes itself passes straight through.
 */
#include "OpenHook.h"

#include "RealCall.h"

#include <QByteArray>
#include <QFile>

#include <cstdarg>

#include <fcntl.h>
#include <sys/types.h>

namespace {

struct Armed
{
    bool armed = false;
    bool happened = false;
    QByteArray path;
    std::function<void()> action;
};

Armed &state()
{
    static Armed armed;
    return armed;
}

void actIfArmed(const char *path)
{
    Armed &armed = state();
    if (!armed.armed || armed.path != path)
        return;
    armed.armed = false;
    armed.happened = true;
    armed.action();
}

} // namespace

extern "C" int open(const char *path, int flags, ...)
{
    static const auto real = realCall<int (*)(const char *, int, ...)>("open");
    // The mode is there only when the call may create a file.
    mode_t mode = 0;
    // O_TMPFILE shares bits with O_DIRECTORY, so all of its bits must be present.
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    actIfArmed(path);
    // When no file is created, mode is 0, and the system ignores it.
    return real(path, flags, mode);
}

namespace openhook {

void beforeOpening(const QString &path, std::function<void()> action)
{
    Armed &armed = state();
    armed.path = QFile::encodeName(path);
    armed.action = std::move(action);
    armed.happened = false;
    armed.armed = true;
}

bool happened()
{
    return state().happened;
}

} // namespace openhook
