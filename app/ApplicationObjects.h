#pragma once

// Creates the program's objects once, in their order, as global instances: the menu,
// the login window, the connection module, the documents window, the legacy TecNet window,
// the TecNet intake window and the ExpertSupplier intake window. Nothing connects and
// nothing is sent here.
void createApplicationObjects();
// Frees them in the reverse order, at the end of the program.
void destroyApplicationObjects();
