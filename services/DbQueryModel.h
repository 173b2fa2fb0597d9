#pragma once

#include "DbQuery.h"

#include <QAbstractTableModel>

namespace zorel {

// A read-only table model over a DbQuery, for grids: one column per result column (the
// declared fields while the query is closed), headed by its name. Dates show in the local
// short date format, timestamps in the local short date-time format, NULL as an empty cell;
// the edit role gives the raw value. Run the query through open()/refresh()/close() here
// so that the views are reset with it.
class DbQueryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DbQueryModel(DbQuery* query, QObject* parent = nullptr);

    DbQuery* query() const { return query_; }

    void open();
    void refresh();
    void close();

    // The index of the column with this name, or -1.
    int columnOf(const QString& name) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // How a value of the query shows in a cell.
    static QString displayText(const QVariant& value);

private:
    QStringList columns() const;

    DbQuery* query_;
};

} // namespace zorel
