#include "UserAction.h"
#include "DbConnection.h"

namespace zorel {
namespace {
// per thread: a run on a worker thread is a user action of its own
thread_local int depth = 0;
}

UserAction::UserAction()
{
    ++depth;
}

// A nested action (a modal window's handler inside the handler that showed it) closes the
// connections too: the outer handler only waits, and the next click must find them closed.
UserAction::~UserAction()
{
    --depth;
    DbConnection::closeAll();
}

bool UserAction::active()
{
    return depth > 0;
}

} // namespace zorel
