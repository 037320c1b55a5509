/*
 * Polls every 10 ms for the active modal widget and answers it. A message box is recorded, passed
 * to the whileShown hook, then closed with Ok, else Yes, else reject. Other modal widgets go to
 * the dialog hook, or are rejected if they are QDialogs. waitForBoxes runs the event loop so that
 * the polling can take place.
 */
#include "BoxRecorder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>

BoxRecorder::BoxRecorder(QObject *parent)
    : QObject(parent)
{
    connect(&timer, &QTimer::timeout, this, &BoxRecorder::poll);
    timer.start(10);
}

bool BoxRecorder::waitForBoxes(int count, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // qWait processes events, which lets the timer fire while a test waits. seen only grows inside
    // poll.
    while (seen.size() < count && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    return seen.size() >= count;
}

void BoxRecorder::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        Box record;
        record.className = QStringLiteral("QMessageBox");
        record.title = box->windowTitle();
        record.text = box->text();
        record.icon = box->icon();
        record.insideHandler = insideHandler;
        seen.append(record);
        if (whileShown)
            whileShown(record);
        // Ok for the program's own boxes; Yes for a dialog's confirmation (replace a file).
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else if (QAbstractButton *yes = box->button(QMessageBox::Yes))
            yes->click();
        else
            box->reject();
        return;
    }
    if (dialogAnswer) {
        dialogAnswer(modal);
        return;
    }
    // A modal widget that is neither a message box nor a QDialog, with no answer hook set, is left
    // open.
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
}
