#pragma once

#include <QtGlobal>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zorel {

// A column of the remembered-login table: its members as read from the file or as the
// program creates them (members left out take their defaults, see RememberedLoginSchema).
struct RememberedLoginColumn {
    nlohmann::ordered_json props = nlohmann::ordered_json::object();

    std::string name() const;
    std::string dataType() const;
    int size() const;
    bool isText() const;
};

// A row and its versions; each version maps column names to values (null or missing: null).
struct RememberedLoginRow {
    std::string rowState = "Unchanged";
    std::string priorState = "Detached";
    std::optional<nlohmann::ordered_json> original;
    std::optional<nlohmann::ordered_json> current;
    std::optional<nlohmann::ordered_json> proposed;

    // The values the row shows: its current version, else its original one.
    const nlohmann::ordered_json* values() const;
};

// Everything the remembered-login file holds: the table collection's settings, the one table
// (settings, columns, rows, and the lists this program only carries along) and the change
// journal.
struct RememberedLoginDocument {
    nlohmann::ordered_json manager = nlohmann::ordered_json::object();
    nlohmann::ordered_json table = nlohmann::ordered_json::object();
    std::vector<RememberedLoginColumn> columns;
    nlohmann::ordered_json constraints = nlohmann::ordered_json::array();
    nlohmann::ordered_json views = nlohmann::ordered_json::array();
    std::vector<RememberedLoginRow> rows;
    nlohmann::ordered_json relations = nlohmann::ordered_json::array();
    qint64 savePoint = 0;
    nlohmann::ordered_json changes = nlohmann::ordered_json::array();

    // The table dsLogin as the program creates it: fields company and userName, no row.
    static RememberedLoginDocument fresh();

    // Index of the column of that name, or -1.
    int columnIndex(const std::string& name) const;
    bool keepsJournal() const;
};

} // namespace zorel
