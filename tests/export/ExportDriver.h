#pragma once

#include "BoxRecorder.h"

#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>

class NorvaneWindow;
class QProgressDialog;
class QWidget;

struct ExportRun
{
    bool result = false;
    QVector<BoxRecorder::Box> boxes;
};

// Calls the window's writeSession slot by name, as the export command's queued call does, but
// synchronously; every message box that opens meanwhile is answered and recorded. Any other
// modal widget (a file dialog) goes to otherDialogs, which must close it; without it, such a
// widget is rejected. whileBoxShows, when given, runs for each message box before it is answered.
ExportRun runExport(NorvaneWindow &window, const QString &sessionDir,
                    std::function<void(QWidget *)> otherDialogs = {},
                    std::function<void(const BoxRecorder::Box &)> whileBoxShows = {});

// Runs `action` once, as soon as the export's progress dialog shows a label that starts with
// `label`; the timer fires whenever the export lets events in. The dialog need not be visible:
// a refresh that reaches the end of its range resets and hides it, yet it is still at that
// stage and still takes a Cancel.
class WhenProgressShows
{
public:
    WhenProgressShows(const QString &label, std::function<void(QProgressDialog &)> action);

    bool happened() const { return done; }

private:
    void poll();

    QTimer timer;
    QString label;
    std::function<void(QProgressDialog &)> action;
    bool done = false;
};
