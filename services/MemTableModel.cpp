/*
 * Shows chosen MemTable fields as a flat Qt table model: mapColumns turns field names into table
 * column numbers, and rows_ holds the row count the views were last given, so that each table
 * signal becomes the matching begin/end call on the model. Edits from a view go through writeCell,
 * which uses the table's own edit and post.
 */
#include "MemTableModel.h"

namespace zorel {

MemTableModel::MemTableModel(MemTable* table, QStringList fields, QObject* parent)
    : QAbstractTableModel(parent), table_(table), fields_(std::move(fields))
{
    mapColumns();
    rows_ = table_->recordCount();
    connect(table_, &MemTable::reset, this, &MemTableModel::refresh);
    // rows_ changes between the begin and end calls so that rowCount() matches what Qt expects at
    // each step.
    connect(table_, &MemTable::rowInserted, this, [this](int row) {
        beginInsertRows({}, row, row);
        ++rows_;
        endInsertRows();
    });
    connect(table_, &MemTable::rowRemoved, this, [this](int row) {
        beginRemoveRows({}, row, row);
        --rows_;
        endRemoveRows();
    });
    connect(table_, &MemTable::rowChanged, this, [this](int row) {
        // A row beyond what the views know, or a model with no columns, has no valid index range
        // to report.
        if (row >= 0 && row < rows_ && !fields_.isEmpty())
            emit dataChanged(index(row, 0), index(row, int(fields_.size()) - 1));
    });
}

void MemTableModel::setFields(const QStringList& fields)
{
    beginResetModel();
    fields_ = fields;
    mapColumns();
    rows_ = table_->recordCount();
    endResetModel();
}

void MemTableModel::setEditable(bool editable)
{
    editable_ = editable;
}

void MemTableModel::refresh()
{
    beginResetModel();
    mapColumns();
    rows_ = table_->recordCount();
    endResetModel();
}

void MemTableModel::writeCell(int row, int column, const QString& value)
{
    // setRecNo posts any pending row first; on a failure, cancel restores the row and the error
    // goes on to the caller.
    table_->setRecNo(row);
    table_->edit();
    try {
        table_->setValue(fields_.value(column), value);
        table_->post();
    } catch (...) {
        table_->cancel();
        throw;
    }
}

int MemTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int MemTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(fields_.size());
}

QVariant MemTableModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    // Checked against the table's count as well as rows_, so a row the views still show but the
    // table has dropped reads as empty.
    if (!index.isValid() || index.row() >= table_->recordCount() || index.column() >= int(tableColumns_.size()))
        return {};
    const int c = tableColumns_[size_t(index.column())];
    if (c < 0)
        return {};
    const MemTable::Cell& cell = table_->cell(index.row(), c);
    return cell ? QVariant(*cell) : QVariant();
}

QVariant MemTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < fields_.size() ? QVariant(fields_[section]) : QVariant();
    // Vertical headers number the rows from 1.
    return section + 1;
}

Qt::ItemFlags MemTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (editable_ && index.isValid())
        f |= Qt::ItemIsEditable;
    return f;
}

bool MemTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only an unsuitable role, index or disabled editing gives false; a failing write raises the
    // table's error instead.
    if (!editable_ || role != Qt::EditRole || !index.isValid() || index.row() >= table_->recordCount() ||
        index.column() >= int(fields_.size()))
        return false;
    writeCell(index.row(), index.column(), value.toString());
    return true;
}

void MemTableModel::mapColumns()
{
    tableColumns_.clear();
    for (const QString& f : fields_)
        tableColumns_.push_back(table_->fieldIndex(f));
}

} // namespace zorel
