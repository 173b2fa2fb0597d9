#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace zorel {

// A text as a column of this width holds it: cut to width UTF-16 units, without splitting a
// surrogate pair (the pair is dropped); a width of 0 or less keeps the whole text.
QString cutToWidth(QString text, int width);

// An in-memory table of text columns. Each column has a width in UTF-16 code units; a
// longer text written into a field is cut to the width without an error. A null value is
// distinct from the empty text. Every post takes effect at once; nothing is saved.
//
// Rows are addressed by a 0-based number. The current row is -1 only when the table has
// no rows. next() on the last row leaves it current and sets eof().
//
// Leaving the edit or insert state by moving (first, next, setRecNo, append) posts the
// pending row first; close() cancels it.
class MemTable : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    struct Column {
        QString name;
        int width = 0;
    };
    using Cell = std::optional<QString>; // nullopt is a null value

    explicit MemTable(QString name, QObject* parent = nullptr);

    const QString& name() const { return name_; }

    // Column definitions: changed only while the table is closed. A width of 0 or less is
    // no limit. Field names are looked up exactly first, then without regard to case.
    void addColumn(const QString& name, int width);
    void clearColumns();
    const std::vector<Column>& columns() const { return columns_; }
    int columnCount() const { return int(columns_.size()); }
    QStringList fieldNames() const;
    bool hasField(const QString& field) const { return fieldIndex(field) >= 0; }
    int fieldIndex(const QString& field) const; // -1 when unknown

    // Opens the table empty (does nothing when it is already open).
    void open();
    // Drops the rows; a pending edit or insert is cancelled.
    void close();
    bool isOpen() const { return state_ != State::Inactive; }
    State state() const { return state_; }

    // 0 when closed.
    int recordCount() const { return rowCount_; }
    bool isEmpty() const { return rowCount_ == 0; }

    void first();
    void next();
    void last();
    // True after next() on the last row, after first() on an empty table, and when closed.
    bool eof() const;
    // The current row, 0-based; -1 when the table has no rows.
    int recNo() const;
    void setRecNo(int row);

    // Adds a row at the end, makes it current and enters the insert state.
    void append();
    // Enters the edit state on the current row; on an empty table this is append().
    void edit();
    void post();
    // Drops a pending insert, or restores the row being edited.
    void cancel();
    // Appends one posted row per value, the field set to it (cut to width) and the other
    // fields null, and makes the last of them current: as many append/setValue/post, but
    // the views are told once, by reset(). A pending edit or insert is posted first. The
    // values are moved into the table when the list is not shared.
    void appendRows(const QString& field, QStringList values);

    // Field access on the current row. Writing needs the edit or insert state.
    void setValue(const QString& field, const QString& value);
    void setNull(const QString& field);
    QString asString(const QString& field) const; // null -> ""
    bool isNull(const QString& field) const;
    // Decimal value; text that is not an integer (the empty text included) fails with
    // "'<text>' is not a valid integer value".
    qlonglong asInteger(const QString& field) const;
    // True exactly when the text begins with T, t, Y or y.
    bool asBoolean(const QString& field) const;

    // Direct cell access for models: row and column must be in range.
    const Cell& cell(int row, int column) const { return cells_[cellIndex(row, column)]; }

    // Groups many changes: no row signals until the outermost endUpdate(), which then emits
    // reset() once (when anything changed) and currentRowChanged().
    void beginUpdate();
    void endUpdate();
    bool isUpdating() const { return updateDepth_ > 0; }

    // Opens a batch for the lifetime of the object.
    class UpdateBatch {
    public:
        explicit UpdateBatch(MemTable& table) : table_(table) { table_.beginUpdate(); }
        ~UpdateBatch() { table_.endUpdate(); }
        UpdateBatch(const UpdateBatch&) = delete;
        UpdateBatch& operator=(const UpdateBatch&) = delete;

    private:
        MemTable& table_;
    };

signals:
    // The rows, columns or open state changed as a whole (open, close, column change, batch end).
    void reset();
    void rowInserted(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    void currentRowChanged(int row);

private:
    void checkOpen() const;
    int column(const QString& field) const; // fails with field-not-found
    const Cell& currentCell(const QString& field) const;
    Cell& writableCell(const QString& field);
    void checkBrowse();
    void moveTo(int row, bool eof);
    void emitReset();

    QString name_;
    std::vector<Column> columns_;
    size_t cellIndex(int row, int column) const { return size_t(row) * columns_.size() + size_t(column); }

    // the rows one after another, columnCount() cells each: one allocation for the whole
    // table instead of one per row, as lists of many thousand rows are filled at once
    std::vector<Cell> cells_;
    int rowCount_ = 0;
    int current_ = -1;
    bool eof_ = true;
    State state_ = State::Inactive;
    std::vector<Cell> saved_; // the row as it was before edit()
    int updateDepth_ = 0;
    bool batchChanged_ = false;
};

} // namespace zorel
