/*
 * Resets the intake journal between benchmark runs through BenchEnv's SQL helper. It truncates the
 * journal and its run table, can bulk-insert synthetic accepted and acknowledged rows with
 * generate_series, and counts a provider's acknowledged rows by message-id prefix.
 */
#include "JournalReset.h"
#include "BenchEnv.h"

namespace zorel::bench {

void resetJournal(const JournalFill& fill)
{
    const BenchEnv& env = BenchEnv::get();
    // the first run of the program creates the schema
    if (env.sql(env.companyDb, QStringLiteral("select to_regclass('zorel.intake_journal') is not null")).value(0) != u"t")
        return;
    env.sql(env.companyDb, QStringLiteral("truncate zorel.intake_journal, zorel.intake_run"));
    if (fill.rows <= 0)
        return;
    // Row i gets message id OLD-i, a time i minutes back and its document with $5 replaced by
    // OLD-i: row 3 is three minutes old. The document bytes are kept only within 365 days, while
    // md5 is filled for every row.
    env.sql(env.companyDb,
            QStringLiteral(
                "insert into zorel.intake_journal (provider, message_id, document_type, received_at, operator_code,"
                " host_name, document, document_md5, outcome, order_date, order_type, order_number, ack_state, ack_at)"
                " select $2, 'OLD-' || i, 'ORDERS', t, $3, 'bench-host',"
                "   case when t > now() - interval '365 days' then convert_to(d, 'UTF8') end, md5(d), 'accepted',"
                "   t::date, 'CMD_C', 'CMD-' || i, 'done', t + interval '1 second'"
                " from generate_series(1, $1::int) i,"
                "   lateral (select now() - i * interval '1 minute' as t, replace($4, $5, 'OLD-' || i) as d) x"),
            {QString::number(fill.rows), fill.provider, fill.operatorCode, fill.document, fill.numberInSample});
    env.sql(env.companyDb, QStringLiteral("vacuum analyze zorel.intake_journal"));
}

int acknowledgedInJournal(const QString& provider, const QString& prefix)
{
    const BenchEnv& env = BenchEnv::get();
    return env
        .sql(env.companyDb,
             QStringLiteral("select count(*) from zorel.intake_journal where provider = $1"
                            " and starts_with(message_id, $2) and outcome = 'accepted' and ack_state = 'done'"),
             {provider, prefix})
        .value(0)
        .toInt();
}

} // namespace zorel::bench
