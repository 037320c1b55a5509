// The whole job in a real X window (Xvfb, Qt's xcb platform), driven with the real pointer and
// keyboard: files dropped on the window, a row dragged to another place, a row deleted with
// the Delete key, File > Export..., the path typed into the dialog, the success box closed.
// Then the session folder is checked with the flac tool and the description parsed.

#include "DropSimulation.h"
#include "MediaFixtures.h"
#include "NorvaneWindow.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList rowTexts(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

QPoint screenPointOfRow(QListWidget *list, int row, double heightFraction)
{
    const QRect rect = list->visualItemRect(list->item(row));
    const QPoint local(rect.left() + rect.width() / 3, rect.top() + int(rect.height() * heightFraction));
    return list->viewport()->mapToGlobal(local);
}

QStringList jsonStrings(const QJsonObject &object, const char *key)
{
    QStringList strings;
    for (const QJsonValue &value : object.value(QLatin1String(key)).toArray())
        strings << value.toString();
    return strings;
}

} // namespace

class EndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void personExportsASession();
};

void EndToEndTest::personExportsASession()
{
    QTemporaryDir media;
    QTemporaryDir target;
    QVERIFY(media.isValid() && target.isValid());
    const QStringList files{
        fixtures::toneWav(media.filePath(QStringLiteral("alpha.wav")), 1, 48000, 24000),
        fixtures::toneWav(media.filePath(QStringLiteral("beta.wav")), 2, 44100, 44100),
        fixtures::toneWav(media.filePath(QStringLiteral("gamma.wav")), 1, 48000, 12000, QStringLiteral("pcm_s24le")),
    };
    for (const QString &file : files)
        QVERIFY(!file.isEmpty());

    NorvaneWindow window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *list = window.findChild<QListWidget *>(QStringLiteral("waveList"));

    // A drop from a file manager arrives as these events; no X client of ours can start one.
    QVERIFY(dropsim::dropFiles(&window, files).dropAccepted);
    QCOMPARE(rowTexts(list), (QStringList{"Alpha", "Beta L", "Beta R", "Gamma"}));
    QTest::qWait(200);

    // Gamma goes to the top (dropped on the upper edge of Alpha); then Beta R, which the move
    // shifts into Gamma's old place, is selected and deleted.
    const QPoint from = screenPointOfRow(list, 3, 0.5);
    const QPoint to = screenPointOfRow(list, 0, 0.15);
    const QString session = target.filePath(QStringLiteral("Session1"));
    const QString artifacts = QDir::currentPath() + QStringLiteral("/artifacts");
    QDir().mkpath(artifacts);

    QProcess person;
    person.setProcessChannelMode(QProcess::ForwardedChannels);
    person.start(QStringLiteral(NORVANE_PERSON_SCRIPT),
                 {QString::number(from.x()), QString::number(from.y()), QString::number(to.x()), QString::number(to.y()),
                  QString::number(from.x()), QString::number(from.y()), session,
                  artifacts + QStringLiteral("/e2e-window.png")});
    QVERIFY(person.waitForStarted());
    // A person who gives up while a dialog or box of ours is open would leave that dialog's own
    // event loop running, and this test waiting inside it until ctest kills it. It is closed
    // instead, so that the exit code below reports what went wrong.
    QObject::connect(&person, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &window,
                     [](int exitCode, QProcess::ExitStatus status) {
                         if (exitCode == 0 && status == QProcess::NormalExit)
                             return;
                         if (QWidget *modal = QApplication::activeModalWidget())
                             modal->close();
                     });
    // The event loop must keep running (the drag, the dialog and the box all need it) while
    // the person acts, so wait by processing events.
    QTRY_VERIFY_WITH_TIMEOUT(person.state() == QProcess::NotRunning, 150000);
    QCOMPARE(person.exitStatus(), QProcess::NormalExit);
    QCOMPARE(person.exitCode(), 0);

    QCOMPARE(rowTexts(list), (QStringList{"Gamma", "Alpha", "Beta L"}));
    QCOMPARE(QSettings().value(QStringLiteral("lastFolder")).toString(), QDir(target.path()).absolutePath());

    const QStringList expectedFiles{"Gamma", "Alpha", "Beta L"};
    QStringList present = QDir(session).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QCOMPARE(present, (QStringList{".kalvorisession", "Alpha.flac", "Beta L.flac", "Gamma.flac"}));
    for (const QString &name : expectedFiles) {
        QProcess flac;
        flac.start(QStringLiteral("flac"), {QStringLiteral("-t"), QStringLiteral("-s"), session + '/' + name + ".flac"});
        QVERIFY(flac.waitForFinished(30000));
        QVERIFY2(flac.exitCode() == 0, qPrintable(name + ": " + flac.readAllStandardError()));
    }

    QFile descriptionFile(session + QStringLiteral("/.kalvorisession"));
    QVERIFY(descriptionFile.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonObject description = QJsonDocument::fromJson(descriptionFile.readAll(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(jsonStrings(description, "names"), expectedFiles);
    QCOMPARE(jsonStrings(description, "files"), expectedFiles);
    QCOMPARE(jsonStrings(description, "mapping"), (QStringList{"i.0", "i.1", "i.2"}));
    // The longest source is Beta's second at 44.1 kHz: 48000 frames at 48 kHz.
    QCOMPARE(description.value(QStringLiteral("lengthSamples")).toDouble(), 48000.0);
    QCOMPARE(description.value(QStringLiteral("complete")).toBool(), true);
}

NORVANE_TEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
