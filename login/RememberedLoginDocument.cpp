/*
 * Builds and queries the in-memory form of the remembered-login file. A column keeps its members
 * in an ordered JSON object, and its accessors read one typed member, giving an empty string or 0
 * when the member is absent or of another kind. fresh() creates the default dsLogin table.
 * columnIndex() and isText() are what the reader uses to insist on the company and userName
 * columns.
 */
#include "RememberedLoginDocument.h"

namespace zorel {

using Json = nlohmann::ordered_json;

namespace {

// The column's name, source name and origin column name are all the given name, and it is a
// WideString of size 200. ordered_json keeps these members in the order they are listed here.
RememberedLoginColumn textColumn(const char* name, int sourceId)
{
    RememberedLoginColumn c;
    c.props = Json{{"Name", name},         {"SourceName", name}, {"SourceID", sourceId}, {"DataType", "WideString"},
                   {"Size", 200},          {"Searchable", true}, {"AllowNull", true},    {"Base", true},
                   {"OAllowNull", true},   {"OInUpdate", true},  {"OInWhere", true},     {"OriginColName", name}};
    return c;
}

} // namespace

std::string RememberedLoginColumn::name() const
{
    const auto it = props.find("Name");
    // An absent or non-string Name yields an empty string, which the reader rejects as a column
    // without a name.
    return it != props.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string RememberedLoginColumn::dataType() const
{
    const auto it = props.find("DataType");
    return it != props.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int RememberedLoginColumn::size() const
{
    const auto it = props.find("Size");
    // A Size that is absent or stored as a floating number gives 0.
    return it != props.end() && it->is_number_integer() ? it->get<int>() : 0;
}

bool RememberedLoginColumn::isText() const
{
    const std::string type = dataType();
    // Only these four type names count as text. The reader requires both company and userName to
    // pass this test.
    return type == "WideString" || type == "AnsiString" || type == "WideMemo" || type == "Memo";
}

const Json* RememberedLoginRow::values() const
{
    // The proposed version is never consulted. For example, a row with only Original returns that
    // version, and a row with neither returns nullptr.
    if (current)
        return &*current;
    if (original)
        return &*original;
    return nullptr;
}

RememberedLoginDocument RememberedLoginDocument::fresh()
{
    RememberedLoginDocument d;
    // With UpdatesRegistry true, keepsJournal() returns true for a fresh document.
    d.manager = Json{{"UpdatesRegistry", true}};
    d.table = Json{{"Name", "dsLogin"},
                   {"SourceName", "dsLogin"},
                   {"EnforceConstraints", false},
                   {"MinimumCapacity", 50},
                   {"CheckNotNull", false}};
    // Source IDs 1 and 2 follow the column order, company then userName.
    d.columns = {textColumn("company", 1), textColumn("userName", 2)};
    return d;
}

int RememberedLoginDocument::columnIndex(const std::string& name) const
{
    // This is a linear scan, so when two columns share a name the first one wins.
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name() == name)
            return int(i);
    }
    return -1;
}

bool RememberedLoginDocument::keepsJournal() const
{
    const auto it = manager.find("UpdatesRegistry");
    // The result is true only when the member is present, is a boolean and is true; an absent
    // member gives false.
    return it != manager.end() && it->is_boolean() && it->get<bool>();
}

} // namespace zorel
