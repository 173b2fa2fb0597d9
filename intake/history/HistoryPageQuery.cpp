/*
 * Builds the SQL and parameters that read zorel.intake_journal under a HistoryFilter and
 * HistorySort, and runs them through runSql. whereSql and filterParams are shared by the page
 * read, the count and the day totals, so all three select the same rows. Pages use keyset paging:
 * each row returns its sort expression as text (sort_key), and the next page compares (expression,
 * id) with that text cast back to the column's type. Day totals bucket rows by the first instants
 * of the filter's local days and are sorted in memory.
 */
#include "HistoryPageQuery.h"
#include "DbQuery.h"

#include <algorithm>
#include <tuple>

namespace zorel::intake {
namespace {

// Pairs the ORDER BY expression with the PostgreSQL type that a page start's sort_key text is cast
// back to.
struct SortExpression {
    const char* sql;  // NULLs folded away, so that a row comparison can page past them
    const char* type; // what the page start's text is read back as
};

// Example: a NULL order_date becomes -infinity. It sorts before every date when ascending and
// after every date when descending, and it still compares in the page start's row comparison.
SortExpression sortExpression(HistoryColumn column)
{
    switch (column) {
    case HistoryColumn::ReceivedAt: return {"j.received_at", "timestamptz"};
    case HistoryColumn::Provider: return {"j.provider", "text"};
    case HistoryColumn::MessageId: return {"j.message_id", "text"};
    case HistoryColumn::DocumentType: return {"coalesce(j.document_type, '')", "text"};
    case HistoryColumn::Outcome: return {"j.outcome", "text"};
    case HistoryColumn::OrderDate: return {"coalesce(j.order_date, '-infinity'::date)", "date"};
    case HistoryColumn::OrderType: return {"coalesce(j.order_type, '')", "text"};
    case HistoryColumn::OrderNumber: return {"coalesce(j.order_number, '')", "text"};
    // Error text falls back to the acknowledge error, in the same order as the cell text shows
    // them.
    case HistoryColumn::ErrorText: return {"coalesce(j.error_text, j.ack_error, '')", "text"};
    case HistoryColumn::AckState: return {"coalesce(j.ack_state, '')", "text"};
    case HistoryColumn::Operator: return {"coalesce(j.operator_code, '')", "text"};
    case HistoryColumn::Host: return {"coalesce(j.host_name, '')", "text"};
    }
    // Reached only for a value outside the enum, which then sorts like the default received-at
    // order.
    return {"j.received_at", "timestamptz"};
}

// A later row of the same message that sent its acknowledge.
const char* kAcknowledgedLater = "exists (select 1 from zorel.intake_journal d where d.provider = j.provider"
                                 " and d.message_id = j.message_id and d.id > j.id and d.ack_state = 'done')";

// The first instant of a local day, with its offset, for a timestamptz parameter.
QString startOfLocalDay(const QDate& day)
{
    // The ISO text carries the local offset, such as T00:00:00+02:00, so the server reads the same
    // instant whatever its own time zone.
    const QDateTime t = day.startOfDay();
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate);
}

} // namespace

QString HistoryPageQuery::whereSql() const
{
    // A half-open range: from the first instant of from up to the first instant of the day after
    // to. A one-day filter therefore covers that whole local day, 23 or 25 hours on a clock-change
    // day.
    QString sql = QStringLiteral(" where j.received_at >= :from::timestamptz and j.received_at < :to::timestamptz");
    if (filter_.provider)
        sql += QStringLiteral(" and j.provider = :provider");
    switch (filter_.outcome) {
    case OutcomeFilter::All: break;
    // Accepted also takes in rows a run found already accepted.
    case OutcomeFilter::Accepted: sql += QStringLiteral(" and j.outcome in ('accepted', 'already_accepted')"); break;
    case OutcomeFilter::Refused: sql += QStringLiteral(" and j.outcome = 'refused'"); break;
    case OutcomeFilter::Failed: sql += QStringLiteral(" and j.outcome = 'failed'"); break;
    case OutcomeFilter::Deleted: sql += QStringLiteral(" and j.outcome = 'deleted'"); break;
    case OutcomeFilter::Conflict: sql += QStringLiteral(" and j.outcome = 'conflict'"); break;
    case OutcomeFilter::Unknown: sql += QStringLiteral(" and j.outcome = 'unknown'"); break;
    // The same condition the select uses to show ack as done, negated. These rows are exactly the
    // accepted ones the grid does not show as confirmed.
    case OutcomeFilter::AckPending:
        sql += QStringLiteral(" and j.outcome = 'accepted' and j.ack_state is distinct from 'done' and not ") +
               QLatin1String(kAcknowledgedLater);
        break;
    }
    // strpos, not LIKE: the operator's % and _ are plain characters
    if (!filter_.search.isEmpty())
        sql += QStringLiteral(" and (strpos(lower(j.message_id), lower(:search)) > 0"
                              " or strpos(lower(coalesce(j.order_number, '')), lower(:search)) > 0"
                              " or strpos(lower(coalesce(j.error_text, '')), lower(:search)) > 0"
                              " or strpos(lower(coalesce(j.ack_error, '')), lower(:search)) > 0)");
    return sql;
}

