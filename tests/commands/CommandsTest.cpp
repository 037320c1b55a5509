/*
 * Qt Test cases for the main window's two commands, delete and export, run on a real
 * NorvaneWindow. Rows come from copies of one generated tone file dropped onto the window.
 * BoxRecorder records the message boxes and, through DialogAnswer, answers the export's file
 * dialog. Settings are cleared before each test, so the remembered export folder always starts out
 * unset. A last case checks through the meta-object that the window declares just four slots with
 * fixed signatures.
 */
#include "BoxRecorder.h"
#include "DropSimulation.h"
#include "MediaFixtures.h"
#include "NorvaneWindow.h"
#include "TestEnvironment.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaMethod>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Found by object name, so renaming the widget makes this return null and the test crash.
QListWidget *listOf(NorvaneWindow &window)
{
    return window.findChild<QListWidget *>(QStringLiteral("waveList"));
}

QAction *actionOf(NorvaneWindow &window, const char *name)
{
    return window.findChild<QAction *>(QLatin1String(name));
}

QStringList rowTexts(NorvaneWindow &window)
{
    QStringList texts;
    for (int i = 0; i < listOf(window)->count(); ++i)
        texts << listOf(window)->item(i)->text();
    return texts;
}

// What the save dialog showed, and the answer given to it (empty: Cancel).
struct DialogAnswer
{
    QString answer;
    QString title;
    QString directory;
    // Counts only QFileDialogs; every other widget handed to the answer callback is closed and
    // left uncounted.
    int shown = 0;

    void install(BoxRecorder &boxes)
    {
        boxes.setDialogAnswer([this](QWidget *widget) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            if (!dialog) {
                widget->close();
                return;
            }
            ++shown;
            title = dialog->windowTitle();
            directory = dialog->directory().absolutePath();
            // An empty answer stands for Cancel, so the test never has to type anything to dismiss
            // the dialog.
            if (answer.isEmpty()) {
                dialog->reject();
                return;
            }
            // Typed into the name field, as a person would: the whole path at once.
            auto *nameField = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            // Without the standard dialog's name field the path cannot be typed, and the dialog is
            // rejected as if cancelled.
            if (!nameField) {
                dialog->reject();
                return;
            }
            nameField->setText(answer);
            // Queued: accepting an existing path opens the dialog's own confirmation box,
            // which the recorder must answer from a fresh timer tick.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        });
    }
};

// Invalid while no export dialog has been accepted since the settings were cleared in init().
QVariant lastFolder()
{
    return QSettings().value(QStringLiteral("lastFolder"));
}

} // namespace

class CommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void deleteRemovesExactlyTheSelection_data();
    void deleteRemovesExactlyTheSelection();
    void deleteKeyTriggersDeleteBackspaceDoesNot();
    void firstExportStartsOnDesktopAndCancelChangesNothing();
    void chosenPathIsRememberedAndExported_data();
    void chosenPathIsRememberedAndExported();
    void classHasExactlyItsFourSlots();

private:
    void fillRows(NorvaneWindow &window, int count);

    QTemporaryDir dir;
    QString mono;
};

// The tone file and its copies live in dir for the whole test case, so every test reuses them.
void CommandsTest::initTestCase()
{
    QVERIFY(dir.isValid());
    mono = fixtures::toneWav(dir.filePath(QStringLiteral("tone.wav")), 1, 48000, 4800);
    QVERIFY(!mono.isEmpty());
}

void CommandsTest::init()
{
    testenv::clearSettings();
}

void CommandsTest::fillRows(NorvaneWindow &window, int count)
{
    // Five differently named copies so the rows can be told apart.
    for (int i = 0; i < count; ++i) {
        const QString copy = dir.filePath(QStringLiteral("row%1.wav").arg(i));
        // Copies made by an earlier test are kept and dropped again; each copy gives the row its
        // Row and index text.
        if (!QFile::exists(copy))
            QVERIFY(QFile::copy(mono, copy));
        dropsim::dropFiles(&window, {copy});
    }
    QCOMPARE(listOf(window)->count(), count);
}

