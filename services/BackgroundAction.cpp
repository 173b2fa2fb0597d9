/*
 * Runs each piece of work on a QThread of its own inside a UserAction scope, then posts a queued
 * call to finish() on this object's thread. finish() joins and deletes the thread, drops the
 * action from a program-wide set and calls the completion. The set gains an action when start()
 * launches its thread and loses it in finish() or stopAndWait(), which lets runningCount, stopAll
 * and waitForAll act on every action at once. stopAndWait() clears the thread and the completion,
 * so a finish() that is still queued finds no thread and returns.
 */
#include "BackgroundAction.h"
#include "Error.h"
#include "UserAction.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <set>

namespace zorel {
namespace {

// Only start, finish and stopAndWait change the set; the worker lambda never touches it.
std::set<BackgroundAction*>& running()
{
    static std::set<BackgroundAction*> all;
    return all;
}

} // namespace

BackgroundAction::BackgroundAction(QObject* parent) : QObject(parent) {}

BackgroundAction::~BackgroundAction()
{
    stopAndWait();
}

void BackgroundAction::stopAndWait()
{
    running().erase(this);
    if (!thread_)
        return;
    // The flag goes up before the join so that work which reads stopFlag() can return; otherwise
    // wait() lasts until the work ends by itself.
    stop_ = true;
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    done_ = nullptr;
}

void BackgroundAction::start(Work work, Done done)
{
    // thread_ stays set until finish() or stopAndWait() clears it, so a second start() in between
    // throws instead of losing the first thread.
    if (thread_)
        throw Error(QStringLiteral("Operatia anterioara nu s-a terminat"));
    stop_ = false;
    done_ = std::move(done);
    thread_ = QThread::create([this, work = std::move(work)] {
        std::exception_ptr error;
        {
            // The inner block ends the UserAction before the completion is posted.
            UserAction action;
            try {
                work();
            } catch (...) {
                // The exception is carried to the object's thread instead of escaping the thread
                // function.
                error = std::current_exception();
            }
        }
        // posted after every signal the work emitted, so the window sees them first
        QMetaObject::invokeMethod(this, [this, error] { finish(error); }, Qt::QueuedConnection);
    });
    running().insert(this);
    thread_->start();
    emit runningChanged(true);
}

void BackgroundAction::finish(std::exception_ptr error)
{
    if (!thread_)
        return; // stopAndWait() came first
    // Posting finish() is the lambda's last step, so this join returns at once.
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    running().erase(this);
    // thread_ and done_ are already cleared, so the completion may call start() again without the
    // throw at 101.
    Done done = std::move(done_);
    done_ = nullptr;
    emit runningChanged(false);
    if (done)
        done(error);
}

int BackgroundAction::runningCount()
{
    return int(running().size());
}

void BackgroundAction::stopAll()
{
    for (BackgroundAction* a : running())
        a->requestStop();
}

void BackgroundAction::stopAllAndWait()
{
    stopAll();
    waitForAll(-1);
}

bool BackgroundAction::waitForAll(int timeoutMs)
{
    // A negative timeout waits without limit; waitForAll(500) stops after 500 ms.
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    // wakes the blocking wait below now and then, so that the deadline is seen
    QTimer tick;
    tick.start(100);
    // Processing events lets the queued finish() calls run, and those empty the set.
    while (!running().empty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return running().empty();
}

} // namespace zorel
