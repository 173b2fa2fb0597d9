// A second floor of the start-up: a bare Qt program whose one window shows a button with
// text, so that it too loads the font database that any window with text needs; the program's
// libraries are loaded as in the first.

#include "FirstPaintProbe.h"
#include "ProgramLibraries.h"

#include <QApplication>
#include <QPushButton>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(312, 354);
    auto* button = new QPushButton(QStringLiteral("Login"), &window);
    button->setGeometry(0, 0, 90, 50);
    new zorel::bench::FirstPaintProbe(&window);
    // kept, not called: the libraries load as in the program
    [[maybe_unused]] const void* const* volatile libraries = zorel::bench::programLibraries();
    window.show();
    return QApplication::exec();
}
