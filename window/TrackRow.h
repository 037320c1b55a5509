#pragma once

#include <QString>
#include <QStringList>

class QIcon;
class QListWidget;
class QListWidgetItem;

// One track row stands for one channel of one source file. It is a plain QListWidgetItem:
// the display text is the track name, the decoration the wave icon, and Qt::UserRole holds
// the three entries the export reads: track name, source path, channel index as text.
namespace TrackRow {

enum Entry { NameEntry = 0, PathEntry = 1, ChannelEntry = 2 };

// The track name of channel `channel` of a file with `channelCount` channels: the display
// name alone for mono, " L"/" R" for stereo, " CH n" (counted from 1) beyond.
QString trackName(const QString &displayName, int channelCount, int channel);

// Appends a row at the end of `list`, which owns it.
QListWidgetItem *append(QListWidget *list, const QIcon &icon, const QString &trackName,
                        const QString &sourcePath, int channel);

// The user-role entries of every row, top to bottom, read in one pass.
QVector<QStringList> entriesOf(const QListWidget *list);

} // namespace TrackRow
