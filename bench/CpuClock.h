#pragma once

#include <QString>

namespace zorel::bench {

// CPU seconds spent by this process (every thread, the in-process stand-ins included).
double processCpuSeconds();
// CPU seconds spent by this thread alone.
double threadCpuSeconds();

// CPU seconds spent by the PostgreSQL cluster's server processes: the postmaster's own time
// and that of its children once they have ended (a session's backend is counted when the
// session is over and the postmaster has reaped it).
class ServerCpu {
public:
    ServerCpu();
    double seconds() const;
    // Waits until the backends of the sessions that just closed have ended and been reaped.
    static void settle();

private:
    int postmasterPid_ = 0;
};

} // namespace zorel::bench
