// The floor of the start-up: a bare Qt program that shows one empty window of the menu's
// size, with the same probe, and the program's libraries loaded (unused).

#include "FirstPaintProbe.h"
#include "ProgramLibraries.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(312, 354);
    new zorel::bench::FirstPaintProbe(&window);
    // kept, not called: the libraries load as in the program
    [[maybe_unused]] const void* const* volatile libraries = zorel::bench::programLibraries();
    window.show();
    return QApplication::exec();
}
