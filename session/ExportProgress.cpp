/*
 * Shows a progress dialog for an export, counted in units of 4096 samples. startCounting sets the
 * range and restarts the clock; refresh updates the bar at most every 50 ms and reports whether
 * the user cancelled.
 */
#include "ExportProgress.h"

#include <QCoreApplication>

namespace {

const int minimumWidth = 600;
const qint64 samplesPerUnit = 4096;
const qint64 refreshIntervalMs = 50;

// The dialog takes an int: the count in units of 4096, of which only the low 32 bits are kept.
int units(qint64 samples)
{
    // For example, 1,000,000,000 samples / 4096 gives 244140 units.
    return static_cast<int>(static_cast<quint32>(static_cast<quint64>(samples / samplesPerUnit)));
}

} // namespace

ExportProgress::ExportProgress(QWidget *window, const QString &label, const QString &cancelText)
    : dialog(label, cancelText, 0, -1, window)
{
    dialog.setMinimumWidth(minimumWidth);
    dialog.show();
}

void ExportProgress::startCounting(qint64 expectedSamples)
{
    dialog.setRange(0, units(expectedSamples));
    clock.start();
    lastRefresh = 0;
}

bool ExportProgress::refresh(qint64 samplesWritten)
{
    // A refresh before startCounting starts the clock itself.
    if (!clock.isValid())
        clock.start();
    const qint64 now = clock.elapsed();
    // Within 50 ms of the last update it reports no cancel, even if one is pending.
    if (now - lastRefresh < refreshIntervalMs)
        return false;
    lastRefresh = now;
    dialog.setValue(units(samplesWritten));
    // Running the event loop lets the dialog repaint and register a click on cancel.
    processEvents();
    return dialog.wasCanceled();
}

void ExportProgress::processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
