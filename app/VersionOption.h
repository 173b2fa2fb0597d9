#pragma once

// The program's one command-line option: with "--version" among its arguments, prints
// "Zorel <version>" and returns true, and the program ends there. It is looked at before the
// application object exists, so that it needs no display; every other argument is left to Qt.
bool printVersionIfAsked(int argc, char* argv[]);
