#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>

// Answers every modal QMessageBox that opens while it is alive, from a timer, and records
// what it showed. A test marks the stretches in which no box may open (inside an event
// handler) with setInsideHandler; a box seen then is recorded with insideHandler set.
class BoxRecorder : public QObject
{
    Q_OBJECT

public:
    struct Box
    {
        QString className; // "QMessageBox"
        QString title;
        QString text;
        int icon = 0; // QMessageBox::Icon
        bool insideHandler = false;
    };

    explicit BoxRecorder(QObject *parent = nullptr);

    // While set, a box that appears is flagged as shown inside a handler.
    void setInsideHandler(bool inside) { insideHandler = inside; }

    // Called for a modal widget that is not a message box (a file dialog, say); it must
    // close the widget. Without one, such widgets are rejected.
    void setDialogAnswer(std::function<void(QWidget *)> answer) { dialogAnswer = std::move(answer); }

    // Called for every message box once it shows, before it is answered: what holds while the
    // box is open can be looked at there.
    void setWhileShown(std::function<void(const Box &)> look) { whileShown = std::move(look); }

    const QVector<Box> &boxes() const { return seen; }
    void clear() { seen.clear(); }

    // Processes events until count boxes have been seen or timeoutMs passed.
    bool waitForBoxes(int count, int timeoutMs = 5000);

private:
    void poll();

    QTimer timer;
    QVector<Box> seen;
    bool insideHandler = false;
    std::function<void(QWidget *)> dialogAnswer;
    std::function<void(const Box &)> whileShown;
};
