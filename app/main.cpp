/*
 * Runs the program: the version option, then the Qt application, the global objects, the event
 * loop, and the teardown once the loop returns.
 */
#include "ApplicationObjects.h"
#include "Error.h"
#include "ErrorBox.h"
#include "VersionOption.h"
#include "u_Zorim_Menu.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    if (printVersionIfAsked(argc, argv))
        return 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zorel"));
    QApplication::setOrganizationName(QStringLiteral("Zorel"));
    try {
        createApplicationObjects();
    } catch (const zorel::Error& e) {
        zorel::ErrorBox::show(e.innermostMessage());
        // A failure while building the objects is shown in a message box and ends the program with
        // exit code 1, before the main window is shown.
        return 1;
    }
    showMainWindow();
    const int code = QApplication::exec();
    destroyApplicationObjects();
    return code;
}
