// Runs one export in a process whose file size is limited, so that the session's files meet a
// real write failure (EFBIG) once one of them would grow past the limit.
//
//   export_with_size_limit LIMIT_BYTES SESSION_DIR MEDIA_FILE...
//
// The media files are dropped on a fresh window, then the export runs with the limit in force.
// Prints {"result": bool, "boxes": [{"title", "text", "icon"}...]} on standard output.

#include "DropSimulation.h"
#include "ExportDriver.h"
#include "NorvaneWindow.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    testenv::prepare();
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool limitOk = false;
    const qint64 limit = arguments.value(1).toLongLong(&limitOk);
    if (arguments.size() < 3 || !limitOk || limit < 0) {
        std::fprintf(stderr, "usage: export_with_size_limit LIMIT_BYTES SESSION_DIR MEDIA_FILE...\n");
        return 2;
    }

    NorvaneWindow window;
    window.show();
    dropsim::dropFiles(&window, arguments.mid(3));

    // Without this the kernel would stop the process instead of failing the write.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit fileSize{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
        std::perror("setrlimit");
        return 3;
    }

    const ExportRun run = runExport(window, arguments.at(2));
    QJsonArray boxes;
    for (const BoxRecorder::Box &box : run.boxes)
        boxes.append(QJsonObject{{"title", box.title}, {"text", box.text}, {"icon", box.icon}});
    const QByteArray report = QJsonDocument(QJsonObject{{"result", run.result}, {"boxes", boxes}}).toJson();
    std::fwrite(report.constData(), 1, static_cast<size_t>(report.size()), stdout);
    return 0;
}
