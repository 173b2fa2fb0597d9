#pragma once

#include "PgConnect.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zorel::intake {

class RunLease;

// Keeps a held run lease alive from a thread and connection of its own, so that a long
// provider request or a slow procedure never lets it expire: it wakes every few seconds and
// renews the lease only when no statement renewed it for a while (a quarter of its term, at
// most 15 s). It marks the lease lost when another run holds it. A renewal that fails (the
// database away) is logged and tried again at the next wake.
class LeaseRenewer {
public:
    LeaseRenewer(RunLease& lease, DbConnectionSettings connection);
    // Stops the thread and waits for it.
    ~LeaseRenewer();
    LeaseRenewer(const LeaseRenewer&) = delete;
    LeaseRenewer& operator=(const LeaseRenewer&) = delete;

    // How long a lease of this term may go without a renewal before the renewer renews it.
    static std::chrono::milliseconds renewAfter(int leaseSeconds);

private:
    void loop();

    RunLease& lease_;
    DbConnectionSettings connection_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace zorel::intake
