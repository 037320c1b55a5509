#include "NorvaneWindow.h"

#include "FfmpegInit.h"
#include "NorvaneWindowForm.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QSettings>
#include <QStatusBar>

namespace {

const char *const geometryKey = "geometry";
const char *const windowStateKey = "windowState";
const int windowStateVersion = 0;

QIcon singleImageIcon(const QString &resourcePath)
{
    QIcon icon;
    icon.addFile(resourcePath, QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

} // namespace

NorvaneWindow::NorvaneWindow(QWidget *parent)
    : QMainWindow(parent)
    , form(new NorvaneWindowForm)
{
    initFfmpeg();
    waveIcon.addFile(QStringLiteral(":/res/wave.svg"), QSize(), QIcon::Normal, QIcon::Off);
    form->setupUi(this);

    // The form carries SVG icons and a Backspace shortcut; the shown window uses the PNG
    // pictures and the Delete key instead.
    form->action_Export_to_Kalvori_Session->setIcon(singleImageIcon(QStringLiteral(":/res/export-arrow.png")));
    form->actionDelete->setIcon(singleImageIcon(QStringLiteral(":/res/delete-bin.png")));
    form->actionDelete->setShortcut(QKeySequence(QCoreApplication::translate("NorvaneWindow", "Delete", nullptr, -1),
                                                 QKeySequence::NativeText));

    setAcceptDrops(true);
    restoreWindowSettings();
    statusBar()->showMessage(tr("Please drag audio files to this window"), 0);
}

NorvaneWindow::~NorvaneWindow()
{
    saveWindowSettings();
    form.reset();
}

void NorvaneWindow::restoreWindowSettings()
{
    // A value Qt does not accept is ignored by the restore calls themselves; the window then
    // keeps the form's size and tool bar place.
    QSettings settings;
    restoreGeometry(settings.value(geometryKey).toByteArray());
    restoreState(settings.value(windowStateKey).toByteArray(), windowStateVersion);
}

void NorvaneWindow::saveWindowSettings()
{
    QSettings settings;
    settings.setValue(geometryKey, saveGeometry());
    settings.setValue(windowStateKey, saveState(windowStateVersion));
    settings.sync();
}
