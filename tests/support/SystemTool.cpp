/*
 * Runs an external program looked up only in fixed system folders, with its output and errors
 * merged into one stream, and counts success only as a normal exit with code 0; runShell wraps it
 * to run a command through sh -c.
 */
#include "SystemTool.h"

#include <QProcess>
#include <QStandardPaths>

bool runSystemTool(const QString &program, const QStringList &arguments, QString *log, QString *output)
{
    const QString found = QStandardPaths::findExecutable(program, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    if (found.isEmpty()) {
        *log += program + QStringLiteral(" is not installed; ");
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(found, arguments);
    // The limit is sixty seconds; a process still running is killed and reaped before the failure
    // is logged.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        *log += program + QStringLiteral(" did not finish; ");
        return false;
    }
    const QString printed = QString::fromLocal8Bit(process.readAll());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *log += program + QStringLiteral(": ") + printed.trimmed() + QStringLiteral("; ");
        return false;
    }
    if (output)
        *output = printed;
    return true;
}

bool runShell(const QString &command, const QStringList &arguments, QString *log)
{
    // The third argument becomes $0 of the script, so the caller's arguments start at $1.
    return runSystemTool(QStringLiteral("sh"), QStringList{QStringLiteral("-c"), command, QStringLiteral("sh")} + arguments,
                         log);
}