void CommandsTest::deleteRemovesExactlyTheSelection_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QStringList>("remaining");
    QTest::newRow("nothing selected") << QList<int>{} << QStringList{"Row0", "Row1", "Row2", "Row3", "Row4"};
    QTest::newRow("all selected") << QList<int>{0, 1, 2, 3, 4} << QStringList{};
    QTest::newRow("scattered selection") << QList<int>{0, 2, 4} << QStringList{"Row1", "Row3"};
}

void CommandsTest::deleteRemovesExactlyTheSelection()
{
    QFETCH(QList<int>, selected);
    QFETCH(QStringList, remaining);
    NorvaneWindow window;
    BoxRecorder boxes;
    fillRows(window, 5);
    for (int row : selected)
        listOf(window)->item(row)->setSelected(true);
    actionOf(window, "actionDelete")->trigger();
    // Gives any deferred work of the delete command time to run before the rows are read.
    QTest::qWait(20);
    QCOMPARE(rowTexts(window), remaining);
    QVERIFY(boxes.boxes().isEmpty());

    NorvaneWindow emptyWindow; // an empty list is no special case
    actionOf(emptyWindow, "actionDelete")->trigger();
    QCOMPARE(listOf(emptyWindow)->count(), 0);
}

void CommandsTest::deleteKeyTriggersDeleteBackspaceDoesNot()
{
    NorvaneWindow window;
    fillRows(window, 3);
    window.show();
    window.activateWindow();
    // Key shortcuts reach the action only once the window is really active.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QListWidget *list = listOf(window);
    list->setFocus();
    list->setCurrentRow(1);
    list->item(1)->setSelected(true);

    // Backspace must leave all three rows, and only Delete removes the selected second row.
    QTest::keyClick(list, Qt::Key_Backspace);
    QCOMPARE(list->count(), 3);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(rowTexts(window), (QStringList{"Row0", "Row2"}));
}

void CommandsTest::firstExportStartsOnDesktopAndCancelChangesNothing()
{
    NorvaneWindow window;
    BoxRecorder boxes;
    DialogAnswer dialog;
    dialog.install(boxes);
    actionOf(window, "action_Export_to_Kalvori_Session")->trigger();
    // The dialog is answered from a timer, so the test waits for that answer before it looks at
    // what was recorded.
    QTest::qWait(100);

    QCOMPARE(dialog.shown, 1);
    QCOMPARE(dialog.title, QStringLiteral("Target session name"));
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Checks that the desktop lies in the home folder set up for the test, so the dialog is not
    // opening on the real user's desktop.
    QVERIFY(desktop.startsWith(testenv::homePath()));
    QCOMPARE(dialog.directory, QDir(desktop).absolutePath());
    // Cancelling must not store a folder for the next export.
    QVERIFY(!lastFolder().isValid());
    QVERIFY(boxes.boxes().isEmpty()); // no export ran
}

void CommandsTest::chosenPathIsRememberedAndExported_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("makeExistingFile");
    QTest::addColumn<QString>("remembered"); // the folder that holds the session
    QTest::addColumn<QString>("boxTitle");
    QTest::addColumn<QString>("boxTextStart");
    const QString created = QStringLiteral("The following session was created:\n    ");
    QTest::newRow("new folder in an existing one") << QStringLiteral("exports/Session A") << false
                                                  << QStringLiteral("exports") << QStringLiteral("Information")
                                                  << created;
    // Typed as "Session C/": the folder remembered is the one that holds the session, so the
    // next dialog does not open inside it.
    QTest::newRow("name typed with a slash") << QStringLiteral("exports/Session C/") << false
                                             << QStringLiteral("exports") << QStringLiteral("Information") << created;
    QTest::newRow("parent folder missing") << QStringLiteral("missing/Session B") << false
                                           << QStringLiteral("missing") << QStringLiteral("Error")
                                           << QStringLiteral("Unable to create session folder.");
    QTest::newRow("path exists already") << QStringLiteral("exports/taken") << true << QStringLiteral("exports")
                                         << QStringLiteral("Error")
                                         << QStringLiteral("The output folder already exists. Please delete it "
                                                           "first before re-exporting.");
}

