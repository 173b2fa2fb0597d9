#pragma once

#include "MemTable.h"

#include <QAbstractTableModel>
#include <QStringList>

namespace zorel {

// Shows chosen fields of a MemTable, in the given order, headed by the field names, and
// follows the table's changes. A field the table does not have shows empty cells.
class MemTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    MemTableModel(MemTable* table, QStringList fields, QObject* parent = nullptr);

    MemTable* table() const { return table_; }
    const QStringList& fields() const { return fields_; }
    void setFields(const QStringList& fields);
    void setEditable(bool editable);
    bool isEditable() const { return editable_; }

    // Shows the whole table afresh (a model reset).
    void refresh();

    // Writes a cell through the table: moves to the row, edit, set value, post. Raises the
    // table's errors.
    void writeCell(int row, int column, const QString& value);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Model interface for in-place editing; returns false for an index outside the table and
    // raises the table's errors like writeCell.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    void mapColumns();

    MemTable* table_;
    QStringList fields_;
    std::vector<int> tableColumns_; // table column per model column, -1 when absent
    int rows_ = 0; // the row count the views were last told
    bool editable_ = false;
};

} // namespace zorel
