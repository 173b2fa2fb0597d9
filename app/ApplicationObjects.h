#pragma once

// Creates the program's objects once, in their order, as global instances: the menu,
// the login window, the connection module, the documents window, the legacy TecNet window,
// the TecNet intake window and the ExpertSupplier intake window. Nothing connects and
// nothing is sent here. The work windows build their controls after the menu's first paint
// (or at their first show, if sooner), so that the menu is on screen first.
void createApplicationObjects();
// Frees them in the reverse order, at the end of the program.
void destroyApplicationObjects();
// Shows the main window; on the first run (no central server configured) the settings
// dialog opens over it.
void showMainWindow();
