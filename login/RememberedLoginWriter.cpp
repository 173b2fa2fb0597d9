/*
 * Builds the JSON tree of the remembered-login file from a RememberedLoginDocument and turns it
 * into bytes. The manager object holds the single table, the relations and, when the document
 * keeps one, the journal. The table holds its columns, constraints, views and rows, and each row
 * carries its original, current and proposed values. Members appear in the schema's order because
 * ordered_json keeps insertion order, and putMembers decides by each member's rule whether it is
 * written.
 */
#include "RememberedLoginWriter.h"
#include "RememberedLoginJsonWriter.h"
#include "RememberedLoginSchema.h"

namespace zorel {
namespace {

using Json = nlohmann::ordered_json;
using Rule = RememberedLoginMember::Rule;

// A member absent from props is judged by its default through valueOf. Under UnlessName and
// UnlessDataType, only members present in props can be written.
void putMembers(Json& out, const Json& props, const std::vector<RememberedLoginMember>& members, int position = 0)
{
    for (const RememberedLoginMember& m : members) {
        const Json value = RememberedLoginSchema::valueOf(props, m);
        switch (m.rule) {
        case Rule::Always:
            out[m.name] = value;
            break;
        case Rule::Position:
            out[m.name] = position;
            break;
        case Rule::UnlessName:
            // The comparison is with the value of the member Name, read through valueOf with a
            // temporary member description.
            if (props.contains(m.name) && value != RememberedLoginSchema::valueOf(props, {"Name", ""}))
                out[m.name] = value;
            break;
        case Rule::UnlessDataType:
            if (props.contains(m.name) && value != m.defaultValue &&
                value != RememberedLoginSchema::valueOf(props, {"DataType", ""}))
                out[m.name] = value;
            break;
        case Rule::LeftOutAtDefault:
            if (value != m.defaultValue)
                out[m.name] = value;
            break;
        }
    }
}

Json versionObject(const Json& values, const std::vector<RememberedLoginColumn>& columns)
{
    Json out = Json::object();
    for (const RememberedLoginColumn& c : columns) {
        const auto it = values.find(c.name());
        // Only the document's columns are written, in column order, and a null or missing value is
        // left out, so keys that match no column disappear on writing.
        if (it != values.end() && !it->is_null())
            out[c.name()] = *it;
    }
    return out;
}

Json rowObject(const RememberedLoginRow& row, int position, const std::vector<RememberedLoginColumn>& columns)
{
    Json out = Json::object();
    // RowID is the row's position in the list rather than a stored value, so rows are numbered
    // again from 0 on every write.
    out["RowID"] = position;
    if (row.rowState != "Unchanged")
        out["RowState"] = row.rowState;
    if (row.priorState != "Detached")
        out["RowPriorState"] = row.priorState;
    if (row.original)
        out["Original"] = versionObject(*row.original, columns);
    if (row.current)
        out["Current"] = versionObject(*row.current, columns);
    if (row.proposed)
        out["Proposed"] = versionObject(*row.proposed, columns);
    return out;
}

Json tableObject(const RememberedLoginDocument& d)
{
    Json table = Json::object();
    table["class"] = "Table";
    putMembers(table, d.table, RememberedLoginSchema::table(), 0);

    Json columns = Json::array();
    for (const RememberedLoginColumn& c : d.columns) {
        Json column = Json::object();
        column["class"] = "Column";
        putMembers(column, c.props, RememberedLoginSchema::column());
        columns.push_back(std::move(column));
    }
    table["ColumnList"] = std::move(columns);
    table["ConstraintList"] = d.constraints;
    table["ViewList"] = d.views;

    Json rows = Json::array();
    for (size_t i = 0; i < d.rows.size(); ++i)
        rows.push_back(rowObject(d.rows[i], int(i), d.columns));
    table["RowList"] = std::move(rows);
    return table;
}

} // namespace

QByteArray RememberedLoginWriter::write(const RememberedLoginDocument& document)
{
    Json manager = Json::object();
    putMembers(manager, document.manager, RememberedLoginSchema::manager());
    manager["TableList"] = Json::array({tableObject(document)});
    manager["RelationList"] = document.relations;
    // The journal object is written only when the document keeps one, and its SavePoint only when
    // it is nonzero; Changes always appears inside it.
    if (document.keepsJournal()) {
        Json journal = Json::object();
        if (document.savePoint != 0)
            journal["SavePoint"] = document.savePoint;
        journal["Changes"] = document.changes;
        manager["UpdatesJournal"] = std::move(journal);
    }

    Json fdbs = Json::object();
    fdbs["Version"] = 16;
    fdbs["Manager"] = std::move(manager);
    Json root = Json::object();
    root["FDBS"] = std::move(fdbs);

    QByteArray out("\xEF\xBB\xBF");
    RememberedLoginJsonWriter::append(out, root);
    return out;
}

} // namespace zorel
