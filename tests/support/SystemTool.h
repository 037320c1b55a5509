#pragma once

#include <QString>
#include <QStringList>

// Runs a system tool (mkfs, mount, losetup...) quietly, found in the system folders; true when it
// ran and succeeded. Its output goes to *output when that is given, and joins *log on failure,
// so that a test can say why it skips.
bool runSystemTool(const QString &program, const QStringList &arguments, QString *log, QString *output = nullptr);
