#pragma once

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QtGlobal>

class QWidget;

// The export's progress dialog: not modal, so the window goes on handling input while the export
// processes events at its fixed points. Progress is counted in samples and shown in units of
// 4096; refresh() is the one place where the converting and padding phases let events in.
class ExportProgress
{
public:
    // Shows the dialog at once, busy, at least 600 pixels wide.
    ExportProgress(QWidget *window, const QString &label, const QString &cancelText);

    void setLabel(const QString &text) { dialog.setLabelText(text); }
    void setValue(int value) { dialog.setValue(value); }
    void setBusy() { dialog.setRange(0, -1); }

    // Sets the range for an expected number of samples and starts the refresh clock.
    void startCounting(qint64 expectedSamples);

    // Run after every write: at most once per 50 ms shows how far the export is, processes events
    // and reports whether the user has cancelled. False otherwise, without looking at Cancel.
    bool refresh(qint64 samplesWritten);

    bool wasCanceled() const { return dialog.wasCanceled(); }
    void close() { dialog.close(); }
    void hide() { dialog.hide(); }

    static void processEvents();

private:
    QProgressDialog dialog;
    // Monotonic: a change of the system clock neither stalls nor hurries the refresh.
    QElapsedTimer clock;
    qint64 lastRefresh = 0;
};
