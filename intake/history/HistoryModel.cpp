/*
 * Feeds a table view from the intake journal in pages of kPageRows rows, read on the model's
 * HistoryDbThread and appended by the read's completion callback. setFilter, sort and reload
 * restart at the first page. fetchMore asks for the next page, which starts after the last row's
 * sort value and id. A generation counter, raised on each restart, lets a callback whose filter or
 * sort has been replaced drop its rows. The journal schema is checked on each read until one
 * succeeds after a connection is set.
 */
#include "HistoryModel.h"
#include "Error.h"
#include "HistoryDbThread.h"
#include "IntakeEngine.h"
#include "JournalSchema.h"

namespace zorel::intake {

HistoryModel::HistoryModel(QObject* parent)
    : QAbstractTableModel(parent), filter_(HistoryFilter::lastWeek(QDate::currentDate()))
{
}

HistoryModel::~HistoryModel() = default;

void HistoryModel::setConnection(const DbConnectionSettings& settings)
{
    // The same settings with a thread already open keep that connection and its schema check.
    if (db_ && settings == settings_)
        return;
    settings_ = settings;
    // A new thread is a new connection. So the schema is checked again on the next read, and no
    // page counts as in flight, which lets fetchMore start one.
    db_ = std::make_unique<HistoryDbThread>(settings);
    schemaChecked_ = false;
    loading_ = false;
}

void HistoryModel::setFilter(const HistoryFilter& filter)
{
    filter_ = filter;
    reload();
}

void HistoryModel::reload()
{
    readPage(true);
}

void HistoryModel::sort(int column, Qt::SortOrder order)
{
    // Out-of-range columns are ignored, so HistoryColumn(column) always names a real column.
    if (column < 0 || column >= kHistoryColumnCount)
        return;
    sort_ = {HistoryColumn(column), order == Qt::DescendingOrder};
    // Without a connection the order is only stored, because readPage would throw.
    if (db_)
        reload();
}

void HistoryModel::readPage(bool first)
{
    if (!db_)
        throw Error(QStringLiteral("Istoricul preluarilor nu are conexiune"));
    if (first) {
        // Raising the generation before clearing makes the callback of any page still in flight
        // for the old filter or sort return without touching rows_.
        ++generation_;
        beginResetModel();
        rows_.clear();
        atEnd_ = false;
        endResetModel();
    }
    std::optional<HistoryPageStart> start;
    // Keyset start: after a last row with sortKey "ACME" and id 42, the next page begins strictly
    // after ("ACME", 42). An empty grid reads from the top.
    if (!rows_.empty())
        start = HistoryPageStart{rows_.back().sortKey, rows_.back().id};
    loading_ = true;
    auto page = std::make_shared<std::vector<HistoryRow>>();
    // Captured by value because the lambda runs on the database thread, while schemaChecked_ is
    // set only by the callback.
    const bool checkSchema = !schemaChecked_;
    db_->post(
        [page, checkSchema, query = query(), start](DbConnection& db) {
            // the journal is made or brought up to date here as by an intake run
            if (checkSchema && !JournalSchema(db).ensure())
                throw Error(kJournalUnavailableNotice);
            *page = query.page(db, start, kPageRows);
        },
        [this, page, first, generation = generation_](std::exception_ptr error) {
            // A page read for a replaced filter or sort is dropped, and loading_ is left to the
            // newer read.
            if (generation != generation_)
                return;
            loading_ = false;
            if (error) {
                // Setting atEnd_ stops canFetchMore from retrying a failing read on every scroll
                // until the next reload.
                atEnd_ = true;
                emit failed(error);
                return;
            }
            schemaChecked_ = true;
            // A short page ends the list: 137 rows means no more, while 200 rows may mean more. If
            // exactly 200 remain, the next read returns none and sets atEnd_.
            atEnd_ = int(page->size()) < kPageRows;
            if (!page->empty()) {
                beginInsertRows({}, int(rows_.size()), int(rows_.size() + page->size()) - 1);
                std::move(page->begin(), page->end(), std::back_inserter(rows_));
                endInsertRows();
            }
            emit pageLoaded(first);
        });
}

int HistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kHistoryColumnCount;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    // The tooltip carries the same text, so a cut-off cell can be read in full.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return rows_[size_t(index.row())].text(HistoryColumn(index.column()));
    return {};
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kHistoryColumnCount)
        return historyColumnCaption(HistoryColumn(section));
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool HistoryModel::canFetchMore(const QModelIndex& parent) const
{
    // Only one page is read at a time, and none before setConnection or after the end.
    return !parent.isValid() && db_ && !loading_ && !atEnd_;
}

void HistoryModel::fetchMore(const QModelIndex& parent)
{
    if (canFetchMore(parent))
        readPage(false);
}

} // namespace zorel::intake
