/*
 * Turns the parsed JSON tree into a RememberedLoginDocument. It requires an FDBS object, reads the
 * Manager settings, picks one table, reads that table's columns and rows, and then reads the
 * change journal. The helpers optional, member and valueOr check each member's kind: an absent
 * member takes its fallback, but a member present with the wrong kind fails. Lists the program
 * does not interpret are copied whole. The last step insists on the company and userName text
 * columns.
 */
#include "RememberedLoginReader.h"
#include "Error.h"
#include "RememberedLoginJsonParser.h"
#include "RememberedLoginSchema.h"

namespace zorel {
namespace {

using Json = nlohmann::ordered_json;

class Reader {
public:
    explicit Reader(const QString& source) : source_(source) {}

    RememberedLoginDocument read(const Json& root) const
    {
        RememberedLoginDocument d;
        // read() has already checked that root is an object.
        const Json& fdbs = member(root, "FDBS", Json::value_t::object, "the document");
        // "Version" is only checked for its kind: every version of this structure reads alike.
        (void)optional(fdbs, "Version", Json::value_t::number_integer, "FDBS");
        const Json manager = valueOr(fdbs, "Manager", Json::object(), "FDBS");
        d.manager = settings(manager, RememberedLoginSchema::manager(), "Manager");

        const Json tables = valueOr(manager, "TableList", Json::array(), "Manager");
        // A missing TableList also ends here, because valueOr turns it into an empty array.
        if (tables.empty())
            fail(QStringLiteral("it holds no table"));
        const Json* chosen = nullptr;
        // The loop stops at the match, so only the items up to dsLogin are checked to be objects.
        // When nothing matches, every item has been checked, front() included.
        for (const Json& t : tables) {
            requireType(t, Json::value_t::object, "TableList");
            const auto name = t.find("Name");
            if (name != t.end() && name->is_string() && *name == "dsLogin") {
                chosen = &t;
                break;
            }
        }
        readTable(chosen ? *chosen : tables.front(), d);

        d.relations = valueOr(manager, "RelationList", Json::array(), "Manager");
        const Json journal = valueOr(manager, "UpdatesJournal", Json::object(), "Manager");
        // The fallback 0 is an integer, so SavePoint must be an integer, signed or unsigned.
        d.savePoint = valueOr(journal, "SavePoint", 0, "UpdatesJournal").get<qint64>();
        d.changes = valueOr(journal, "Changes", Json::array(), "UpdatesJournal");

        // This runs after readTable because it searches the columns read there.
        for (const char* field : {"company", "userName"}) {
            const int c = d.columnIndex(field);
            if (c < 0 || !d.columns[size_t(c)].isText())
                fail(QStringLiteral("its table has no text column \"%1\"").arg(QLatin1String(field)));
        }
        return d;
    }

private:
    [[noreturn]] void fail(const QString& what) const
    {
        throw Error(QStringLiteral("The file %1 is not a remembered-login file: %2").arg(source_, what));
    }

    static bool hasType(const Json& value, Json::value_t type)
    {
        // Signed and unsigned integers are both accepted because nlohmann parses non-negative
        // literals as unsigned. For example, "Size":200 is number_unsigned and would fail a plain
        // type comparison.
        if (type == Json::value_t::number_integer)
            return value.is_number_integer();
        return value.type() == type;
    }

    void requireType(const Json& value, Json::value_t type, const char* where) const
    {
        if (!hasType(value, type))
            fail(QStringLiteral("an item of \"%1\" has the wrong kind of value").arg(QLatin1String(where)));
    }

    const Json* optional(const Json& object, const char* name, Json::value_t type, const char* where) const
    {
        const auto it = object.find(name);
        if (it == object.end())
            return nullptr;
        if (!hasType(*it, type))
            fail(QStringLiteral("\"%1\" in %2 has the wrong kind of value")
                     .arg(QLatin1String(name), QLatin1String(where)));
        return &*it;
    }

    const Json& member(const Json& object, const char* name, Json::value_t type, const char* where) const
    {
        // A non-object container gives the same "has no" message as a missing member.
        const Json* found = object.is_object() ? optional(object, name, type, where) : nullptr;
        if (!found)
            fail(QStringLiteral("%1 has no \"%2\"").arg(QLatin1String(where), QLatin1String(name)));
        return *found;
    }

    Json valueOr(const Json& object, const char* name, const Json& fallback, const char* where) const
    {
        // The expected kind comes from the fallback. For example, valueOr(r, "RowState",
        // "Unchanged", …) requires a string, so a number there fails.
        const Json* found = optional(object, name, fallback.type(), where);
        return found ? *found : fallback;
    }

    // The members of the schema found in object, type-checked against their defaults.
    Json settings(const Json& object, const std::vector<RememberedLoginMember>& members, const char* where) const
    {
        Json props = Json::object();
        for (const RememberedLoginMember& m : members) {
            // Position-rule members such as TabID are neither checked nor kept.
            if (m.rule == RememberedLoginMember::Rule::Position)
                continue;
            // Props are filled in schema order, not file order. Members absent from the file, or
            // not in the schema, are left out, so later reads fall back to the defaults.
            if (const Json* v = optional(object, m.name, m.defaultValue.type(), where))
                props[m.name] = *v;
        }
        return props;
    }

    void readTable(const Json& table, RememberedLoginDocument& d) const
    {
        d.table = settings(table, RememberedLoginSchema::table(), "Table");
        for (const Json& c : valueOr(table, "ColumnList", Json::array(), "Table")) {
            requireType(c, Json::value_t::object, "ColumnList");
            RememberedLoginColumn column;
            column.props = settings(c, RememberedLoginSchema::column(), "Column");
            // Name is required here whatever the schema says, since columnIndex() depends on it.
            if (column.name().empty())
                fail(QStringLiteral("a column has no name"));
            d.columns.push_back(std::move(column));
        }
        d.constraints = valueOr(table, "ConstraintList", Json::array(), "Table");
        d.views = valueOr(table, "ViewList", Json::array(), "Table");
        for (const Json& r : valueOr(table, "RowList", Json::array(), "Table")) {
            requireType(r, Json::value_t::object, "RowList");
            RememberedLoginRow row;
            // The state strings are taken as they stand and are not checked against a list of
            // names.
            row.rowState = valueOr(r, "RowState", "Unchanged", "Row").get<std::string>();
            row.priorState = valueOr(r, "RowPriorState", "Detached", "Row").get<std::string>();
            // Each version must be an object, but the values inside it are not checked.
            if (const Json* v = optional(r, "Original", Json::value_t::object, "Row"))
                row.original = *v;
            if (const Json* v = optional(r, "Current", Json::value_t::object, "Row"))
                row.current = *v;
            if (const Json* v = optional(r, "Proposed", Json::value_t::object, "Row"))
                row.proposed = *v;
            d.rows.push_back(std::move(row));
        }
    }

    QString source_;
};

} // namespace

RememberedLoginDocument RememberedLoginReader::read(const QByteArray& bytes, const QString& sourceName)
{
    const Json root = RememberedLoginJsonParser::parse(bytes, sourceName);
    // Anything other than an object at the top gets its own message, because Reader::read indexes
    // into root as an object.
    if (!root.is_object())
        throw Error(QStringLiteral("The file %1 is not a remembered-login file: the document is not an object")
                        .arg(sourceName));
    return Reader(sourceName).read(root);
}

} // namespace zorel
