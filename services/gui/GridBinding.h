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
// written through edit/post (errors go to the error box).
class GridBinding : public QObject {
    Q_OBJECT
public:
    struct Column {
        QString field;
        int width = 64;
    };

    // The binding belongs to the view unless given another parent.
    GridBinding(QTableView* view, MemTable* table, const QList<Column>& columns, QObject* parent = nullptr);

    void setEditable(bool editable);
    MemTableModel* model() const { return model_; }
    QTableView* view() const { return view_; }

    // Deactivates and reactivates the binding: the view shows the whole table afresh.
    void refresh();

private:
    void applyWidths();
    void selectCurrent();
    void viewRowChanged(int row);

    QTableView* view_;
    MemTable* table_;
    QList<Column> columns_;
    MemTableModel* model_;
    bool syncing_ = false;
};

} // namespace zorel
