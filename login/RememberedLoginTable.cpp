/*
 * Holds the remembered-login document in memory, with one edit buffer over its first row, guarded
 * by a state of Inactive, Browse, Edit or Insert. Reads and writes need the table open. setValue
 * starts an edit by itself, and post folds the buffer into the first row and raises the journal's
 * save point. Loading replaces the document through RememberedLoginReader. Saving posts any edit,
 * then writes the bytes from RememberedLoginWriter through a QSaveFile.
 */
#include "RememberedLoginTable.h"
#include "Error.h"
#include "RememberedLoginJsonWriter.h"
#include "RememberedLoginReader.h"
#include "RememberedLoginWriter.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace zorel {

using Json = nlohmann::ordered_json;

namespace {

const QString kName = QStringLiteral("dsLogin");

// Cut to at most size UTF-16 units, never between the two halves of one character.
QString cutToSize(const QString& text, int size)
{
    // A size of zero or below means no limit, and a text already within the size is returned
    // unchanged.
    if (size <= 0 || text.size() <= size)
        return text;
    qsizetype end = size;
    // When the cut would fall between a high and a low surrogate, it moves back one unit: with
    // size 3 and a surrogate pair at indexes 2 and 3, end becomes 2 and only units 0 and 1 are
    // kept.
    if (text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
        --end;
    return text.left(end);
}

} // namespace

RememberedLoginTable::RememberedLoginTable() : document_(RememberedLoginDocument::fresh()) {}

void RememberedLoginTable::open()
{
    if (state_ == State::Inactive)
        state_ = State::Browse;
}

void RememberedLoginTable::close()
{
    state_ = State::Inactive;
    buffer_ = Json();
    document_.rows.clear();
    document_.savePoint = 0;
    document_.changes = Json::array();
}

int RememberedLoginTable::recordCount() const
{
    requireOpen();
    return int(document_.rows.size());
}

std::optional<QString> RememberedLoginTable::value(const QString& field) const
{
    requireOpen();
    const int column = requireColumn(field);
    const Json* values = nullptr;
    if (state_ == State::Edit || state_ == State::Insert)
        values = &buffer_;
    else if (!document_.rows.empty())
        values = document_.rows.front().values();
    if (!values)
        return std::nullopt;
    const auto it = values->find(document_.columns[size_t(column)].name());
    if (it == values->end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // Values that are not strings, such as numbers or booleans, come back as their JSON text, so
    // 42 is returned as "42".
    return QString::fromStdString(it->dump());
}

void RememberedLoginTable::edit()
{
    requireOpen();
    // Calling it again during an edit or insert keeps the buffer as it is, which is what lets
    // setValue call it for every field.
    if (state_ != State::Browse)
        return;
    if (document_.rows.empty()) {
        buffer_ = Json::object();
        state_ = State::Insert;
        return;
    }
    const Json* values = document_.rows.front().values();
    // The buffer starts as a copy of the row's values, so fields that are never set keep what the
    // row held.
    buffer_ = values ? *values : Json::object();
    state_ = State::Edit;
}

void RememberedLoginTable::setValue(const QString& field, const std::optional<QString>& value)
{
    requireOpen();
    const int column = requireColumn(field);
    edit();
    const RememberedLoginColumn& c = document_.columns[size_t(column)];
    if (!value)
        buffer_[c.name()] = nullptr;
    else
        buffer_[c.name()] = RememberedLoginJsonWriter::toUtf8(c.isText() ? cutToSize(*value, c.size()) : *value);
}

void RememberedLoginTable::post()
{
    requireOpen();
    if (state_ == State::Insert) {
        RememberedLoginRow row;
        row.original = buffer_;
        document_.rows.insert(document_.rows.begin(), std::move(row));
    } else if (state_ == State::Edit) {
        RememberedLoginRow& row = document_.rows.front();
        // The posted edit becomes the row's only version: Original takes the buffer, Current and
        // Proposed are dropped, and the earlier state is kept as the prior one.
        row.priorState = row.rowState;
        row.rowState = "Unchanged";
        row.original = buffer_;
        row.current.reset();
        row.proposed.reset();
    } else {
        return;
    }
    ++document_.savePoint;
    buffer_ = Json();
    state_ = State::Browse;
}

void RememberedLoginTable::cancel()
{
    if (state_ == State::Edit || state_ == State::Insert) {
        buffer_ = Json();
        state_ = State::Browse;
    }
}

void RememberedLoginTable::loadFromFile(const QString& path)
{
    // Closing first means a failed open or read leaves the table closed with the earlier
    // document's columns, because document_ is replaced only after read returns.
    close();
    const QString shownPath = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(shownPath, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot read file \"%1\". %2").arg(shownPath, file.errorString()));
    document_ = RememberedLoginReader::read(bytes, shownPath);
    state_ = State::Browse;
}

void RememberedLoginTable::saveToFile(const QString& path)
{
    requireOpen();
    post();
    QSaveFile file(path);
    const QByteArray bytes = toBytes();
    // QSaveFile replaces the target only when commit succeeds, so a failed open or a short write
    // leaves the old file in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(
            QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}

QByteArray RememberedLoginTable::toBytes() const
{
    return RememberedLoginWriter::write(document_);
}

void RememberedLoginTable::requireOpen() const
{
    if (state_ == State::Inactive)
        throw Error(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(kName));
}

int RememberedLoginTable::requireColumn(const QString& field) const
{
    const int column = document_.columnIndex(field.toStdString());
    if (column < 0)
        throw Error(QStringLiteral("%1: Field '%2' not found").arg(kName, field));
    return column;
}

} // namespace zorel
