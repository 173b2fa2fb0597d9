/*
 * Each scope saves this thread's current flag pointer and restores it when destroyed, which gives
 * per-thread nesting.
 */
#include "TransferAbort.h"

namespace zorel {
namespace {
thread_local const std::atomic_bool* active = nullptr;
}

AbortableTransfers::AbortableTransfers(const std::atomic_bool& flag) : previous_(active)
{
    active = &flag;
}

AbortableTransfers::~AbortableTransfers()
{
    active = previous_;
}

const std::atomic_bool* AbortableTransfers::current()
{
    return active;
}

} // namespace zorel
