#pragma once

#include <QString>
#include <QStringList>

// Runs a system tool (mkfs, mount, losetup...) quietly, found in the system folders; true when it
// ran and succeeded. Its output goes to *output when that is given, and joins *log on failure,
// so that a test can say why it skips.
bool runSystemTool(const QString &program, const QStringList &arguments, QString *log, QString *output = nullptr);

// Runs a shell command as another program would, with /bin/sh; "$1", "$2"... in it are the
// given arguments. True when it ran and exited with 0; why not joins *log.
bool runShell(const QString &command, const QStringList &arguments, QString *log);
