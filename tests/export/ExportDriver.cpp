/*
 * Drives the window's export in tests: runExport calls writeSession directly while a BoxRecorder
 * answers and records each box, and WhenProgressShows polls the top-level widgets on a
 * zero-interval timer until the progress dialog shows a matching label.
 */
#include "ExportDriver.h"

#include "NorvaneWindow.h"

#include <QApplication>
#include <QMetaObject>
#include <QProgressDialog>

ExportRun runExport(NorvaneWindow &window, const QString &sessionDir, std::function<void(QWidget *)> otherDialogs,
                    std::function<void(const BoxRecorder::Box &)> whileBoxShows)
{
    BoxRecorder recorder;
    if (otherDialogs)
        recorder.setDialogAnswer(std::move(otherDialogs));
    recorder.setWhileShown(std::move(whileBoxShows));
    ExportRun run;
    // With a direct call, this returns only once writeSession has finished, box loops included.
    QMetaObject::invokeMethod(&window, "writeSession", Qt::DirectConnection, Q_RETURN_ARG(bool, run.result),
                              Q_ARG(QString, sessionDir));
    run.boxes = recorder.boxes();
    return run;
}

WhenProgressShows::WhenProgressShows(const QString &label, std::function<void(QProgressDialog &)> action)
    : label(label)
    , action(std::move(action))
{
    QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
    timer.start(0);
}

void WhenProgressShows::poll()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QProgressDialog *>(widget);
        if (!dialog || !dialog->labelText().startsWith(label))
            continue;
        // Stopping before action runs keeps a timeout delivered during the action from running it
        // a second time.
        timer.stop();
        done = true;
        action(*dialog);
        return;
    }
}
