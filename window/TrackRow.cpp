#include "TrackRow.h"

#include <QCoreApplication>
#include <QIcon>
#include <QListWidget>
#include <QVector>

namespace TrackRow {

QString trackName(const QString &displayName, int channelCount, int channel)
{
    if (channelCount == 1)
        return displayName;
    if (channelCount == 2) {
        // The letters stay untranslated; only the format is looked up.
        const QString letter = channel == 0 ? QStringLiteral("L") : QStringLiteral("R");
        return displayName + QCoreApplication::translate("NorvaneWindow", " %1").arg(letter);
    }
    return displayName + QCoreApplication::translate("NorvaneWindow", " CH %1").arg(channel + 1);
}

QListWidgetItem *append(QListWidget *list, const QIcon &icon, const QString &name, const QString &sourcePath,
                        int channel)
{
    auto *row = new QListWidgetItem(list);
    row->setData(Qt::DecorationRole, icon);
    row->setData(Qt::DisplayRole, name);
    // The name entry is read back from the row, so it is exactly what the row shows.
    const QStringList entries{row->data(Qt::DisplayRole).toString(), sourcePath, QString::number(channel, 10)};
    row->setData(Qt::UserRole, entries);
    return row;
}

QVector<QStringList> entriesOf(const QListWidget *list)
{
    QVector<QStringList> entries;
    const int count = list->count();
    entries.reserve(count);
    for (int i = 0; i < count; ++i)
        entries.append(list->item(i)->data(Qt::UserRole).toStringList());
    return entries;
}

} // namespace TrackRow
