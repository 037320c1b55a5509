/*
 * Builds the main window's widget tree in code: three actions, a list filling a margin-free
 * central layout, a menu bar with File and Waves menus, a non-floatable toolbar and a status bar,
 * all parented to the window. setupUi creates and arranges everything, calls retranslateUi for the
 * visible texts, then wires the signals. retranslateUi only sets texts and the delete shortcut, so
 * it can be run again on its own.
 */
#include "NorvaneWindowForm.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QKeySequence>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidget>

namespace {

QString translated(const char *sourceText)
{
    // The context "NorvaneWindow" matches the one TrackRow uses, so all of the window's strings
    // share one translation context; -1 means no plural form is chosen.
    return QCoreApplication::translate("NorvaneWindow", sourceText, nullptr, -1);
}

QIcon iconFrom(const QString &resourcePath)
{
    QIcon icon;
    // The default QSize registers the file for any requested size, in the normal, off state only.
    icon.addFile(resourcePath, QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

} // namespace

void NorvaneWindowForm::setupUi(QMainWindow *window)
{
    // A name set by the caller is kept; the default is only filled in when none exists.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("NorvaneWindow"));
    window->resize(457, 321);
    window->setUnifiedTitleAndToolBarOnMac(false);

    action_Export_to_Kalvori_Session = new QAction(window);
    action_Export_to_Kalvori_Session->setObjectName(QStringLiteral("action_Export_to_Kalvori_Session"));
    action_Export_to_Kalvori_Session->setIcon(iconFrom(QStringLiteral(":/res/export-arrow.svg")));

    action_Quit = new QAction(window);
    action_Quit->setObjectName(QStringLiteral("action_Quit"));
    action_Quit->setMenuRole(QAction::QuitRole);

    actionDelete = new QAction(window);
    actionDelete->setObjectName(QStringLiteral("actionDelete"));
    actionDelete->setIcon(iconFrom(QStringLiteral(":/res/delete-bin.svg")));

    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));

    verticalLayout = new QVBoxLayout(centralWidget);
    verticalLayout->setSpacing(6);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    waveList = new QListWidget(centralWidget);
    waveList->setObjectName(QStringLiteral("waveList"));
    waveList->setStyleSheet(QStringLiteral("QListWidget::item {\n    min-height:2em;\n}"));
    // Rows can only be reordered by dragging within the list, and that order is the top-to-bottom
    // order entriesOf reads.
    waveList->setDragDropMode(QAbstractItemView::InternalMove);
    waveList->setDefaultDropAction(Qt::MoveAction);
    waveList->setAlternatingRowColors(true);
    // Several rows can be selected at once, so Delete can act on all of them.
    waveList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The stylesheet's 2em minimum gives every row the same height, which lets the list skip
    // measuring each row.
    waveList->setUniformItemSizes(true);

    verticalLayout->addWidget(waveList);
    window->setCentralWidget(centralWidget);

    menuBar = new QMenuBar(window);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    menuBar->setGeometry(QRect(0, 0, 457, 22));
    menu_File = new QMenu(menuBar);
    menu_File->setObjectName(QStringLiteral("menu_File"));
    menuWaves = new QMenu(menuBar);
    menuWaves->setObjectName(QStringLiteral("menuWaves"));
    window->setMenuBar(menuBar);

    mainToolBar = new QToolBar(window);
    mainToolBar->setObjectName(QStringLiteral("mainToolBar"));
    mainToolBar->setFloatable(false);
    window->addToolBar(Qt::TopToolBarArea, mainToolBar);

    statusBar = new QStatusBar(window);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    window->setStatusBar(statusBar);

    menuBar->addAction(menu_File->menuAction());
    menuBar->addAction(menuWaves->menuAction());
    menu_File->addAction(action_Export_to_Kalvori_Session);
    menu_File->addSeparator();
    menu_File->addAction(action_Quit);
    menuWaves->addAction(actionDelete);
    mainToolBar->addAction(action_Export_to_Kalvori_Session);
    mainToolBar->addSeparator();
    mainToolBar->addAction(actionDelete);

    retranslateUi(window);

    QObject::connect(action_Quit, SIGNAL(triggered()), window, SLOT(close()));
    // This must come after every objectName is set: it connects, for example, actionDelete's
    // triggered signal to the window's on_actionDelete_triggered slot.
    QMetaObject::connectSlotsByName(window);
}

void NorvaneWindowForm::retranslateUi(QMainWindow *window)
{
    window->setWindowTitle(translated("Veltrane Kalvori.Norvane"));
    action_Export_to_Kalvori_Session->setText(translated("&Export..."));
    action_Quit->setText(translated("&Quit"));
    actionDelete->setText(translated("&Delete"));
    // The key text passes through translation and is parsed in native form, so a translation can
    // swap in another key.
    actionDelete->setShortcut(QKeySequence(translated("Backspace"), QKeySequence::NativeText));
    menu_File->setTitle(translated("&File"));
    menuWaves->setTitle(translated("Waves"));
}
