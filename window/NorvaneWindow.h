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

private:
    void restoreWindowSettings();
    void saveWindowSettings();

    std::unique_ptr<NorvaneWindowForm> form;
    QIcon waveIcon;
};
