/*
 * Tests the main window built from the generated form, each in a fresh window inside the private
 * environment. init deletes the settings file before every test, so each starts as a first run.
 * The restart tests close one window so its destructor saves geometry and tool bar state, then
 * open a second to see what comes back. Other tests check the form's objects, texts and layout,
 * the PNG icons and Delete shortcut the window swaps in, the bundled pictures, the wave picture's
 * shape pixel by pixel, and the meta-object.
 */
#include "NorvaneWindow.h"
#include "NorvaneWindowForm.h"
#include "TestEnvironment.h"

#include <QAction>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSettings>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// Finds a descendant of type T by object name; on a miss it logs the name and returns null, so the
// log shows which lookup failed.
template <typename T>
T *child(QWidget &window, const char *name)
{
    T *object = window.findChild<T *>(QString::fromLatin1(name));
    if (!object)
        qWarning("no child %s", name);
    return object;
}

// Both sides go through one pixel format, so the comparison is of pixels and not of the formats
// the two images were loaded in.
QImage rgba(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGBA8888);
}

} // namespace

class WindowTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init before each test function and each data row, so no test restores settings
    // saved by an earlier one.
    void init() { testenv::clearSettings(); }

    void firstStartUsesFormSizeAndTopToolBar();
    void geometryAndToolBarPlaceSurviveRestart();
    void garbageSettingValueIsIgnored_data();
    void garbageSettingValueIsIgnored();
    void destructorWritesBothKeys();
    void formObjectsAndTexts();
    void commandActionsShowPngPicturesAndDeleteKey();
    void imagesAreBundled();
    void waveSilhouetteHasWholeLobes_data();
    void waveSilhouetteHasWholeLobes();
    void unnamedWindowIsNamedNamedWindowKeepsName();
    void quitClosesWindow();
    void metaObjectCasts();
};

void WindowTest::firstStartUsesFormSizeAndTopToolBar()
{
    NorvaneWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // 457 x 321 is the size setupUi gives, which holds when there are no settings to restore.
    QCOMPARE(window.size(), QSize(457, 321));
    QCOMPARE(window.toolBarArea(child<QToolBar>(window, "mainToolBar")), Qt::TopToolBarArea);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Please drag audio files to this window"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Veltrane Kalvori.Norvane"));
    QVERIFY(window.acceptDrops());
    QVERIFY(!QFile::exists(testenv::settingsFilePath())); // the constructor writes nothing
}

void WindowTest::geometryAndToolBarPlaceSurviveRestart()
{
    {
        NorvaneWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setGeometry(40, 50, 620, 480);
        // Adding a tool bar the window already holds moves it to the left area.
        window.addToolBar(Qt::LeftToolBarArea, child<QToolBar>(window, "mainToolBar"));
        // The short wait lets pending events run, so the resize and the move are in place before
        // the destructor saves.
        QTest::qWait(20);
    }
    NorvaneWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Only the size is compared, not the position given as 40, 50.
    QCOMPARE(window.size(), QSize(620, 480));
    QCOMPARE(window.toolBarArea(child<QToolBar>(window, "mainToolBar")), Qt::LeftToolBarArea);
}

void WindowTest::garbageSettingValueIsIgnored_data()
{
    QTest::addColumn<QString>("spoiledKey");
    QTest::newRow("geometry spoiled, state kept") << QStringLiteral("geometry");
    QTest::newRow("state spoiled, geometry kept") << QStringLiteral("windowState");
}

// Saves a 600 x 400 size and a bottom tool bar, then spoils one key. The row checks that the other
// key is still restored on its own.
void WindowTest::garbageSettingValueIsIgnored()
{
    QFETCH(QString, spoiledKey);
    {
        NorvaneWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(600, 400);
        window.addToolBar(Qt::BottomToolBarArea, child<QToolBar>(window, "mainToolBar"));
        QTest::qWait(20);
    }
    {
        QSettings settings;
        // These bytes are not anything saveGeometry or saveState produced, so the restore calls
        // reject them.
        settings.setValue(spoiledKey, QByteArray("\x01\x02not what Qt saved"));
        // sync writes the spoiled value to disk before the new window's QSettings reads it.
        settings.sync();
    }
    NorvaneWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Qt::ToolBarArea area = window.toolBarArea(child<QToolBar>(window, "mainToolBar"));
    // Spoiled geometry falls back to the form size while the bottom tool bar survives. Spoiled
    // state keeps the 600 x 400 size, but the tool bar stays at the top where the form puts it.
    if (spoiledKey == QLatin1String("geometry")) {
        QCOMPARE(window.size(), QSize(457, 321));
        QCOMPARE(area, Qt::BottomToolBarArea);
    } else {
        QCOMPARE(window.size(), QSize(600, 400));
        QCOMPARE(area, Qt::TopToolBarArea);
    }
}

