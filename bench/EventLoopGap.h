#pragma once

#include <QElapsedTimer>
#include <QMetaObject>

namespace zorel::bench {

// The longest stretch the window thread's event loop spent between two waits for events:
// from waking up to blocking again (or to waking up again when it never blocked). The window
// repaints and answers the operator only between such stretches.
class EventLoopGap {
public:
    EventLoopGap();
    ~EventLoopGap();
    EventLoopGap(const EventLoopGap&) = delete;
    EventLoopGap& operator=(const EventLoopGap&) = delete;

    double longestMs() const;

private:
    void awake();
    void aboutToBlock();

    QElapsedTimer clock_;
    qint64 wokeNs_ = -1;
    qint64 longestNs_ = 0;
    QMetaObject::Connection awakeConnection_;
    QMetaObject::Connection blockConnection_;
};

} // namespace zorel::bench
