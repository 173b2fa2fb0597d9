/*
 * Takes, releases and inspects the provider's row in zorel.run_lease, each by one statement on the
 * run's connection. tryTake() first releases leases that earlier runs of this process left behind,
 * then claims the row and starts a LeaseRenewer, which shares renewedAt_ and lost_ with this
 * object across threads. release() stops the renewer before freeing the row. A release that fails
 * is kept in a process-wide list, under a mutex, for the next tryTake() on the same server, port,
 * database and provider.
 */
#include "RunLease.h"
#include "DbConnection.h"
#include "DbQuery.h"
#include "Error.h"
#include "JournalSql.h"
#include "LeaseRenewer.h"

#include <QMutex>
#include <vector>

namespace zorel::intake {
namespace {

QVariant orNull(const QString& text)
{
    // An empty operator or host is stored as SQL null rather than as an empty string.
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// A lease that an ended run of this process could not release (the database was away): the
// next run of this process for the same database and provider releases it first, instead of
// waiting for its term. No other run can hold that run id.
struct LeftBehind {
    QString server;
    int port;
    QString database;
    Provider provider;
    qint64 run;
};
// Guards leftBehind, which lease objects on any thread may touch.
QMutex leftBehindLock;
std::vector<LeftBehind> leftBehind;

std::chrono::steady_clock::rep steadyNow()
{
    // A raw tick count fits an atomic; LeaseRenewer rebuilds the time point from it.
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

} // namespace

RunLease::RunLease(DbConnection& db, RunIdentity who, int leaseSeconds)
    : db_(db), who_(std::move(who)), seconds_(std::max(1, leaseSeconds))
{
}

RunLease::~RunLease()
{
    try {
        // release() also stops the renewer, so its thread ends before this object goes.
        release();
    } catch (const Error& e) {
        // it expires by itself after its term
        qWarning("intake run lease not released: %s", e.what());
    }
}

bool RunLease::tryTake()
{
    // A second call on a taken lease takes nothing new; it only reports whether the lease is still
    // held.
    if (runId_ != 0)
        return !lost();
    releaseLeftBehind();
    // Free, released or expired: the row becomes this run's. The run id is drawn even when the
    // lease is busy; the sequence has gaps anyway.
    DbQuery q = runSql(
        db_,
        QStringLiteral(
            "insert into zorel.run_lease as l (provider, holder_run, operator_code, host_name, unattended,"
            "  taken_at, renewed_at, expires_at) "
            "values (:provider, nextval('zorel.intake_run_id_seq'), :operator, :host, :unattended,"
            "  clock_timestamp(), clock_timestamp(), clock_timestamp() + make_interval(secs => :seconds::int4)) "
            "on conflict (provider) do update set holder_run = excluded.holder_run,"
            "  operator_code = excluded.operator_code, host_name = excluded.host_name,"
            "  unattended = excluded.unattended, taken_at = excluded.taken_at,"
            "  renewed_at = excluded.renewed_at, expires_at = excluded.expires_at "
            "  where l.holder_run is null or l.expires_at <= clock_timestamp() "
            "returning holder_run"),
        {{QStringLiteral("provider"), providerKey(who_.provider)},
         {QStringLiteral("operator"), orNull(who_.operatorCode)},
         {QStringLiteral("host"), orNull(who_.hostName)},
         {QStringLiteral("unattended"), who_.unattended},
         {QStringLiteral("seconds"), seconds_}});
    // The upsert's where clause blocks the update while another unexpired run holds the row, and
    // then no row comes back.
    if (q.isEmpty())
        return false;
    runId_ = q.value(QStringLiteral("holder_run")).toLongLong();
    lost_ = false;
    // Counting the take as a renewal makes the renewer wait a full renewAfter() before its first
    // renewal.
    noteRenewed();
    // The renewer gets only the connection's settings and opens its own connection.
    renewer_ = std::make_unique<LeaseRenewer>(*this, db_.settings());
    return true;
}

void RunLease::release()
{
    // The renewer is stopped first, even when nothing is held, so it cannot renew a row while it
    // is being released.
    renewer_.reset();
    if (runId_ == 0)
        return;
    // runId_ is cleared before the statement runs, so after a failed release the destructor finds
    // nothing to release again.
    const qint64 run = std::exchange(runId_, 0);
    if (lost())
        return;
    try {
        releaseRun(run);
    } catch (const Error&) {
        QMutexLocker lock(&leftBehindLock);
        // The entry is keyed by server, port, database and provider, so only a later lease on the
        // same ones releases it; the error still propagates.
        leftBehind.push_back({db_.server(), db_.port(), db_.database(), who_.provider, run});
        throw;
    }
}

void RunLease::releaseRun(qint64 run)
{
    // The holder_run condition makes releasing a run that no longer holds the row change nothing.
    runSql(db_,
           QStringLiteral("update zorel.run_lease set holder_run = null, expires_at = clock_timestamp() "
                          "where provider = :provider and holder_run = :run::int8"),
           {{QStringLiteral("provider"), providerKey(who_.provider)}, {QStringLiteral("run"), run}});
}

void RunLease::releaseLeftBehind()
{
    std::vector<qint64> runs;
    {
        QMutexLocker lock(&leftBehindLock);
        // Matching entries are moved out under the lock and released outside it, so no database
        // call runs while the mutex is held.
        for (auto it = leftBehind.begin(); it != leftBehind.end();) {
            if (it->server == db_.server() && it->port == db_.port() && it->database == db_.database() &&
                it->provider == who_.provider) {
                runs.push_back(it->run);
                it = leftBehind.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        try {
            releaseRun(runs[i]);
        } catch (const Error&) {
            // still away: kept for the next run
            QMutexLocker lock(&leftBehindLock);
            // The run that failed and every run after it go back on the list; those released
            // before stay released, and tryTake() fails with the error.
            for (size_t j = i; j < runs.size(); ++j)
                leftBehind.push_back({db_.server(), db_.port(), db_.database(), who_.provider, runs[j]});
            throw;
        }
    }
}

bool RunLease::isHeld() const
{
    return runId_ != 0 && !lost();
}

std::optional<RunHolder> RunLease::holder()
{
    // Only a row that has a holder and has not expired counts. The take time comes back as epoch
    // milliseconds.
    DbQuery q = runSql(db_,
                       QStringLiteral("select operator_code, host_name, unattended,"
                                      "  (extract(epoch from taken_at) * 1000)::int8 as since_ms "
                                      "from zorel.run_lease "
                                      "where provider = :provider and holder_run is not null"
                                      "  and expires_at > clock_timestamp()"),
                       {{QStringLiteral("provider"), providerKey(who_.provider)}});
    if (q.isEmpty())
        return std::nullopt;
    return RunHolder{q.asString(QStringLiteral("operator_code")), q.asString(QStringLiteral("host_name")),
                     QDateTime::fromMSecsSinceEpoch(q.value(QStringLiteral("since_ms")).toLongLong()),
                     q.value(QStringLiteral("unattended")).toBool()};
}

void RunLease::noteRenewed()
{
    // Written by the run's thread and read by the renewer's; the atomic lets both use it without
    // the mutex.
    renewedAt_ = steadyNow();
}

QString RunLease::fencingSql()
{
    return QStringLiteral("zorel.hold_run_lease(:zorelLeaseProvider, :zorelLeaseRun::int8, :zorelLeaseSeconds::int4)");
}

void RunLease::bindFencing(DbQuery& query) const
{
    query.setParam(QStringLiteral("zorelLeaseProvider"), providerKey(who_.provider));
    // runId_ is 0 before tryTake() and after release().
    query.setParam(QStringLiteral("zorelLeaseRun"), runId_);
    query.setParam(QStringLiteral("zorelLeaseSeconds"), seconds_);
}

} // namespace zorel::intake
