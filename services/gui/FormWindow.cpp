#include "FormWindow.h"
#include "Guard.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QShowEvent>

namespace zorel {

QPushButton* makeTomatoButton(const QString& name, const QString& text, QWidget* parent, QRect geometry)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    b->setStyleSheet(kPressedTomatoStyle);
    return b;
}

FormWindow::FormWindow(QWidget* parent) : QWidget(parent, Qt::Window) {}

void FormWindow::showWindow()
{
    show();
    raise();
    activateWindow();
}

void FormWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    ++formShowCount_;
    runHandler([this] { FormShow(); });
}

void FormWindow::closeEvent(QCloseEvent* event)
{
    if (canClose())
        QWidget::closeEvent(event);
    else
        event->ignore();
}

} // namespace zorel
