#include "GridBinding.h"
#include "Guard.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMetaProperty>
#include <QStyledItemDelegate>
#include <QTableView>

namespace zorel {
namespace {

// Writes an edited cell through the table's edit/post inside the handler guard, so that
// a failure reaches the error box instead of unwinding through the view.
class TableCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* tableModel = qobject_cast<MemTableModel*>(model);
        if (!tableModel) {
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
        }
        const QByteArray property = editor->metaObject()->userProperty().name();
        const QString value = editor->property(property.constData()).toString();
        const int row = index.row();
        const int column = index.column();
        runHandler([=] { tableModel->writeCell(row, column, value); });
    }
};

QStringList fieldsOf(const QList<GridBinding::Column>& columns)
{
    QStringList fields;
    for (const auto& c : columns)
        fields << c.field;
    return fields;
}

} // namespace

GridBinding::GridBinding(QTableView* view, MemTable* table, const QList<Column>& columns, QObject* parent)
    : QObject(parent ? parent : view), view_(view), table_(table), columns_(columns),
      model_(new MemTableModel(table, fieldsOf(columns), this))
{
    view_->setModel(model_);
    view_->setItemDelegate(new TableCellDelegate(this));
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->horizontalHeader()->setVisible(true);
    // a row header measures its labels on every inserted row, which makes long lists crawl
    view_->verticalHeader()->setVisible(false);
    setEditable(false);
    applyWidths();
    selectCurrent();

    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        applyWidths();
        selectCurrent();
    });
    connect(table_, &MemTable::currentRowChanged, this, [this] { selectCurrent(); });
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { viewRowChanged(current.isValid() ? current.row() : -1); });
}

void GridBinding::setEditable(bool editable)
{
    model_->setEditable(editable);
    view_->setEditTriggers(editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                          QAbstractItemView::AnyKeyPressed
                                    : QAbstractItemView::NoEditTriggers);
}

void GridBinding::refresh()
{
    model_->refresh();
}

void GridBinding::applyWidths()
{
    for (int i = 0; i < columns_.size(); ++i)
        view_->setColumnWidth(i, columns_[i].width);
}

void GridBinding::selectCurrent()
{
    // Each selection change makes the view place the row, which after an inserted row costs
    // a pass over all rows. So a burst (a long list appended row by row inside one handler)
    // is followed immediately only for its first changes; the rest is shown once, when
    // control returns to the event loop.
    if (!endOfTurnQueued_) {
        endOfTurnQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                endOfTurnQueued_ = false;
                syncsThisTurn_ = 0;
                if (syncPending_) {
                    syncPending_ = false;
                    applyCurrent();
                }
                if (scrollPending_) {
                    scrollPending_ = false;
                    const QModelIndex current = view_->currentIndex();
                    if (current.isValid())
                        view_->scrollTo(current);
                }
            },
            Qt::QueuedConnection);
    }
    if (syncsThisTurn_ >= kImmediateSyncs) {
        syncPending_ = true;
        return;
    }
    ++syncsThisTurn_;
    syncPending_ = false;
    applyCurrent();
}

void GridBinding::applyCurrent()
{
    const int row = table_->recNo();
    QItemSelectionModel* selection = view_->selectionModel();
    const QModelIndex wanted = row >= 0 && row < model_->rowCount() ? model_->index(row, 0) : QModelIndex();
    const QModelIndex now = selection->currentIndex();
    if (now.isValid() == wanted.isValid() && now.row() == wanted.row() && selection->isRowSelected(now.row(), {}))
        return;
    syncing_ = true;
    if (wanted.isValid()) {
        // A visible view scrolls to the row once, at the end of the turn: scrolling at every
        // step of a run over many rows would move the whole grid's picture each time.
        const bool deferScroll = view_->isVisible() && view_->hasAutoScroll();
        if (deferScroll) {
            view_->setAutoScroll(false);
            scrollPending_ = true;
        }
        selection->setCurrentIndex(wanted, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (deferScroll)
            view_->setAutoScroll(true);
    } else {
        selection->clear();
    }
    syncing_ = false;
}

void GridBinding::viewRowChanged(int row)
{
    if (syncing_ || row < 0 || row == table_->recNo() || !table_->isOpen())
        return;
    syncing_ = true;
    runHandler([this, row] { table_->setRecNo(row); });
    syncing_ = false;
}

} // namespace zorel
