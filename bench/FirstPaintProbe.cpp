#include "FirstPaintProbe.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace zorel::bench {
namespace {

void reportAndExit()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("first-paint-ns %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    _exit(0);
}

} // namespace

FirstPaintProbe::FirstPaintProbe(QWidget* window) : QObject(window)
{
    window->installEventFilter(this);
}

bool FirstPaintProbe::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::Paint && !seen_) {
        seen_ = true;
        // the children are painted and the backing store flushed in the same pass
        QTimer::singleShot(0, &reportAndExit);
    }
    return false;
}

} // namespace zorel::bench
