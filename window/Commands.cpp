// The two commands of the main window: deleting selected rows and starting an export.

#include "NorvaneWindow.h"

#include "NorvaneWindowForm.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QSettings>
#include <QStandardPaths>

namespace {

const char *const lastFolderKey = "lastFolder";

} // namespace

void NorvaneWindow::on_actionDelete_triggered()
{
    const QList<QListWidgetItem *> selected = form->waveList->selectedItems();
    // Destroying an item takes its row out of the list at once.
    for (QListWidgetItem *row : selected)
        delete row;
}

void NorvaneWindow::on_action_Export_to_Kalvori_Session_triggered()
{
    // The action is disabled while an export runs; a trigger that reaches the slot anyway (from
    // code) opens no dialog either.
    if (exportRunning)
        return;
    QSettings settings;
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString startFolder = settings.value(lastFolderKey, desktop).toString();
    const QString caption = tr("Target session name");
    const QString chosen = QFileDialog::getSaveFileName(this, caption, startFolder, QString());
    if (chosen.isEmpty())
        return;

    // The folder that holds the new session: for a chosen ".../Name/" (a name typed with a
    // slash) that is "...", not the session folder itself.
    settings.setValue(lastFolderKey, QFileInfo(QDir::cleanPath(chosen)).absolutePath());
    settings.sync();
    // The export runs from the event loop once this command has returned.
    QMetaObject::invokeMethod(this, "writeSession", Qt::QueuedConnection, Q_ARG(QString, chosen));
}
