/*
 * A window's control building either runs at once or is parked in pendingBuild_ and queued with
 * DeferredFormBuilds. buildFormNow runs a parked build once, and setVisible forces it before any
 * show. Non-spontaneous shows are counted and run FormShow through runHandler.
 */
#include "FormWindow.h"
#include "DeferredFormBuilds.h"
#include "Guard.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <utility>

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

void FormWindow::buildForm(std::function<void()> build)
{
    if (!DeferredFormBuilds::collecting()) {
        build();
        return;
    }
    pendingBuild_ = std::move(build);
    DeferredFormBuilds::add(this);
}

void FormWindow::buildFormNow()
{
    if (!pendingBuild_)
        return;
    // The build is taken out before it runs, so formBuilt is already true during it and a
    // reentrant call does nothing.
    const std::function<void()> build = std::exchange(pendingBuild_, nullptr);
    build();
}

void FormWindow::setVisible(bool visible)
{
    if (visible)
        buildFormNow();
    QWidget::setVisible(visible);
}

void FormWindow::showWindow()
{
    show();
    raise();
    activateWindow();
}

void FormWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, so they neither count nor run FormShow.
    if (event->spontaneous())
        return;
    ++formShowCount_;
    runHandler([this] { FormShow(); });
}

void FormWindow::closeEvent(QCloseEvent* event)
{
    // a window not built yet has nothing under way
    if (!formBuilt() || canClose())
        QWidget::closeEvent(event);
    else
        event->ignore();
}

} // namespace zorel
