/*
 * Builds the program's global windows and connection module, shows the main window, and frees them
 * again at the end. createApplicationObjects must run before showMainWindow, which reads the menu
 * and its settings action, and destroyApplicationObjects runs once the event loop has returned.
 * Each freed global is reset to null, so later checks such as `if (dmCon)` see it gone. The login
 * window has the menu as its parent, so it is left for the menu to delete.
 */
#include "ApplicationObjects.h"
#include "DeferredFormBuilds.h"
#include "Settings.h"
#include "u_Zorel_DocDeTransmis.h"
#include "u_Zorel_IstoricPreluari.h"
#include "u_Zorel_TecNet_PreluareComenzi.h"
#include "u_Zorim_ExpertSupp_PreluareComenzi_REST.h"
#include "u_Zorim_Menu.h"
#include "u_Zorim_TecNet_PreluareComenzi_REST.h"
#include "u_dmCon.h"
#include "u_mLogin.h"

void createApplicationObjects()
{
    // the work windows' controls are built once the menu is on screen, or at their first show
    zorel::DeferredFormBuilds deferred;
    Zorim_Menu = new TZorim_Menu;
    mLogin = new TmLogin(Zorim_Menu);
    dmCon = new TdmCon;
    Zorel_DocDeTransmis = new TZorel_DocDeTransmis;
    Zorel_TecNet_PreluareComenzi = new TZorel_TecNet_PreluareComenzi;
    Zorim_TecNet_PreluareComenzi_REST = new TZorim_TecNet_PreluareComenzi_REST;
    Zorim_ExpertSupp_PreluareComenzi_REST = new TZorim_ExpertSupp_PreluareComenzi_REST;
    Zorel_IstoricPreluari = new TZorel_IstoricPreluari;
    // Called only after every window it may build has been constructed.
    deferred.buildAfterFirstPaintOf(Zorim_Menu);
}

void showMainWindow()
{
    Zorim_Menu->show();
    // The menu is shown first, so the settings dialog has a visible parent to open over.
    if (zorel::Settings::current().centralHost.isEmpty())
        Zorim_Menu->ActionSetari->trigger();
}

template <class T>
static void destroy(T*& object)
{
    // The pointer is taken by reference so that the global itself, not a copy, ends up null.
    delete object;
    object = nullptr;
}

void destroyApplicationObjects()
{
    destroy(Zorel_IstoricPreluari);
    destroy(Zorim_ExpertSupp_PreluareComenzi_REST);
    destroy(Zorim_TecNet_PreluareComenzi_REST);
    destroy(Zorel_TecNet_PreluareComenzi);
    destroy(Zorel_DocDeTransmis);
    destroy(dmCon);
    mLogin = nullptr; // owned by the menu
    destroy(Zorim_Menu);
}
