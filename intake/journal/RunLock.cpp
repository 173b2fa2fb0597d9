#include "RunLock.h"
#include "DbConnection.h"
#include "DbQuery.h"
#include "Error.h"
#include "JournalSql.h"
#include "UserAction.h"

#include <QStringList>

namespace zorel::intake {
namespace {

bool isUnknownJournal(const DbError& e)
{
    // no schema, no table, or no right to read them
    return e.sqlState() == u"3F000" || e.sqlState() == u"42P01" || e.sqlState() == u"42501";
}

} // namespace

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

std::optional<RunHolder> RunLock::holder()
{
    // A crashed run leaves its row open: only a row started since the holding backend started is its own.
    const QString sql = QStringLiteral(
        "select r.operator_code, r.host_name, r.unattended,"
        "  (extract(epoch from r.started_at) * 1000)::int8 as since_ms "
        "from pg_locks l"
        "  join pg_stat_activity a on a.pid = l.pid"
        "  join zorel.intake_run r on r.backend_pid = l.pid and r.ended_at is null"
        "    and r.provider = :providerName and r.started_at >= a.backend_start "
        "where l.locktype = 'advisory' and l.granted and l.objsubid = 2"
        "  and l.database = (select oid from pg_database where datname = current_database())"
        "  and l.classid = :class::int8::oid and l.objid = :provider::int8::oid "
        "order by r.started_at desc limit 1");
    try {
        DbQuery q = runSql(db_, sql,
                           {{QStringLiteral("providerName"), providerKey(provider_)},
                            {QStringLiteral("class"), kIntakeLockClass},
                            {QStringLiteral("provider"), providerLockKey(provider_)}});
        if (q.isEmpty())
            return std::nullopt;
        return RunHolder{q.asString(QStringLiteral("operator_code")), q.asString(QStringLiteral("host_name")),
                         QDateTime::fromMSecsSinceEpoch(q.value(QStringLiteral("since_ms")).toLongLong()),
                         q.value(QStringLiteral("unattended")).toBool()};
    } catch (const DbError& e) {
        if (!isUnknownJournal(e))
            throw;
        return std::nullopt;
    }
}

QString busyMessage(Provider provider, const std::optional<RunHolder>& holder)
{
    QString text = QStringLiteral("Preluarea comenzilor %1 este deja in curs").arg(providerCaption(provider));
    if (holder) {
        QStringList who;
        if (!holder->operatorCode.isEmpty())
            who << QStringLiteral("operator %1").arg(holder->operatorCode);
        if (!holder->hostName.isEmpty())
            who << QStringLiteral("statia %1").arg(holder->hostName);
        if (holder->since.isValid())
            who << QStringLiteral("din %1").arg(holder->since.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        if (!who.isEmpty())
            text += QStringLiteral(" (%1)").arg(who.join(QStringLiteral(", ")));
    }
    return text + u'.';
}

} // namespace zorel::intake
