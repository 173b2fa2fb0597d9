/*
 * Keeps the cells in one flat row-major vector of optional texts and moves the table between the
 * inactive, browse, edit and insert states. State changes, row moves and row counts are reported
 * by row signals, reset() or currentRowChanged(); inside a beginUpdate/endUpdate batch each of
 * these only sets batchChanged_, and the outermost endUpdate reports once. setValue and setNull
 * report nothing until post. Moving and appending post a pending row through checkBrowse first,
 * and edit keeps a copy of the row in saved_ so that cancel can put it back. Field access resolves
 * the name with column() before it checks that the table is open.
 */
#include "MemTable.h"
#include "Error.h"

#include <algorithm>
#include <limits>

namespace zorel {

// Cuts text to width UTF-16 units; a surrogate pair that the cut would split is dropped
// whole so that the kept text stays valid.
QString cutToWidth(QString text, int width)
{
    // A width of 0 or less, or a text already within it, comes back untouched; for width 3 and
    // "ab" followed by a surrogate pair (4 units), unit 2 is a high surrogate, so n drops to 2 and
    // "ab" is returned, one unit short of the width.
    if (width <= 0 || text.size() <= width)
        return text;
    qsizetype n = width;
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

namespace {

// Accepts an optional sign followed by at least one ASCII digit and nothing else, not even spaces;
// the empty text and a lone sign fail, and value is written only on success.
bool parseDecimal(const QString& text, qlonglong& value)
{
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text.at(0) == u'-';
    if (!text.isEmpty() && (text.at(0) == u'-' || text.at(0) == u'+'))
        i = 1;
    if (i >= text.size())
        return false;
    // accumulate negatively so that the smallest value fits
    qlonglong v = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        const int d = c - u'0';
        // Before v becomes v*10 - d this tests v*10 - d >= min: integer division truncates toward
        // zero, which rounds the negative bound up, so the test is exact and
        // "-9223372036854775808" passes while one more digit fails.
        if (v < (std::numeric_limits<qlonglong>::min() + d) / 10)
            return false;
        v = v * 10 - d;
    }
    if (!negative) {
        // The negative range is one larger, so "9223372036854775808" accumulates to the minimum,
        // which has no positive counterpart, and is rejected here.
        if (v == std::numeric_limits<qlonglong>::min())
            return false;
        v = -v;
    }
    value = v;
    return true;
}

} // namespace

MemTable::MemTable(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

void MemTable::addColumn(const QString& name, int width)
{
    if (isOpen())
        throw Error(name_ + QStringLiteral(": Cannot perform this operation on an open dataset"));
    for (const auto& c : columns_) {
        if (c.name == name)
            throw Error(name_ + QStringLiteral(": Duplicate field name '%1'").arg(name));
    }
    columns_.push_back({name, width});
    emitReset();
}

void MemTable::clearColumns()
{
    if (isOpen())
        throw Error(name_ + QStringLiteral(": Cannot perform this operation on an open dataset"));
    if (columns_.empty())
        return;
    columns_.clear();
    emitReset();
}

QStringList MemTable::fieldNames() const
{
    QStringList names;
    names.reserve(columnCount());
    for (const auto& c : columns_)
        names << c.name;
    return names;
}

int MemTable::fieldIndex(const QString& field) const
{
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].name == field)
            return int(i);
    }
    // field names are looked up without regard to case, an exact match first
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].name.compare(field, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

void MemTable::open()
{
    if (isOpen())
        return;
    cells_.clear();
    rowCount_ = 0;
    state_ = State::Browse;
    emitReset();
    moveTo(-1, true);
}

void MemTable::close()
{
    if (!isOpen())
        return;
    // A pending insert or edit is discarded along with the rows and saved_, not posted;
    // shrink_to_fit gives back the memory of a large list.
    cells_.clear();
    cells_.shrink_to_fit();
    rowCount_ = 0;
    saved_.clear();
    state_ = State::Inactive;
    emitReset();
    moveTo(-1, true);
}

void MemTable::first()
{
    checkOpen();
    checkBrowse();
    // On an empty table the row stays -1 and eof is set; otherwise moveTo clears eof.
    moveTo(isEmpty() ? -1 : 0, isEmpty());
}

void MemTable::next()
{
    checkOpen();
    checkBrowse();
    // At the last row the current row is kept and only eof_ is set, so no currentRowChanged is
    // emitted.
    if (current_ + 1 < recordCount())
        moveTo(current_ + 1, false);
    else
        eof_ = true;
}

void MemTable::last()
{
    checkOpen();
    checkBrowse();
    moveTo(recordCount() - 1, isEmpty());
}

bool MemTable::eof() const
{
    return !isOpen() || eof_;
}

int MemTable::recNo() const
{
    return current_;
}

void MemTable::setRecNo(int row)
{
    checkOpen();
    // The range is checked before checkBrowse, so a bad number leaves a pending edit or insert
    // unposted.
    if (row < 0 || row >= recordCount())
        throw Error(name_ + QStringLiteral(": Record number %1 out of range").arg(row));
    checkBrowse();
    moveTo(row, false);
}

void MemTable::append()
{
    checkOpen();
    checkBrowse();
    // The new row's cells start null; state_ is Insert before rowInserted is emitted, so slots
    // already see the insert state.
    cells_.resize(cells_.size() + columns_.size());
    const int row = rowCount_++;
    state_ = State::Insert;
    if (isUpdating())
        batchChanged_ = true;
    else
        emit rowInserted(row);
    moveTo(row, false);
}

void MemTable::edit()
{
    checkOpen();
    // Already editing or inserting: nothing changes, and saved_ keeps the row as it was at the
    // first edit().
    if (state_ != State::Browse)
        return;
    if (isEmpty()) {
        append();
        return;
    }
    const auto row = cells_.begin() + ptrdiff_t(cellIndex(current_, 0));
    saved_.assign(row, row + ptrdiff_t(columns_.size()));
    state_ = State::Edit;
}

void MemTable::post()
{
    checkOpen();
    if (state_ == State::Browse)
        throw Error(name_ + QStringLiteral(": Dataset not in edit or insert mode"));
    // A row added by append() was announced by rowInserted; posting its values is reported as
    // rowChanged.
    state_ = State::Browse;
    saved_.clear();
    if (isUpdating())
        batchChanged_ = true;
    else
        emit rowChanged(current_);
}

void MemTable::cancel()
{
    // In browse or inactive state cancel does nothing.
    if (state_ == State::Insert) {
        // the row being inserted is always the last one
        const int row = --rowCount_;
        // Cuts the vector back to the remaining rows: with 2 columns and 3 rows left, to 6 cells.
        cells_.resize(cellIndex(rowCount_, 0));
        state_ = State::Browse;
        if (isUpdating())
            batchChanged_ = true;
        else
            emit rowRemoved(row);
        moveTo(recordCount() - 1, isEmpty());
    } else if (state_ == State::Edit) {
        // saved_ is cleared afterwards because its elements have been moved from.
        std::move(saved_.begin(), saved_.end(), cells_.begin() + ptrdiff_t(cellIndex(current_, 0)));
        saved_.clear();
        state_ = State::Browse;
        if (isUpdating())
            batchChanged_ = true;
        else
            emit rowChanged(current_);
    }
}

void MemTable::appendRows(const QString& field, QStringList values)
{
    // The field is resolved before checkOpen, so an unknown field fails even on a closed table; a
    // pending row is posted even when the list is empty.
    const int c = column(field);
    checkOpen();
    checkBrowse();
    if (values.isEmpty())
        return;
    const int width = columns_[size_t(c)].width;
    const size_t needed = cells_.size() + size_t(values.size()) * columns_.size();
    // Growing to at least double the capacity keeps repeated calls amortised; with 2 columns, 3
    // rows and 4 values, needed is 6 + 8 = 14 cells.
    if (needed > cells_.capacity())
        cells_.reserve(std::max(needed, 2 * cells_.capacity()));
    // every new row's cells at once: a list can have many thousand rows
    cells_.resize(needed);
    for (QString& value : values) {
        // moved into the new (null) cell; cut only where it is longer than the column
        if (width > 0 && value.size() > width)
            value = cutToWidth(std::move(value), width);
        // Row numbers run on from rowCount_, so the i-th value lands in column c of row (old count
        // + i); the row's other cells stay null.
        cells_[cellIndex(rowCount_++, c)].emplace(std::move(value));
    }
    emitReset();
    moveTo(rowCount_ - 1, false);
}

void MemTable::setValue(const QString& field, const QString& value)
{
    const int c = column(field);
    writableCell(field) = cutToWidth(value, columns_[size_t(c)].width);
}

void MemTable::setNull(const QString& field)
{
    writableCell(field).reset();
}

QString MemTable::asString(const QString& field) const
{
    const Cell& c = currentCell(field);
    // A null cell, and any field while no row is current, reads as the empty text.
    return c ? *c : QString();
}

bool MemTable::isNull(const QString& field) const
{
    return !currentCell(field).has_value();
}

qlonglong MemTable::asInteger(const QString& field) const
{
    const QString text = asString(field);
    qlonglong value = 0;
    if (!parseDecimal(text, value))
        throw Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

bool MemTable::asBoolean(const QString& field) const
{
    const QString text = asString(field);
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    return c == u'T' || c == u't' || c == u'Y' || c == u'y';
}

void MemTable::beginUpdate()
{
    ++updateDepth_;
}

void MemTable::endUpdate()
{
    // An endUpdate without a matching beginUpdate is ignored; only the outermost one reports.
    if (updateDepth_ == 0)
        return;
    if (--updateDepth_ > 0)
        return;
    if (batchChanged_) {
        batchChanged_ = false;
        // reset goes first so that views rebuild before the current row is announced; a batch with
        // no changes ends silently.
        emit reset();
        emit currentRowChanged(current_);
    }
}

void MemTable::checkOpen() const
{
    if (!isOpen())
        throw Error(name_ + QStringLiteral(": Cannot perform this operation on a closed dataset"));
}

int MemTable::column(const QString& field) const
{
    const int c = fieldIndex(field);
    if (c < 0)
        throw Error(name_ + QStringLiteral(": Field '%1' not found").arg(field));
    return c;
}

const MemTable::Cell& MemTable::currentCell(const QString& field) const
{
    // Shared null cell for reads while current_ is -1, where cellIndex would point outside the
    // vector.
    static const Cell null;
    const int c = column(field);
    checkOpen();
    if (current_ < 0)
        return null;
    return cells_[cellIndex(current_, c)];
}

MemTable::Cell& MemTable::writableCell(const QString& field)
{
    const int c = column(field);
    checkOpen();
    if (state_ != State::Edit && state_ != State::Insert)
        throw Error(name_ + QStringLiteral(": Dataset not in edit or insert mode"));
    return cells_[cellIndex(current_, c)];
}

void MemTable::checkBrowse()
{
    // Moving away from a pending row posts it, which emits rowChanged or marks the batch.
    if (state_ == State::Edit || state_ == State::Insert)
        post();
}

void MemTable::moveTo(int row, bool eof)
{
    // eof_ is updated even when the row stays the same; the signal is sent only for a real move.
    eof_ = eof;
    if (row == current_)
        return;
    current_ = row;
    if (isUpdating())
        batchChanged_ = true;
    else
        emit currentRowChanged(current_);
}

void MemTable::emitReset()
{
    if (isUpdating())
        batchChanged_ = true;
    else
        emit reset();
}

} // namespace zorel
