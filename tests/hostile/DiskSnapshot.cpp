/*
 * Lists a folder as sorted text, so that two snapshots can be compared for equality.
 */
#include "DiskSnapshot.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace disksnapshot {
namespace {

const QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

} // namespace

QStringList treeOf(const QString &folder, const QString &skip)
{
    QStringList paths;
    // The walk is recursive and includes hidden and system entries.
    QDirIterator it(folder, everything, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The added slash keeps a sibling such as skip2 from being taken as lying under skip.
        if (!skip.isEmpty() && (path == skip || path.startsWith(skip + QLatin1Char('/'))))
            continue;
        const QFileInfo info(path);
        // A folder's size is written as -1, and the time in milliseconds, so that growth or a
        // rewrite shows as a changed line.
        paths << QStringLiteral("%1 %2 %3")
                     .arg(path)
                     .arg(info.isDir() ? -1 : info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch());
    }
    // QDirIterator gives no fixed order, so the list is sorted to make snapshots comparable.
    paths.sort();
    return paths;
}

QStringList entriesOf(const QString &folder)
{
    QStringList names = QDir(folder).entryList(everything, QDir::NoSort);
    names.sort();
    return names;
}

} // namespace disksnapshot
