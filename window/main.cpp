#include "NorvaneWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSettings>

int main(int argc, char *argv[])
{
    // Every QSettings made later with no arguments picks up this format and these names.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QCoreApplication::setOrganizationName(QStringLiteral("Veltrane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("veltrane.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Vexa Norvane"));

    QApplication application(argc, argv);
    NorvaneWindow window;
    window.show();
    return application.exec();
}
