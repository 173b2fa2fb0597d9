#include "RunLock.h"
#include "DbConnection.h"
#include "DbQuery.h"
#include "Error.h"
#include "JournalSql.h"
#include "UserAction.h"

namespace zorel::intake {

RunLock::RunLock(DbConnection& db, Provider provider) : db_(db), provider_(provider) {}

RunLock::~RunLock()
{
    if (!isHeld())
        return;
    try {
        release();
    } catch (const Error& e) {
        qWarning("intake run lock not released: %s", e.what());
    }
}

bool RunLock::tryAcquire()
{
    if (!UserAction::active())
        throw Error(QStringLiteral("The intake run lock is taken inside a user action"));
    if (isHeld())
        return true;
    // A machine that dies without closing its connection would keep the lock until the server's
    // keepalive (two hours by default) gives up on it: probe this session's socket after a minute.
    runSql(db_, QStringLiteral("select set_config('tcp_keepalives_idle', '60', false),"
                               " set_config('tcp_keepalives_interval', '10', false),"
                               " set_config('tcp_keepalives_count', '3', false)"));
    DbQuery q = runSql(db_, QStringLiteral("select pg_try_advisory_lock(:class::int4, :provider::int4) as taken"),
                       {{QStringLiteral("class"), kIntakeLockClass}, {QStringLiteral("provider"), providerLockKey(provider_)}});
    taken_ = q.value(QStringLiteral("taken")).toBool();
    openCountAtTake_ = db_.openCount();
    return taken_;
}

void RunLock::release()
{
    // a closed connection took the lock with it
    if (isHeld())
        runSql(db_, QStringLiteral("select pg_advisory_unlock(:class::int4, :provider::int4)"),
               {{QStringLiteral("class"), kIntakeLockClass}, {QStringLiteral("provider"), providerLockKey(provider_)}});
    taken_ = false;
}

bool RunLock::isHeld() const
{
    return taken_ && db_.isOpen() && db_.openCount() == openCountAtTake_;
}

} // namespace zorel::intake
