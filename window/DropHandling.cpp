// The main window's way in: dropped local files become track rows, one per decoded channel.

#include "NorvaneWindow.h"

#include "AudioDecoder.h"
#include "NorvaneWindowForm.h"
#include "TrackRow.h"

#include <QCollator>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

const int probeRate = 48000;
// The description file has an identifier for at most this many tracks.
const int trackLimit = 22;

// Existing regular files (or links to one) among the local URLs; folders are not expanded.
QStringList localFiles(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (QFileInfo(path).isFile())
            paths.append(path);
    }
    return paths;
}

// Natural order: runs of digits compare by value, so track2 comes before track10.
void sortNaturally(QStringList &paths)
{
    // Qt's collator falls back to a plain code-unit comparison for the C locale and then
    // ignores the numeric mode; the neutral English collation keeps digit runs by value.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English);
    QCollator collator{locale};
    collator.setNumericMode(true);
    std::sort(paths.begin(), paths.end(),
              [&collator](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
}

void acceptAsCopy(QDropEvent *event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace

void NorvaneWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (!mime || !mime->hasUrls())
        return;
    const QList<QUrl> urls = mime->urls();
    if (std::any_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); }))
        acceptAsCopy(event);
}

void NorvaneWindow::dropEvent(QDropEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (!mime)
        return;
    QStringList paths = localFiles(mime->urls());
    sortNaturally(paths);

    QStringList unreadable;
    for (const QString &path : paths) {
        // On the heap: the decoder carries a conversion buffer of half a megabyte.
        const auto decoder = std::make_unique<AudioDecoder>(path, probeRate);
        if (!decoder->isValid()) {
            unreadable.append(QDir::toNativeSeparators(path));
            continue;
        }
        const QString displayName = decoder->displayName;
        const int channels = decoder->channelCount;
        for (int ch = 0; ch < channels; ++ch) {
            if (form->waveList->count() >= trackLimit) {
                // A box opened here would run inside the drop; it is queued to show afterwards.
                QMetaObject::invokeMethod(this, "postMessageBox", Qt::QueuedConnection, Q_ARG(QString, tr("Warning")),
                                          Q_ARG(QString, QStringLiteral("Cannot add more than 22 tracks")));
                return;
            }
            TrackRow::append(form->waveList, waveIcon, TrackRow::trackName(displayName, channels, ch), path, ch);
        }
        if (!event->isAccepted())
            acceptAsCopy(event);
    }

    if (!unreadable.isEmpty())
        QMetaObject::invokeMethod(this, "postMessageBox", Qt::QueuedConnection, Q_ARG(QString, tr("Warning")),
                                  Q_ARG(QString, QStringLiteral("Cannot read media:\n") + unreadable.join(QLatin1Char('\n'))));
}

void NorvaneWindow::postMessageBox(QString title, QString msg)
{
    QMessageBox::warning(this, title, msg, QMessageBox::Ok, QMessageBox::NoButton);
}
