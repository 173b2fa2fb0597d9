// The program's start-up up to the first painted main menu: the same steps as Zorel's main
// (application object, the program's objects, the menu shown), with a probe that reports the
// moment the menu has been painted and ends the process.

#include "ApplicationObjects.h"
#include "FirstPaintProbe.h"
#include "u_Zorim_Menu.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zorel"));
    QApplication::setOrganizationName(QStringLiteral("Zorel"));
    createApplicationObjects();
    new zorel::bench::FirstPaintProbe(Zorim_Menu);
    showMainWindow();
    return QApplication::exec();
}
