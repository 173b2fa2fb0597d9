#pragma once

#include <atomic>

namespace zorel {

// While a scope is active on a thread, every HTTP exchange made on that thread is abandoned
// as soon as the flag turns true: libcurl's progress callback checks it (at the latest about
// once a second while nothing moves) and the exchange fails with a TransportError.
// Scopes nest; the innermost one counts.
class AbortableTransfers {
public:
    explicit AbortableTransfers(const std::atomic_bool& flag);
    ~AbortableTransfers();
    AbortableTransfers(const AbortableTransfers&) = delete;
    AbortableTransfers& operator=(const AbortableTransfers&) = delete;

    // The flag of the innermost scope on this thread, or nullptr.
    static const std::atomic_bool* current();

private:
    const std::atomic_bool* previous_;
};

} // namespace zorel