void WindowTest::destructorWritesBothKeys()
{
    {
        NorvaneWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // A fresh QSettings reads the file that the destructor synced.
    QSettings settings;
    QCOMPARE(settings.format(), QSettings::IniFormat);
    // The file name is made from the organization and application names set in prepare, under the
    // INI path that prepare points into the private home.
    QVERIFY(settings.fileName().contains(QStringLiteral("Veltrane/Vexa Norvane.ini")));
    QVERIFY(!settings.value(QStringLiteral("geometry")).toByteArray().isEmpty());
    QVERIFY(!settings.value(QStringLiteral("windowState")).toByteArray().isEmpty());
}

void WindowTest::formObjectsAndTexts()
{
    // The window is never shown here; all form objects exist once the constructor returns.
    NorvaneWindow window;
    QCOMPARE(window.objectName(), QStringLiteral("NorvaneWindow"));

    auto *exportAction = child<QAction>(window, "action_Export_to_Kalvori_Session");
    auto *quitAction = child<QAction>(window, "action_Quit");
    auto *deleteAction = child<QAction>(window, "actionDelete");
    QVERIFY(exportAction && quitAction && deleteAction);
    QCOMPARE(exportAction->text(), QStringLiteral("&Export..."));
    QCOMPARE(quitAction->text(), QStringLiteral("&Quit"));
    QCOMPARE(deleteAction->text(), QStringLiteral("&Delete"));
    QCOMPARE(quitAction->menuRole(), QAction::QuitRole);
    // Unlike the two commands, which get PNG pictures, quit carries no icon.
    QVERIFY(quitAction->icon().isNull());
    for (QAction *action : {exportAction, quitAction, deleteAction}) {
        QCOMPARE(action->parent(), &window);
        // Each tool tip is the text without the mnemonic ampersand and the ellipsis, so
        // "&Export..." must have the tool tip "Export".
        QVERIFY(action->toolTip() == action->text().remove(QLatin1Char('&')).remove(QStringLiteral("...")));
        QVERIFY(action->statusTip().isEmpty());
        QVERIFY(action->whatsThis().isEmpty());
    }

    auto *central = child<QWidget>(window, "centralWidget");
    QCOMPARE(window.centralWidget(), central);
    // qobject_cast gives null when the layout is not a QVBoxLayout, which the next check catches.
    auto *layout = qobject_cast<QVBoxLayout *>(central->layout());
    QVERIFY(layout);
    QCOMPARE(layout->objectName(), QStringLiteral("verticalLayout"));
    QCOMPARE(layout->spacing(), 6);
    QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(layout->count(), 1);

    auto *list = child<QListWidget>(window, "waveList");
    // The list is the layout's only item.
    QCOMPARE(layout->itemAt(0)->widget(), list);
    QCOMPARE(list->parentWidget(), central);
    QCOMPARE(list->styleSheet(), QStringLiteral("QListWidget::item {\n    min-height:2em;\n}"));
    QCOMPARE(list->dragDropMode(), QAbstractItemView::InternalMove);
    QCOMPARE(list->defaultDropAction(), Qt::MoveAction);
    QVERIFY(list->alternatingRowColors());
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(list->uniformItemSizes());
    QCOMPARE(list->count(), 0);

    auto *menuBar = child<QMenuBar>(window, "menuBar");
    QCOMPARE(window.menuBar(), menuBar);
    auto *fileMenu = child<QMenu>(window, "menu_File");
    auto *wavesMenu = child<QMenu>(window, "menuWaves");
    QCOMPARE(fileMenu->title(), QStringLiteral("&File"));
    QCOMPARE(wavesMenu->title(), QStringLiteral("Waves"));
    // The menu bar holds exactly the two menus, in this order, through their menu actions.
    QCOMPARE(menuBar->actions(), (QList<QAction *>{fileMenu->menuAction(), wavesMenu->menuAction()}));
    const QList<QAction *> fileEntries = fileMenu->actions();
    QCOMPARE(fileEntries.size(), 3);
    QCOMPARE(fileEntries.at(0), exportAction);
    QVERIFY(fileEntries.at(1)->isSeparator());
    QCOMPARE(fileEntries.at(2), quitAction);
    QCOMPARE(wavesMenu->actions(), QList<QAction *>{deleteAction});

    auto *toolBar = child<QToolBar>(window, "mainToolBar");
    // The tool bar may move between areas but never float as its own window.
    QVERIFY(!toolBar->isFloatable());
    QVERIFY(toolBar->isMovable());
    QVERIFY(toolBar->windowTitle().isEmpty());
    const QList<QAction *> tools = toolBar->actions();
    QCOMPARE(tools.size(), 3);
    QCOMPARE(tools.at(0), exportAction);
    QVERIFY(tools.at(1)->isSeparator());
    QCOMPARE(tools.at(2), deleteAction);

    auto *statusBar = child<QStatusBar>(window, "statusBar");
    QCOMPARE(window.statusBar(), statusBar);
}

void WindowTest::commandActionsShowPngPicturesAndDeleteKey()
{
    NorvaneWindow window;
    // Pairs each command action with the resource picture its icon must show.
    const struct
    {
        const char *action;
        const char *png;
    } expected[] = {{"action_Export_to_Kalvori_Session", ":/res/export-arrow.png"},
                    {"actionDelete", ":/res/delete-bin.png"}};
    for (const auto &entry : expected) {
        const QIcon icon = child<QAction>(window, entry.action)->icon();
        // Only the 256 px PNG is in the icon: an SVG would report no fixed size.
        QVERIFY2(icon.availableSizes().contains(QSize(256, 256)), entry.action);
        QCOMPARE(icon.availableSizes().size(), 1);
        // The icon's 256 px pixmap must equal the resource PNG pixel for pixel.
        QCOMPARE(rgba(icon.pixmap(QSize(256, 256)).toImage()), rgba(QPixmap(QString::fromLatin1(entry.png)).toImage()));
    }
    auto *deleteAction = child<QAction>(window, "actionDelete");
    QCOMPARE(deleteAction->shortcut(), QKeySequence(Qt::Key_Delete));
    // Checked separately because the form itself gives this action Backspace.
    QVERIFY(deleteAction->shortcut() != QKeySequence(Qt::Key_Backspace));
}

void WindowTest::imagesAreBundled()
{
    // Each name must exist both as a 256 px PNG with an alpha channel and as an SVG.
    for (const char *name : {"wave", "export-arrow", "delete-bin"}) {
        const QString base = QStringLiteral(":/res/") + QLatin1String(name);
        const QImage png(base + QStringLiteral(".png"));
        QCOMPARE(png.size(), QSize(256, 256));
        QVERIFY(png.hasAlphaChannel());
        // The SVG must render through Qt's SVG support, as the form and the track rows use it.
        const QPixmap svg = QIcon(base + QStringLiteral(".svg")).pixmap(QSize(32, 32));
        QVERIFY2(!svg.isNull(), qPrintable(base));
    }
}

void WindowTest::waveSilhouetteHasWholeLobes_data()
{
    // Points in the picture's own units (32 x 32, centre line at y 16) and whether the
    // silhouette covers them. The first lobes rise above the line, dip below and rise again;
    // each is solid right up to the centre line, and only a short line follows the last lobe.
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("covered");
    QTest::newRow("first lobe, near its peak") << QPointF(2.5, 6.0) << true;
    // Rows at 15.7 and 16.3 lie 0.3 units either side of the centre line, 2.4 pixels at 256 px, so
    // they show each lobe is filled up to the line and not past it.
    QTest::newRow("first lobe, just above the line") << QPointF(2.5, 15.7) << true;
    QTest::newRow("first lobe, just below the line") << QPointF(2.5, 16.3) << false;
    QTest::newRow("second lobe, near its peak") << QPointF(5.7, 22.5) << true;
    QTest::newRow("second lobe, just below the line") << QPointF(5.7, 16.3) << true;
    QTest::newRow("second lobe, just above the line") << QPointF(5.7, 15.7) << false;
    QTest::newRow("third lobe, near its peak") << QPointF(8.9, 11.5) << true;
    QTest::newRow("third lobe, just above the line") << QPointF(8.9, 15.7) << true;
    QTest::newRow("third lobe, just below the line") << QPointF(8.9, 16.3) << false;
    QTest::newRow("the line after the lobes") << QPointF(29.0, 16.0) << true;
    QTest::newRow("above the line after the lobes") << QPointF(29.0, 14.5) << false;
}

void WindowTest::waveSilhouetteHasWholeLobes()
{
    QFETCH(QPointF, point);
    QFETCH(bool, covered);
    const int size = 256;
    QSvgRenderer renderer(QStringLiteral(":/res/wave.svg"));
    QVERIFY(renderer.isValid());
    // The image starts fully transparent, so any pixel the SVG leaves untouched keeps alpha 0.
    QImage svg(size, size, QImage::Format_ARGB32_Premultiplied);
    svg.fill(Qt::transparent);
    QPainter painter(&svg);
    // Rendering without bounds fills the painter's whole device, scaling the 32-unit picture to
    // 256 pixels.
    renderer.render(&painter);
    painter.end();
    // The PNG is converted so both pictures are read through one known format.
    const QImage png = QImage(QStringLiteral(":/res/wave.png")).convertToFormat(QImage::Format_ARGB32);

    // Picture units scale by 256 / 32 = 8 and round to the nearest pixel, so (2.5, 15.7) becomes
    // (20, 126).
    const QPoint pixel = (point * (size / 32.0)).toPoint();
    const struct
    {
        const char *which;
        // A reference, so the table does not copy the images.
        const QImage &image;
    } pictures[] = {{"wave.svg", svg}, {"wave.png", png}};
    for (const auto &picture : pictures) {
        const int alpha = qAlpha(picture.image.pixel(pixel));
        const char *which = picture.which;
        // Covered points must be fully opaque and uncovered points fully transparent, with no
        // tolerance for partial alpha.
        if (covered)
            QVERIFY2(alpha == 255, qPrintable(QStringLiteral("%1: alpha %2").arg(which).arg(alpha)));
        else
            QVERIFY2(alpha == 0, qPrintable(QStringLiteral("%1: alpha %2").arg(which).arg(alpha)));
    }
}

void WindowTest::unnamedWindowIsNamedNamedWindowKeepsName()
{
    NorvaneWindow unnamed;
    QCOMPARE(unnamed.objectName(), QStringLiteral("NorvaneWindow"));

    // A plain QMainWindow named before setupUi shows that the form names its target only when the
    // target has no name yet.
    QMainWindow named;
    named.setObjectName(QStringLiteral("alreadyNamed"));
    NorvaneWindowForm form;
    form.setupUi(&named);
    QCOMPARE(named.objectName(), QStringLiteral("alreadyNamed"));
    // setupUi also resizes the target to the form size.
    QCOMPARE(named.size(), QSize(457, 321));
}

void WindowTest::quitClosesWindow()
{
    NorvaneWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The visibility check follows the trigger with no event loop run between, so the close must
    // happen within the trigger call.
    child<QAction>(window, "action_Quit")->trigger();
    QVERIFY(!window.isVisible());
}

void WindowTest::metaObjectCasts()
{
    NorvaneWindow window;
    // The class's own name casts to the object itself, a null name gives null, and a base class
    // name must also give a pointer.
    QCOMPARE(window.qt_metacast("NorvaneWindow"), static_cast<void *>(&window));
    QCOMPARE(window.qt_metacast(nullptr), static_cast<void *>(nullptr));
    QVERIFY(window.qt_metacast("QMainWindow") != nullptr);
    QCOMPARE(QString::fromLatin1(window.metaObject()->className()), QStringLiteral("NorvaneWindow"));
    QCOMPARE(window.metaObject()->superClass(), &QMainWindow::staticMetaObject);
    // tr in this class's context must give back the source text unchanged.
    QCOMPARE(NorvaneWindow::tr("Waves"), QStringLiteral("Waves"));
}

// Expands to main: prepare runs before QApplication exists, then QtTest runs every private slot of
// WindowTest.
NORVANE_TEST_MAIN(WindowTest)
#include "WindowTest.moc"
