#include "StopSignals.h"

#include <csignal>
#include <signal.h>

namespace zorel::intake {
namespace {

static_assert(std::atomic_bool::is_always_lock_free);
static_assert(std::atomic_int::is_always_lock_free);

std::atomic_bool stopFlag{false};
std::atomic_int stopSignal{0};

extern "C" void onStopSignal(int signal)
{
    stopSignal.store(signal);
    stopFlag.store(true);
}

} // namespace

void StopSignals::install()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // the database and HTTP calls go on; the run looks at the flag between messages
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

const std::atomic_bool& StopSignals::flag()
{
    return stopFlag;
}

int StopSignals::received()
{
    return stopSignal.load();
}

int StopSignals::exitStatus()
{
    return 128 + stopSignal.load();
}

} // namespace zorel::intake