SqlParams HistoryPageQuery::filterParams() const
{
    // The to bound is the day after to, matching the strict < in whereSql.
    SqlParams params{{QStringLiteral("from"), startOfLocalDay(filter_.from)},
                     {QStringLiteral("to"), startOfLocalDay(filter_.to.addDays(1))}};
    // The provider is bound by its journal key text, the value the provider column holds.
    if (filter_.provider)
        params.emplace_back(QStringLiteral("provider"), providerKey(*filter_.provider));
    if (!filter_.search.isEmpty())
        params.emplace_back(QStringLiteral("search"), filter_.search);
    return params;
}

QString HistoryPageQuery::pageSql(bool withStart) const
{
    const SortExpression key = sortExpression(sort_.column);
    const QString direction = sort_.descending ? QStringLiteral("desc") : QStringLiteral("asc");
    // received_ms travels as epoch milliseconds, so the client builds a QDateTime without parsing
    // a zoned timestamp. sort_key is the sort expression's text, kept for the next page's start.
    QString sql = QStringLiteral("select j.id, (extract(epoch from j.received_at) * 1000)::int8 as received_ms,"
                                 " j.provider, j.message_id, j.document_type, j.outcome, j.order_date, j.order_type,"
                                 " j.order_number, j.error_text, j.ack_error, j.operator_code, j.host_name,"
                                 " j.document_md5, j.document is not null as has_document,"
                                 " case when j.outcome = 'accepted' and j.ack_state is distinct from 'done' and %1"
                                 " then 'done' else j.ack_state end as ack,"
                                 " (%2)::text as sort_key from zorel.intake_journal j")
                      .arg(QLatin1String(kAcknowledgedLater), QLatin1String(key.sql));
    sql += whereSql();
    // The id breaks ties between equal keys, so no row is skipped or repeated across pages.
    // Descending by provider with last row ("X", 500), the next page takes ("X", 499) and below,
    // then ("W", any id).
    if (withStart)
        sql += QStringLiteral(" and (%1, j.id) %2 (:startKey::%3, :startId::int8)")
                   .arg(QLatin1String(key.sql), sort_.descending ? QStringLiteral("<") : QStringLiteral(">"),
                        QLatin1String(key.type));
    // Key and id must be ordered in the same direction as the comparison above; otherwise
    // consecutive pages would overlap or leave gaps.
    sql += QStringLiteral(" order by %1 %2, j.id %2 limit :limit").arg(QLatin1String(key.sql), direction);
    return sql;
}

SqlParams HistoryPageQuery::pageParams(const std::optional<HistoryPageStart>& start, int limit) const
{
    SqlParams params = filterParams();
    // Without a start, no startKey or startId is bound, matching pageSql(false), which names
    // neither.
    if (start) {
        params.emplace_back(QStringLiteral("startKey"), start->sortKey);
        params.emplace_back(QStringLiteral("startId"), start->id);
    }
    params.emplace_back(QStringLiteral("limit"), limit);
    return params;
}

