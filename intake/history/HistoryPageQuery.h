#pragma once

#include "HistoryTypes.h"
#include "JournalSql.h"

#include <vector>

namespace zorel {
class DbConnection;
}

namespace zorel::intake {

// Where a page starts: after the row with this sort value and id (keyset paging, so a page
// deep in the journal costs what the first one does).
struct HistoryPageStart {
    QString sortKey;
    qint64 id = 0;
};

// How many of the rows a filter selects came in on one local day with one outcome.
struct DayOutcomeCount {
    QDate day;
    QString outcome; // the journal's value
    qint64 count = 0;
};

// The journal's rows that a filter selects, in the sort's order, a page at a time.
class HistoryPageQuery {
public:
    HistoryPageQuery(HistoryFilter filter, HistorySort sort) : filter_(std::move(filter)), sort_(sort) {}

    const HistoryFilter& filter() const { return filter_; }
    const HistorySort& sort() const { return sort_; }

    // At most limit rows after start (from the first one without it).
    std::vector<HistoryRow> page(DbConnection& db, const std::optional<HistoryPageStart>& start, int limit) const;
    // How many rows the filter selects.
    qint64 count(DbConnection& db) const;

    // How many rows the filter selects on each local day of its period, by outcome, in day
    // order: one grouped query. Days and outcomes without rows are absent.
    std::vector<DayOutcomeCount> dayTotals(DbConnection& db) const;
    // Whether the company database holds the journal's table at all.
    static bool journalExists(DbConnection& db);
    QString dayTotalsSql() const;
    SqlParams dayTotalsParams() const;

    // The statement of page() and its parameters, for a look at its plan.
    QString pageSql(bool withStart) const;
    SqlParams pageParams(const std::optional<HistoryPageStart>& start, int limit) const;

private:
    QString whereSql() const;
    SqlParams filterParams() const;

    HistoryFilter filter_;
    HistorySort sort_;
};

} // namespace zorel::intake
