#pragma once

#include <QString>

// Another program that watches a folder and, the instant a new folder appears in it, exchanges
// that folder with an older one: the new folder is renamed aside and the older one is moved to
// its name. This test program's own mkdir and mkdirat stand in front of the system's for it, so
// that the exchange falls exactly between the making of the folder and whatever comes next.
namespace folderexchange {

// The next folder made under target's name (its last component) is exchanged at once: target
// is renamed to aside, then older to target. Only once; nothing happens before it is armed.
void arm(const QString &target, const QString &older, const QString &aside);

// Whether the armed exchange has taken place, and both renames succeeded.
bool happened();

} // namespace folderexchange
