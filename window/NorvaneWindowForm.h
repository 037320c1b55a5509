#pragma once

class QAction;
class QListWidget;
class QMainWindow;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolBar;
class QVBoxLayout;
class QWidget;

// The main window's fixed widget tree, written as code so that the field order and the
// translation context are exactly those the window relies on. Every object belongs to the
// window through Qt's parent-child ownership; the record itself owns nothing.
struct NorvaneWindowForm
{
    QAction *action_Export_to_Kalvori_Session;
    QAction *action_Quit;
    QAction *actionDelete;
    QWidget *centralWidget;
    QVBoxLayout *verticalLayout;
    QListWidget *waveList;
    QMenuBar *menuBar;
    QMenu *menu_File;
    QMenu *menuWaves;
    QToolBar *mainToolBar;
    QStatusBar *statusBar;

    void setupUi(QMainWindow *window);
    void retranslateUi(QMainWindow *window);
};
