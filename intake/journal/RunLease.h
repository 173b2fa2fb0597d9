#pragma once

#include "IntakeJournalTypes.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace zorel {
class DbConnection;
class DbQuery;
}

namespace zorel::intake {

class LeaseRenewer;

// The SQLSTATE that zorel.hold_run_lease raises when the run no longer holds its lease.
inline const QString kLeaseLostState = QStringLiteral("ZL001");

// One run per company database and provider: a row of zorel.run_lease naming the holding
// run, taken, renewed and released each by one autocommitted statement, so that it holds
// through a connection pooler in transaction mode and outlives no process by more than its
// term. A lease not renewed for its term may be taken over by another run. While held, a
// renewer on a thread and connection of its own keeps it alive (also during a long provider
// request) whenever nothing else renewed it lately; the acceptance statement renews it too,
// as it checks it (see fencingSql()). Needs the journal's schema.
class RunLease {
public:
    RunLease(DbConnection& db, RunIdentity who, int leaseSeconds);
    // Releases a lease still held.
    ~RunLease();
    RunLease(const RunLease&) = delete;
    RunLease& operator=(const RunLease&) = delete;

    // Takes the lease for a new run (its id comes from the run sequence); false when another
    // run holds it and it has not expired.
    bool tryTake();
    // Frees it for the next run, if this run still holds it.
    void release();
    // Taken, and not known to be lost since.
    bool isHeld() const;
    // The renewer or a fenced statement found it held by another run.
    bool lost() const { return lost_.load(); }
    void markLost() { lost_ = true; }
    qint64 runId() const { return runId_; }
    Provider provider() const { return who_.provider; }
    int seconds() const { return seconds_; }

    // Who holds the lease now, read from it; nullopt when nobody does.
    std::optional<RunHolder> holder();

    // A statement that renewed the lease as it checked it has just committed.
    void noteRenewed();

    // The SQL expression that checks and renews the lease inside another statement, raising
    // kLeaseLostState when this run does not hold it; its parameters are :zorelLeaseProvider,
    // :zorelLeaseRun and :zorelLeaseSeconds, which bindFencing() sets for this run.
    static QString fencingSql();
    void bindFencing(DbQuery& query) const;

private:
    friend class LeaseRenewer;

    void releaseRun(qint64 run);
    // Releases what earlier runs of this process left held on this database and provider.
    void releaseLeftBehind();

    DbConnection& db_;
    RunIdentity who_;
    int seconds_;
    qint64 runId_ = 0;
    std::atomic_bool lost_{false};
    // when a statement last renewed it, on the steady clock
    std::atomic<std::chrono::steady_clock::rep> renewedAt_{0};
    std::unique_ptr<LeaseRenewer> renewer_;
};

} // namespace zorel::intake
