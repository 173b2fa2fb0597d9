#pragma once

#include "MemTableModel.h"

#include <QList>
#include <QObject>
#include <QString>

class QTableView;

namespace zorel {

// Binds a QTableView to chosen fields of a MemTable: a header row with the field names,
// the given column widths, whole-row selection, and the view's selected row kept equal to
// the table's current row in both directions. With editing on, a cell edited in place is
// written through edit/post (errors go to the error box). The row header is hidden.
//
// The view follows the table's current row at once, except within a burst of many moves
// in one handler, whose end the view shows when control returns to the event loop; it
// scrolls to the current row then too.
class GridBinding : public QObject {
    Q_OBJECT
public:
    struct Column {
        QString field;
        int width = 64;
    };

    // The binding belongs to the view unless given another parent.
    GridBinding(QTableView* view, MemTable* table, const QList<Column>& columns, QObject* parent = nullptr);

    // Off: no editor opens, and one still open writes nothing.
    void setEditable(bool editable);
    MemTableModel* model() const { return model_; }
    QTableView* view() const { return view_; }

    // Deactivates and reactivates the binding: the view shows the whole table afresh.
    void refresh();

private:
    void applyWidths();
    void selectCurrent();
    void applyCurrent();
    void viewRowChanged(int row);

    static constexpr int kImmediateSyncs = 500;

    QTableView* view_;
    MemTable* table_;
    QList<Column> columns_;
    MemTableModel* model_;
    bool syncing_ = false;
    int syncsThisTurn_ = 0;
    bool syncPending_ = false;
    bool endOfTurnQueued_ = false;
    bool scrollPending_ = false;
};

} // namespace zorel
