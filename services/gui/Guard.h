#pragma once

#include <functional>

namespace zorel {

// Runs one event handler as a user action: an error it raises ends it and goes to the
// error box (innermost non-empty message); nothing escapes into the event loop. When the
// handler ends, the database connections it opened are closed.
void runHandler(const std::function<void()>& handler);

// Wraps a member function as a slot that runs through runHandler.
template <class T>
auto guarded(T* object, void (T::*method)())
{
    return [object, method] { runHandler([=] { (object->*method)(); }); };
}

} // namespace zorel
