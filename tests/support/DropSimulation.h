#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

class QWidget;

// Drags and drops URLs on a widget the way Qt delivers a drop from another application: a
// QDragEnterEvent, then (when that was accepted) a QDropEvent, sent through the application.
namespace dropsim {

struct Outcome
{
    bool enterAccepted = false;
    bool dropSent = false;
    bool dropAccepted = false;
    Qt::DropAction dropAction = Qt::IgnoreAction;
};

Outcome dropUrls(QWidget *target, const QList<QUrl> &urls);

// Local files by path.
Outcome dropFiles(QWidget *target, const QStringList &paths);

} // namespace dropsim
