/*
 * Builds one private temporary home per process and points HOME, the XDG variables and the
 * QSettings INI path into it. prepare must run first; the other functions read the same folder and
 * the settings file named by the application names it sets.
 */
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace testenv {
namespace {

// The folder is created on the first call and removed when statics are destroyed at exit; every
// call returns the same folder.
QTemporaryDir &home()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/norvane-test-home-XXXXXX"));
    return dir;
}

} // namespace

void prepare()
{
    const QByteArray root = home().path().toUtf8();
    for (const char *sub : {"config", "data", "cache", "runtime", "Desktop"})
        QDir().mkpath(home().path() + QLatin1Char('/') + QLatin1String(sub));
    // Owner-only permissions, 0700, which the XDG base directory rules expect of the runtime
    // folder.
    QFile::setPermissions(home().path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
    qputenv("XDG_DESKTOP_DIR", root + "/Desktop");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // In test mode QStandardPaths returns test-specific locations, so Qt's own lookups also stay
    // away from the user's folders.
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home().path() + QStringLiteral("/config"));
    QCoreApplication::setOrganizationName(QStringLiteral("Veltrane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("veltrane.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Vexa Norvane"));
}

QString homePath()
{
    return home().path();
}

QString settingsFilePath()
{
    // A default-constructed QSettings uses the format, path and names that prepare set.
    return QSettings().fileName();
}

void clearSettings()
{
    QFile::remove(settingsFilePath());
}

} // namespace testenv
