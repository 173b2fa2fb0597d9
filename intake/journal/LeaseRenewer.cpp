/*
 * Runs the renewer's thread. loop() waits on a condition variable and compares the lease's last
 * renewal (an atomic shared with RunLease) with renewAfter(). When a renewal is due, it renews
 * through the fencing expression on a connection of its own. The destructor sets stop_ under the
 * mutex, wakes the thread and joins it.
 */
#include "LeaseRenewer.h"
#include "DbConnection.h"
#include "DbQuery.h"
#include "Error.h"
#include "JournalSql.h"
#include "RunLease.h"
#include "UserAction.h"

#include <algorithm>

namespace zorel::intake {
using std::chrono::milliseconds;

LeaseRenewer::LeaseRenewer(RunLease& lease, DbConnectionSettings connection)
    : lease_(lease), connection_(std::move(connection)), thread_([this] { loop(); })
{
}

LeaseRenewer::~LeaseRenewer()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

milliseconds LeaseRenewer::renewAfter(int leaseSeconds)
{
    // A term of 20 s gives 5000 ms; a term of 120 s is capped at 15000 ms.
    return std::min(milliseconds(15000), milliseconds(leaseSeconds * 1000 / 4));
}

void LeaseRenewer::loop()
{
    const milliseconds after = renewAfter(lease_.seconds());
    // 5000 ms gives a wake every 1666 ms; 15000 ms gives 3000 ms.
    const milliseconds wakeEvery = std::clamp(after / 3, milliseconds(50), milliseconds(3000));
    UserAction action; // one connection for the renewer's whole life
    DbConnection db(QStringLiteral("conQelLease"));
    db.applySettings(connection_);
    std::unique_lock lock(mutex_);
    // The predicate ends the loop once stop_ is set; a plain timeout returns false and checks the
    // lease.
    while (!wake_.wait_for(lock, wakeEvery, [this] { return stop_; })) {
        const auto since = std::chrono::steady_clock::now() -
                           std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lease_.renewedAt_.load()));
        // A recent noteRenewed(), from any statement, spares this round.
        if (since < after)
            continue;
        // The mutex is released around the database call, so the destructor can set stop_ while a
        // renewal runs.
        lock.unlock();
        try {
            DbQuery q(QStringLiteral("intakeRunLease"), &db, {QStringLiteral("select ") + RunLease::fencingSql()});
            lease_.bindFencing(q);
            q.open();
            lease_.noteRenewed();
        } catch (const Error& e) {
            const auto* db = dynamic_cast<const DbError*>(&e);
            // Only the lease-lost SQLSTATE ends the thread; the lease is marked lost and is not
            // renewed again.
            if (db && db->sqlState() == kLeaseLostState) {
                lease_.markLost();
                return;
            }
            qWarning("intake run lease not renewed: %s", e.what());
        }
        lock.lock();
    }
}

} // namespace zorel::intake
