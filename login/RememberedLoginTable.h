#pragma once

#include "RememberedLoginDocument.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace zorel {

// The remembered-login table dsLogin: an in-memory table of the fields company and userName
// (at most one row in practice) kept with everything its file holds, so that a table loaded
// and not edited is written back as it was read. Every posted insert or edit is accepted at
// once and counted in the change journal's save point; the cursor stays on the first row.
class RememberedLoginTable {
public:
    enum class State { Inactive, Browse, Edit, Insert };

    RememberedLoginTable();

    State state() const { return state_; }
    bool isOpen() const { return state_ != State::Inactive; }
    // Opens the table with no rows; does nothing when it is open.
    void open();
    // Closes it, dropping its rows, any edit in progress and the journal; the columns stay.
    void close();

    int recordCount() const;
    // The first row's value of a field (the edit in progress, while there is one); nullopt
    // for a null value or an empty table.
    std::optional<QString> value(const QString& field) const;

    // Starts editing the first row, or inserting one when the table is empty.
    void edit();
    // Sets a field of the edited row, starting the edit when none is in progress; a text
    // longer than the column's size is cut to it.
    void setValue(const QString& field, const std::optional<QString>& value);
    void post();
    void cancel();

    // Replaces the whole table (columns, rows, settings, journal) by the file's and opens it;
    // on failure the table stays closed and the error is raised.
    void loadFromFile(const QString& path);
    // Posts an edit in progress, then writes the whole file anew: a temporary file in the same
    // folder, renamed over the old one.
    void saveToFile(const QString& path);
    // What saveToFile writes (the edit in progress not posted).
    QByteArray toBytes() const;

    const RememberedLoginDocument& document() const { return document_; }

private:
    void requireOpen() const;
    int requireColumn(const QString& field) const;

    RememberedLoginDocument document_;
    State state_ = State::Inactive;
    nlohmann::ordered_json buffer_;
};

} // namespace zorel
