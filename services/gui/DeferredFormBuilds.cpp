#include "DeferredFormBuilds.h"
#include "FormWindow.h"

#include <QEvent>
#include <QList>
#include <QPointer>
#include <QTimer>

namespace zorel {
namespace {

bool collectingNow = false;

// the windows whose building waits, in creation order; one destroyed meanwhile turns null
QList<QPointer<FormWindow>>& waiting()
{
    static QList<QPointer<FormWindow>> windows;
    return windows;
}

// Builds the waiting windows one per turn of the event loop, from the turn after the first
// paint of the window it watches: the paint is done whole before any building starts.
class FirstPaintThenBuild : public QObject {
public:
    explicit FirstPaintThenBuild(QWidget* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, &FirstPaintThenBuild::buildNext);
        }
        return false;
    }

private:
    void buildNext()
    {
        while (!waiting().isEmpty()) {
            const QPointer<FormWindow> window = waiting().takeFirst();
            if (window && !window->formBuilt()) {
                window->buildFormNow();
                break;
            }
        }
        if (waiting().isEmpty())
            deleteLater();
        else
            QTimer::singleShot(0, this, &FirstPaintThenBuild::buildNext);
    }
};

} // namespace

DeferredFormBuilds::DeferredFormBuilds()
{
    collectingNow = true;
}

DeferredFormBuilds::~DeferredFormBuilds()
{
    collectingNow = false;
}

void DeferredFormBuilds::buildAfterFirstPaintOf(QWidget* mainWindow)
{
    new FirstPaintThenBuild(mainWindow);
}

bool DeferredFormBuilds::collecting()
{
    return collectingNow;
}

void DeferredFormBuilds::add(FormWindow* window)
{
    waiting().append(window);
}

} // namespace zorel
