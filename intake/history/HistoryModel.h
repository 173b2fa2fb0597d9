#pragma once

#include "HistoryPageQuery.h"
#include "PgConnect.h"

#include <QAbstractTableModel>
#include <exception>
#include <memory>
#include <vector>

namespace zorel::intake {

class HistoryDbThread;

// The intake journal for a grid, a page at a time: the first page when the filter or the
// sort changes, the next one when the grid scrolls to the end (fetchMore). The reads run on a
// database thread of the model's own; what a page brings is added when it arrives, and a page
// of a filter since replaced is dropped.
class HistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kPageRows = 200;

    explicit HistoryModel(QObject* parent = nullptr);
    ~HistoryModel() override;

    // Where the reads go from now on (the company database of the login). The same settings
    // again keep the open connection.
    void setConnection(const DbConnectionSettings& settings);
    // Empties the grid and reads the first page of what the filter selects.
    void setFilter(const HistoryFilter& filter);
    // Reads the first page again.
    void reload();
    const HistoryFilter& filter() const { return filter_; }
    const HistorySort& sortOrder() const { return sort_; }
    HistoryPageQuery query() const { return {filter_, sort_}; }
    bool isLoading() const { return loading_; }
    // The model's database thread, for the window's other reads; nullptr before setConnection.
    HistoryDbThread* database() const { return db_.get(); }
    bool atEnd() const { return atEnd_; }

    const HistoryRow& entry(int row) const { return rows_.at(size_t(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // Reads the first page in this order (before setConnection: only remembers it).
    void sort(int column, Qt::SortOrder order) override;

signals:
    // A page arrived (first: the filter's first page).
    void pageLoaded(bool first);
    // A read failed; the grid keeps what it had.
    void failed(std::exception_ptr error);

private:
    void readPage(bool first);

    std::unique_ptr<HistoryDbThread> db_;
    DbConnectionSettings settings_;
    HistoryFilter filter_;
    HistorySort sort_;
    std::vector<HistoryRow> rows_;
    bool loading_ = false;
    bool atEnd_ = true;
    bool schemaChecked_ = false;
    // which filter a page in flight belongs to
    quint64 generation_ = 0;
};

} // namespace zorel::intake
