#pragma once

#include <QObject>
#include <atomic>
#include <exception>
#include <functional>

class QThread;

namespace zorel {

// Runs a window's work off the window's thread: each start() runs one piece of work on a
// thread of its own, as a user action of that thread (its database connections are its own
// and close when the work ends). When the work has ended, the completion runs back on this
// object's thread with what the work raised, if anything. Stopping is cooperative: the work
// reads stopFlag() between its units and passes it to AbortableTransfers where a transfer in
// flight may be abandoned.
class BackgroundAction : public QObject {
    Q_OBJECT
public:
    using Work = std::function<void()>;
    using Done = std::function<void(std::exception_ptr error)>;

    explicit BackgroundAction(QObject* parent = nullptr);
    // Asks the work to stop and waits for its thread; the completion does not run.
    ~BackgroundAction() override;

    // Fails when work is already running.
    void start(Work work, Done done);
    bool isRunning() const { return thread_ != nullptr; }
    void requestStop() { stop_ = true; }
    // Asks the work to stop and waits for its thread; the completion does not run. For an
    // owner about to destroy what the work uses.
    void stopAndWait();
    const std::atomic_bool& stopFlag() const { return stop_; }

    // The program's actions that are running, counted on the window thread.
    static int runningCount();
    static void stopAll();
    // Asks every action to stop and processes events until none is running.
    static void stopAllAndWait();
    // Processes events until no action is running (their completions have run); false when
    // some still runs after timeoutMs.
    static bool waitForAll(int timeoutMs);

signals:
    void runningChanged(bool running);

private:
    void finish(std::exception_ptr error);

    QThread* thread_ = nullptr;
    Done done_;
    std::atomic_bool stop_{false};
};

} // namespace zorel
