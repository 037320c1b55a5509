#pragma once

#include "BoxRecorder.h"

#include <QString>
#include <QVector>

class NorvaneWindow;

struct ExportRun
{
    bool result = false;
    QVector<BoxRecorder::Box> boxes;
};

// Calls the window's writeSession slot by name, as the export command's queued call does, but
// synchronously; every message box that opens meanwhile is answered and recorded.
ExportRun runExport(NorvaneWindow &window, const QString &sessionDir);
