/*
 * A read-only Qt table model over a DbQuery. Each open, refresh or close of the query is wrapped
 * in a model reset, so attached views drop their cached rows and fetch again. Columns come from
 * the last run's result while the query is active, and from its declared fields while it is
 * closed. Cells are read straight from the query's rows: the edit role gives the raw value, and
 * the display role gives text from displayText.
 */
#include "DbQueryModel.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <functional>

namespace zorel {
namespace {

// Ends the model reset however the query call ends: a failed run leaves the query with
// its previous rows, and the views must show them again.
class ResetScope {
public:
    // begin is called at once and not kept. Only end is stored, and the destructor calls it both
    // on normal return and during unwinding.
    ResetScope(std::function<void()> begin, std::function<void()> end) : end_(std::move(end)) { begin(); }
    ~ResetScope() { end_(); }
    // Copying is deleted so that each beginResetModel is paired with exactly one endResetModel.
    ResetScope(const ResetScope&) = delete;
    ResetScope& operator=(const ResetScope&) = delete;

private:
    std::function<void()> end_;
};

} // namespace

DbQueryModel::DbQueryModel(DbQuery* query, QObject* parent) : QAbstractTableModel(parent), query_(query) {}

void DbQueryModel::open()
{
    ResetScope scope([this] { beginResetModel(); }, [this] { endResetModel(); });
    query_->open();
}

void DbQueryModel::refresh()
{
    ResetScope scope([this] { beginResetModel(); }, [this] { endResetModel(); });
    query_->refresh();
}

void DbQueryModel::close()
{
    ResetScope scope([this] { beginResetModel(); }, [this] { endResetModel(); });
    query_->close();
}

QStringList DbQueryModel::columns() const
{
    // A closed query still yields its declared names, so a grid keeps its headers while showing
    // zero rows.
    if (query_->isActive())
        return query_->fieldNames();
    QStringList names;
    for (const FieldDef& f : query_->declaredFields())
        names.push_back(f.name);
    return names;
}

int DbQueryModel::columnOf(const QString& name) const
{
    return int(columns().indexOf(name));
}

int DbQueryModel::rowCount(const QModelIndex& parent) const
{
    // The model is flat, so child indexes have no rows. A closed query shows no rows even when
    // declared columns exist.
    if (parent.isValid() || !query_->isActive())
        return 0;
    return query_->recordCount();
}

int DbQueryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns().size());
}

QVariant DbQueryModel::data(const QModelIndex& index, int role) const
{
    // An index outside the current row or column count gives an empty QVariant without reaching
    // query_->value.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const QVariant value = query_->value(index.row(), index.column());
    // Only the display role is converted through displayText; the edit role returns the query's
    // value as stored, for example a QDate.
    if (role == Qt::EditRole)
        return value;
    return displayText(value);
}

QVariant DbQueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        const QStringList names = columns();
        return section >= 0 && section < names.size() ? QVariant(names[section]) : QVariant();
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags DbQueryModel::flags(const QModelIndex& index) const
{
    // ItemIsEditable is never set, so views open no editor.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QString DbQueryModel::displayText(const QVariant& value)
{
    // The query reports NULL as an invalid QVariant; isNull also covers a valid but null value,
    // such as a null QDate.
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDate: return QLocale().toString(value.toDate(), QLocale::ShortFormat);
    case QMetaType::QDateTime: return QLocale().toString(value.toDateTime(), QLocale::ShortFormat);
    default: return value.toString();
    }
}

} // namespace zorel
