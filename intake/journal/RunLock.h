#pragma once

#include "Error.h"
#include "IntakeJournalTypes.h"

#include <optional>

namespace zorel {
class DbConnection;
}

namespace zorel::intake {

// Another run holds the lock: the message is busyMessage()'s text.
class RunLockBusy : public Error {
public:
    using Error::Error;
};

// One run per company database and provider: a session-level advisory lock on the run's
// connection. The server frees it when that connection closes, so a program that dies never
// leaves it behind; for the same reason the connection must stay open (a user action) while
// the run holds it.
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

    // Who holds it, as far as the journal knows: the open run row of the backend holding the
    // lock. nullopt when unknown (no journal, no rights, or no such row).
    std::optional<RunHolder> holder();

private:
    DbConnection& db_;
    Provider provider_;
    bool taken_ = false;
    int openCountAtTake_ = 0;
};

// The text the operator sees when the lock is busy, naming the holder when known:
// "Preluarea comenzilor TecNet este deja in curs (operator OP1, statia host1, din 15.12.2026 11:02:33)."
QString busyMessage(Provider provider, const std::optional<RunHolder>& holder);

} // namespace zorel::intake
