#pragma once

#include <QString>
#include <QStringList>

// What a folder holds, for checking that an export wrote nothing where it should not.
namespace disksnapshot {

// Every path below `folder` with its size and modification time, sorted; paths below `skip`
// (and `skip` itself) are left out.
QStringList treeOf(const QString &folder, const QString &skip = QString());

// The names in one folder, hidden ones included, sorted by code unit.
QStringList entriesOf(const QString &folder);

} // namespace disksnapshot
