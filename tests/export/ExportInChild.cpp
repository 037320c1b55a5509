// Runs one export in a process of its own, under conditions that a test process cannot take on
// itself: a file size limit, so that the session's files meet a real write failure (EFBIG) once
// one of them would grow past it; or a mount namespace in which /proc is covered by an empty
// file system, as in sandboxes without /proc. Optionally another program's command runs once
// the progress dialog shows a given stage.
//
//   export_in_child [--size-limit BYTES] [--hide-proc] [--at LABEL COMMAND] SESSION_DIR MEDIA_FILE...
//
// The media files are dropped on a fresh window, then the export runs with the conditions in
// force; COMMAND goes to /bin/sh in the working folder. Prints {"result": bool, "boxes":
// [{"title", "text", "icon"}...], "commandRan": bool} on standard output, or {"skipped": WHY}
// when /proc cannot be hidden here.

#include "DropSimulation.h"
#include "ExportDriver.h"
#include "NorvaneWindow.h"
#include "SystemTool.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void print(const QJsonObject &report)
{
    const QByteArray text = QJsonDocument(report).toJson();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
}

QString systemError(const char *call)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(call), QString::fromLocal8Bit(std::strerror(errno)));
}

// Covers /proc for this thread, the one that exports, in a mount namespace of its own; the
// rest of the system keeps its /proc. Empty when done, else why not.
QString hideProc()
{
    if (::geteuid() != 0)
        return QStringLiteral("hiding /proc needs root");
    if (::unshare(CLONE_NEWNS) != 0)
        return systemError("unshare");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return systemError("mount --make-rprivate /");
    if (::mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=64k,mode=0555") != 0)
        return systemError("mount tmpfs on /proc");
    if (::access("/proc/self", F_OK) == 0)
        return QStringLiteral("/proc/self is still there");
    return QString();
}

} // namespace

int main(int argc, char **argv)
{
    testenv::prepare();
    QApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    qint64 sizeLimit = -1;
    bool withoutProc = false;
    QString stage;
    QString command;
    bool usable = true;
    while (usable && !arguments.isEmpty() && arguments.first().startsWith(QLatin1String("--"))) {
        const QString option = arguments.takeFirst();
        if (option == QLatin1String("--size-limit") && !arguments.isEmpty())
            sizeLimit = arguments.takeFirst().toLongLong(&usable);
        else if (option == QLatin1String("--hide-proc"))
            withoutProc = true;
        else if (option == QLatin1String("--at") && arguments.size() >= 2) {
            stage = arguments.takeFirst();
            command = arguments.takeFirst();
        } else
            usable = false;
    }
    if (!usable || arguments.isEmpty()) {
        std::fprintf(stderr, "usage: export_in_child [--size-limit BYTES] [--hide-proc] [--at LABEL COMMAND] "
                             "SESSION_DIR MEDIA_FILE...\n");
        return 2;
    }

    NorvaneWindow window;
    window.show();
    dropsim::dropFiles(&window, arguments.mid(1));

    bool commandRan = false;
    std::unique_ptr<WhenProgressShows> atStage;
    if (!stage.isEmpty()) {
        atStage = std::make_unique<WhenProgressShows>(stage, [&](QProgressDialog &) {
            QString log;
            commandRan = runShell(command, {}, &log);
            if (!commandRan)
                std::fprintf(stderr, "export_in_child: %s\n", qPrintable(log));
        });
    }
    if (sizeLimit >= 0) {
        // Without this the kernel would stop the process instead of failing the write.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit fileSize{static_cast<rlim_t>(sizeLimit), static_cast<rlim_t>(sizeLimit)};
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
            std::perror("setrlimit");
            return 3;
        }
    }
    if (withoutProc) {
        const QString whyNot = hideProc();
        if (!whyNot.isEmpty()) {
            print(QJsonObject{{"skipped", whyNot}});
            return 0;
        }
    }

    const ExportRun run = runExport(window, arguments.first());
    // The sanitizers' leak check at exit reads /proc again.
    if (withoutProc)
        ::umount2("/proc", MNT_DETACH);

    QJsonArray boxes;
    for (const BoxRecorder::Box &box : run.boxes)
        boxes.append(QJsonObject{{"title", box.title}, {"text", box.text}, {"icon", box.icon}});
    print(QJsonObject{{"result", run.result}, {"boxes", boxes}, {"commandRan", commandRan}});
    return 0;
}
