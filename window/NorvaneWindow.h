#pragma once

#include <QIcon>
#include <QMainWindow>

#include <memory>

struct NorvaneWindowForm;

// The main window: a list of track rows filled by dropping media files on it, and the
// commands that delete rows and export them as a session folder.
class NorvaneWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit NorvaneWindow(QWidget *parent = nullptr);
    ~NorvaneWindow() override;

public slots:
    // Shows a warning box; drop handling queues it so the box opens after the handler.
    void postMessageBox(QString title, QString msg);
    // Exports the track rows into the new folder sessionDirName; true once the session is
    // complete on disk and the success box has been shown.
    bool writeSession(QString sessionDirName);

private slots:
    void on_actionDelete_triggered();
    void on_action_Export_to_Kalvori_Session_triggered();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void restoreWindowSettings();
    void saveWindowSettings();

    std::unique_ptr<NorvaneWindowForm> form;
    QIcon waveIcon;
    // True while writeSession runs; the export command is held back meanwhile.
    bool exportRunning = false;
};
