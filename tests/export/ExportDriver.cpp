#include "ExportDriver.h"

#include "NorvaneWindow.h"

#include <QMetaObject>

ExportRun runExport(NorvaneWindow &window, const QString &sessionDir)
{
    BoxRecorder recorder;
    ExportRun run;
    QMetaObject::invokeMethod(&window, "writeSession", Qt::DirectConnection, Q_RETURN_ARG(bool, run.result),
                              Q_ARG(QString, sessionDir));
    run.boxes = recorder.boxes();
    return run;
}