std::vector<HistoryRow> HistoryPageQuery::page(DbConnection& db, const std::optional<HistoryPageStart>& start,
                                                int limit) const
{
    // start.has_value() chooses both the statement and its parameters, so the placeholders always
    // match.
    DbQuery q = runSql(db, pageSql(start.has_value()), pageParams(start, limit));
    std::vector<HistoryRow> rows;
    // recordCount is at most limit, since the statement has LIMIT :limit.
    rows.reserve(q.recordCount());
    for (q.first(); !q.eof(); q.next()) {
        HistoryRow r;
        r.id = q.value(QStringLiteral("id")).toLongLong();
        r.receivedAt = QDateTime::fromMSecsSinceEpoch(q.value(QStringLiteral("received_ms")).toLongLong());
        r.provider = q.asString(QStringLiteral("provider"));
        r.messageId = q.asString(QStringLiteral("message_id"));
        r.documentType = q.asString(QStringLiteral("document_type"));
        r.outcome = q.asString(QStringLiteral("outcome"));
        r.orderDate = q.value(QStringLiteral("order_date")).toDate();
        r.orderType = q.asString(QStringLiteral("order_type"));
        r.orderNumber = q.asString(QStringLiteral("order_number"));
        r.errorText = q.asString(QStringLiteral("error_text"));
        // ack is the derived state: an accepted row whose acknowledge a later row sent reads done.
        r.ack = q.asString(QStringLiteral("ack"));
        r.ackError = q.asString(QStringLiteral("ack_error"));
        r.operatorCode = q.asString(QStringLiteral("operator_code"));
        r.hostName = q.asString(QStringLiteral("host_name"));
        r.documentMd5 = q.asString(QStringLiteral("document_md5"));
        r.hasDocument = q.value(QStringLiteral("has_document")).toBool();
        // Kept as the server's text, so casting it back gives exactly the value compared for the
        // next page.
        r.sortKey = q.asString(QStringLiteral("sort_key"));
        rows.push_back(std::move(r));
    }
    return rows;
}

QString HistoryPageQuery::dayTotalsSql() const
{
    // width_bucket on the local days' first instants: the days' bounds are the filter's own, and
    // a day of a clock change keeps its own length. The bounds' text is read once (a subquery):
    // a cast to timestamptz[] is not folded in, and would be redone for every row
    return QStringLiteral("select width_bucket(j.received_at, (select :days::timestamptz[])) as day, j.outcome,"
                          " count(*) as n"
                          " from zorel.intake_journal j") +
           whereSql() + QStringLiteral(" group by 1, 2");
}

SqlParams HistoryPageQuery::dayTotalsParams() const
{
    QStringList starts;
    // Bounds run through to+1, so a period of n days gives n+1 bounds, the last closing the final
    // day. Each bound is quoted inside a PostgreSQL array literal.
    for (QDate d = filter_.from; d <= filter_.to.addDays(1); d = d.addDays(1))
        starts << u'"' + startOfLocalDay(d) + u'"';
    SqlParams params = filterParams();
    // Passed as one text parameter shaped like {"...","..."}, which the statement casts to
    // timestamptz[].
    params.emplace_back(QStringLiteral("days"), u'{' + starts.join(u',') + u'}');
    return params;
}

std::vector<DayOutcomeCount> HistoryPageQuery::dayTotals(DbConnection& db) const
{
    DbQuery q = runSql(db, dayTotalsSql(), dayTotalsParams());
    std::vector<DayOutcomeCount> totals;
    totals.reserve(q.recordCount());
    for (q.first(); !q.eof(); q.next())
        totals.push_back({filter_.from.addDays(q.value(QStringLiteral("day")).toInt() - 1),
                          q.asString(QStringLiteral("outcome")), q.value(QStringLiteral("n")).toLongLong()});
    // sorted here, not by the server: an ORDER BY made it sort every row before grouping them
    std::sort(totals.begin(), totals.end(), [](const DayOutcomeCount& a, const DayOutcomeCount& b) {
        // Day first, then outcome key text, giving the day order the header promises.
        return std::tie(a.day, a.outcome) < std::tie(b.day, b.outcome);
    });
    return totals;
}

bool HistoryPageQuery::journalExists(DbConnection& db)
{
    // to_regclass yields NULL for a missing table instead of raising an error, so the check runs
    // before any query touches the journal.
    return runSql(db, QStringLiteral("select to_regclass('zorel.intake_journal') is not null as present"))
        .value(QStringLiteral("present"))
        .toBool();
}

qint64 HistoryPageQuery::count(DbConnection& db) const
{
    // Uses the same where clause and parameters as the pages, so the count matches what paging
    // would show.
    DbQuery q = runSql(db, QStringLiteral("select count(*) as n from zorel.intake_journal j") + whereSql(), filterParams());
    return q.value(QStringLiteral("n")).toLongLong();
}

} // namespace zorel::intake
