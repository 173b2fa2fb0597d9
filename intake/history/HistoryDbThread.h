#pragma once

#include "PgConnect.h"

#include <QObject>
#include <QThread>
#include <exception>
#include <functional>
#include <memory>

namespace zorel {
class DbConnection;
}

namespace zorel::intake {

// A thread of its own with one connection to the company database, kept open while the
// thread lives, for a window's reads: jobs run there one after another, in the order they were
// posted, and each completion comes back on the owner's thread. A completion whose owner is
// gone by then is dropped.
class HistoryDbThread : public QObject {
    Q_OBJECT
public:
    using Job = std::function<void(DbConnection&)>;
    using Done = std::function<void(std::exception_ptr error)>;

    explicit HistoryDbThread(DbConnectionSettings settings, QObject* parent = nullptr);
    // Waits for the job under way; the jobs still queued do not run.
    ~HistoryDbThread() override;

    // Runs job on the thread, then done here with what job raised, if anything.
    void post(Job job, Done done);

private:
    struct Worker;
    QThread thread_;
    QObject* context_; // lives on thread_
    std::shared_ptr<Worker> worker_;
};

} // namespace zorel::intake
