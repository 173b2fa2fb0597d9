#pragma once

#include "IntakeJournalTypes.h"

namespace zorel {
class DbConnection;
}

namespace zorel::intake {

// Without the journal there is no lease table: one run per company database and provider is
// then kept, as far as it can be, by a session-level advisory lock on the run's connection.
// It holds only on a direct connection (a pooler in transaction mode moves the session under
// it), which is why the unattended intake refuses to run without the journal by default. The
// server frees it when that connection closes, so the connection must stay open (a user
// action) while the run holds it.
class RunLock {
public:
    RunLock(DbConnection& db, Provider provider);
    // Releases a lock still held.
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // False when another session holds it.
    bool tryAcquire();
    void release();
    // Whether this object holds the lock: taken and its connection not closed since.
    bool isHeld() const;

private:
    DbConnection& db_;
    Provider provider_;
    bool taken_ = false;
    int openCountAtTake_ = 0;
};

} // namespace zorel::intake
