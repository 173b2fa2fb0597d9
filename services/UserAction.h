#pragma once

namespace zorel {

// Marks the run of one user action (an event handler, or a window's work on a worker
// thread). Database connections opened during the action stay open until it ends; when it
// ends, every connection of its thread is closed. Outside any action a connection closes
// as soon as its operation is done. Actions are counted per thread.
class UserAction {
public:
    UserAction();
    ~UserAction();
    UserAction(const UserAction&) = delete;
    UserAction& operator=(const UserAction&) = delete;

    static bool active();
};

} // namespace zorel
