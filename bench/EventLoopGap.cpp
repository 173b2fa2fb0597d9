/*
 * Tracks the longest busy stretch of the thread's event loop by listening to the dispatcher's
 * awake and aboutToBlock signals: awake opens a stretch, aboutToBlock closes it and marks the loop
 * as waiting with -1. The lambdas capture this, so the destructor must disconnect both.
 */
#include "EventLoopGap.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <algorithm>
#include <cstdio>

namespace zorel::bench {

EventLoopGap::EventLoopGap()
{
    clock_.start();
    // Counting construction as a wake makes the work right after it, before the first block, a
    // measured stretch.
    wokeNs_ = clock_.nsecsElapsed();
    QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
    awakeConnection_ = QObject::connect(d, &QAbstractEventDispatcher::awake, [this] { awake(); });
    blockConnection_ = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [this] { aboutToBlock(); });
}

EventLoopGap::~EventLoopGap()
{
    QObject::disconnect(awakeConnection_);
    QObject::disconnect(blockConnection_);
}

void EventLoopGap::awake()
{
    const qint64 now = clock_.nsecsElapsed();
    // awake without a block in between: the loop went round without waiting
    if (wokeNs_ >= 0)
        longestNs_ = std::max(longestNs_, now - wokeNs_);
    wokeNs_ = now;
}

void EventLoopGap::aboutToBlock()
{
    if (wokeNs_ >= 0) {
        const qint64 now = clock_.nsecsElapsed();
        // GAPTRACE prints each stretch over 30 ms with its time since construction, to locate the
        // slow ones.
        if (qEnvironmentVariableIsSet("GAPTRACE") && now - wokeNs_ > 30000000)
            fprintf(stderr, "gap %.1f ms at %.1f ms\n", (now - wokeNs_) / 1e6, now / 1e6);
        longestNs_ = std::max(longestNs_, now - wokeNs_);
    }
    // -1 means waiting, so the next awake opens a new stretch instead of closing one.
    wokeNs_ = -1;
}

double EventLoopGap::longestMs() const
{
    return double(longestNs_) / 1e6;
}

} // namespace zorel::bench
