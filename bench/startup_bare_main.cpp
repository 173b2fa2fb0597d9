// The floor of the start-up: a bare Qt program that shows one empty window of the menu's
// size, with the same probe.

#include "FirstPaintProbe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(312, 354);
    new zorel::bench::FirstPaintProbe(&window);
    window.show();
    return QApplication::exec();
}
