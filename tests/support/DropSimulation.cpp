/*
 * Simulates dropping URLs onto the centre of a widget by sending it a drag-enter event and then a
 * drop event directly, offering copy, move and link. It reports what the widget accepted.
 * dropFiles first turns paths into local-file URLs.
 */
#include "DropSimulation.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace dropsim {

Outcome dropUrls(QWidget *target, const QList<QUrl> &urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint where = target->rect().center();
    Outcome outcome;

    QDragEnterEvent enter(where, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    // The event starts out ignored, so isAccepted() afterwards is true only if the widget's
    // handler accepted it.
    enter.ignore();
    QApplication::sendEvent(target, &enter);
    outcome.enterAccepted = enter.isAccepted();
    // As in a real drag, no drop follows a refused enter, and dropSent stays false.
    if (!outcome.enterAccepted)
        return outcome;

    QDropEvent drop(QPointF(where), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &mime, Qt::LeftButton,
                    Qt::NoModifier);
    drop.ignore();
    QApplication::sendEvent(target, &drop);
    outcome.dropSent = true;
    outcome.dropAccepted = drop.isAccepted();
    // Reports the action the handler chose, which may differ from the proposed one.
    outcome.dropAction = drop.dropAction();
    return outcome;
}

Outcome dropFiles(QWidget *target, const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return dropUrls(target, urls);
}

} // namespace dropsim
