// A second floor of the start-up: a bare Qt program whose one window shows a button with
// text, so that it too loads the font database that any window with text needs.

#include "FirstPaintProbe.h"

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
    window.show();
    return QApplication::exec();
}
