#pragma once

#include <atomic>

namespace zorel::intake {

// SIGINT and SIGTERM ask the run to stop as the window's stop button does: the handler only
// turns the stop flag (lock-free, so safe in a handler) and notes the signal; the run reads
// the flag between messages and abandons a transfer in flight.
class StopSignals {
public:
    static void install();
    static const std::atomic_bool& flag();
    // The signal that turned the flag, 0 while none came.
    static int received();
    // 128 + the signal: the exit status of a run stopped by it.
    static int exitStatus();
};

} // namespace zorel::intake
