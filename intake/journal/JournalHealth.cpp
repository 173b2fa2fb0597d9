/*
 * Reads one provider's health from the journal with three read-only statements. The first checks
 * that both tables exist and whether intake_run has the failed column. The second reads the last
 * successful end, the last start and the pending acknowledges. The third counts the last 24 hours'
 * rows by outcome. It returns after the first statement when either table is missing.
 */
#include "JournalHealth.h"
#include "DbQuery.h"
#include "JournalSql.h"

namespace zorel::intake {

JournalHealth readJournalHealth(DbConnection& db, Provider provider)
{
    JournalHealth health;
    // to_regclass gives NULL for a missing table instead of raising, so this works on a database
    // without the journal. The server's now is read alongside, so ages use one clock.
    DbQuery present = runSql(db, QStringLiteral(
        "select to_regclass('zorel.intake_journal') is not null and to_regclass('zorel.intake_run') is not null as journal,"
        " exists (select 1 from pg_attribute where attrelid = to_regclass('zorel.intake_run')"
        "         and attname = 'failed' and not attisdropped) as knows_failures,"
        " extract(epoch from now())::float8 as now"));
    health.now = present.value(QStringLiteral("now")).toDouble();
    health.journal = present.value(QStringLiteral("journal")).toBool();
    if (!health.journal)
        return health;

    // a journal from before runs recorded their failures counts every ended run as a success
    const QString succeeded = present.value(QStringLiteral("knows_failures")).toBool()
                                  ? QStringLiteral("ended_at is not null and failed is not true")
                                  : QStringLiteral("ended_at is not null");
    // Both later statements bind only the provider key.
    const SqlParams params{{QStringLiteral("provider"), providerKey(provider)}};
    // pending as the history's "Confirmare in asteptare" counts it: per message, so that a late
    // acknowledge (a later row) settles the accepted row
    DbQuery q = runSql(db,
                       QStringLiteral(
                           "select (select extract(epoch from max(ended_at))::float8 from zorel.intake_run"
                           "         where provider = :provider and %1) as last_success,"
                           " (select extract(epoch from max(started_at))::float8 from zorel.intake_run"
                           "   where provider = :provider) as last_run,"
                           " count(*) as pending, extract(epoch from min(j.received_at))::float8 as oldest_pending"
                           " from zorel.intake_journal j"
                           " where j.provider = :provider and j.outcome = 'accepted' and j.ack_state is distinct from 'done'"
                           " and not exists (select 1 from zorel.intake_journal d where d.provider = j.provider"
                           "   and d.message_id = j.message_id and d.id > j.id and d.ack_state = 'done')")
                           .arg(succeeded),
                       params);
    // An aggregate over no rows is NULL, for example no ended run, and becomes nullopt rather than
    // 0.
    auto optionalTime = [&q](const char* field) {
        const QVariant v = q.value(QLatin1String(field));
        return v.isNull() ? std::nullopt : std::optional<double>(v.toDouble());
    };
    health.lastSuccessAt = optionalTime("last_success");
    health.lastRunAt = optionalTime("last_run");
    // count(*) with no group by always yields one row, so pending is 0 and oldest_pending is NULL
    // when nothing is pending. Example: row 10 accepted with a pending acknowledge and a later row
    // 12 of that message acknowledged as done, so row 10 is not counted.
    health.pendingAcknowledges = q.value(QStringLiteral("pending")).toLongLong();
    health.oldestPendingAt = optionalTime("oldest_pending");

    DbQuery outcomes = runSql(db,
                              QStringLiteral("select outcome, count(*) as n from zorel.intake_journal"
                                             " where provider = :provider and received_at >= now() - interval '24 hours'"
                                             " group by outcome"),
                              params);
    // Outcomes with no rows in the last day get no map entry. The keys are the stored texts.
    for (outcomes.first(); !outcomes.eof(); outcomes.next())
        health.outcomesLastDay[outcomes.asString(QStringLiteral("outcome"))] = outcomes.value(QStringLiteral("n")).toLongLong();
    return health;
}

} // namespace zorel::intake
