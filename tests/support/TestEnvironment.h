#pragma once

#include <QApplication>
#include <QString>
#include <QTest>

namespace testenv {

// Gives the process a private home: HOME, the XDG folders and Qt's settings path all point
// into one temporary folder that is removed at exit, so no test reads or writes the user's
// own settings or desktop. Also selects the offscreen platform unless one was chosen, and sets
// the same settings format and names as the program's main. Call before QApplication exists.
void prepare();

// The private home made by prepare().
QString homePath();

// The settings file that a QSettings made with no arguments uses.
QString settingsFilePath();

// Removes the settings file so a test starts as on a first run.
void clearSettings();

} // namespace testenv

// QTEST_MAIN with the private environment prepared first.
#define NORVANE_TEST_MAIN(TestObject)                                                              \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        testenv::prepare();                                                                        \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