void CommandsTest::chosenPathIsRememberedAndExported()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, makeExistingFile);
    QFETCH(QString, remembered);
    QFETCH(QString, boxTitle);
    QFETCH(QString, boxTextStart);

    QTemporaryDir target;
    QDir(target.path()).mkdir(QStringLiteral("exports"));
    // The exports folder exists for every row, while missing never does, which is what makes the
    // create step fail there.
    const QString chosen = target.filePath(relativePath);
    if (makeExistingFile) {
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    NorvaneWindow window;
    BoxRecorder boxes;
    DialogAnswer dialog;
    dialog.answer = chosen;
    dialog.install(boxes);
    fillRows(window, 1);
    actionOf(window, "action_Export_to_Kalvori_Session")->trigger();

    // Stored before the export runs, whatever the export then makes of the path.
    const QString rememberedFolder = target.filePath(remembered);
    QCOMPARE(lastFolder().toString(), rememberedFolder);
    // An existing path first brings the dialog's own replace confirmation (answered Yes).
    const int confirmations = makeExistingFile ? 1 : 0;
    // Up to 20 seconds, since a successful export converts audio and syncs to disk before it shows
    // its box.
    QVERIFY(boxes.waitForBoxes(confirmations + 1, 20000));
    // The box after any replace confirmation is the export's own answer: Information on success,
    // an error otherwise.
    const BoxRecorder::Box box = boxes.boxes().at(confirmations);
    QCOMPARE(box.title, boxTitle);
    QVERIFY2(box.text.startsWith(boxTextStart), qPrintable(box.text));
    if (boxTitle == QLatin1String("Information")) {
        QCOMPARE(box.text, boxTextStart + QDir::toNativeSeparators(chosen));
        QVERIFY(QFile::exists(chosen + QStringLiteral("/.kalvorisession")));
        QVERIFY(QFile::exists(chosen + QStringLiteral("/Row0.flac")));
    }

    // The next export offers the remembered folder, even one that does not exist.
    dialog.answer.clear();
    actionOf(window, "action_Export_to_Kalvori_Session")->trigger();
    QTest::qWait(100);
    QCOMPARE(dialog.shown, 2);
    // The dialog cannot open in a folder that does not exist, so for the missing row only the
    // count of shown dialogs is checked.
    if (QFileInfo::exists(rememberedFolder))
        QCOMPARE(dialog.directory, rememberedFolder);
}

void CommandsTest::classHasExactlyItsFourSlots()
{
    const QMetaObject &meta = NorvaneWindow::staticMetaObject;
    // Counting from methodOffset takes in only the methods NorvaneWindow declares itself, not
    // those it inherits from QObject or QWidget.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 4);
    const struct
    {
        const char *signature;
        const char *returnType;
        QList<QByteArray> parameterNames;
        QMetaMethod::Access access;
    } expected[] = {
        {"postMessageBox(QString,QString)", "void", {"title", "msg"}, QMetaMethod::Public},
        {"writeSession(QString)", "bool", {"sessionDirName"}, QMetaMethod::Public},
        {"on_actionDelete_triggered()", "void", {}, QMetaMethod::Private},
        {"on_action_Export_to_Kalvori_Session_triggered()", "void", {}, QMetaMethod::Private},
    };
    // The expected order is the order in which moc lists the slots, public ones before private
    // ones.
    for (int i = 0; i < 4; ++i) {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        QCOMPARE(method.methodSignature(), QByteArray(expected[i].signature));
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(QByteArray(method.typeName()), QByteArray(expected[i].returnType));
        QCOMPARE(method.parameterNames(), expected[i].parameterNames);
        QCOMPARE(method.access(), expected[i].access);
    }
    // Equal counts and offsets mean the class adds no properties, enums or class info of its own.
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());
    QCOMPARE(meta.enumeratorCount(), meta.enumeratorOffset());
    QCOMPARE(meta.classInfoCount(), meta.classInfoOffset());
    QCOMPARE(meta.constructorCount(), 0);
}

NORVANE_TEST_MAIN(CommandsTest)
#include "CommandsTest.moc"
