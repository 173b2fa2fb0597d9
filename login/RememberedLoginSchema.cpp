/*
 * Holds the member lists (name, default, rule) for the table collection, the table and its
 * columns. Each list is a function-local static built once on first use and returned by reference.
 * The reader walks these lists to decide which members to keep and in what order, and each
 * default's JSON kind is the kind the file's value must have. valueOf resolves a member to its
 * stored value or its default.
 */
#include "RememberedLoginSchema.h"

namespace zorel {

using Rule = RememberedLoginMember::Rule;

const std::vector<RememberedLoginMember>& RememberedLoginSchema::manager()
{
    // Integer defaults such as Locale 1024 make the reader require an integer there.
    static const std::vector<RememberedLoginMember> members = {
        {"CaseSensitive", true},   {"EnforceConstraints", true}, {"Locale", 1024},
        {"UpdatesRegistry", false}, {"Round2Scale", false},        {"CheckPrecision", false},
        {"StrsTrim2Len", false},    {"CheckNotNull", true},        {"CheckReadOnly", true},
    };
    return members;
}

const std::vector<RememberedLoginMember>& RememberedLoginSchema::table()
{
    static const std::vector<RememberedLoginMember> members = {
        {"Name", "", Rule::Always},
        {"SourceName", ""},
        {"SourceID", 0},
        {"TabID", 0, Rule::Position},
        {"CaseSensitive", true},
        {"EnforceConstraints", true},
        {"Locale", 1024},
        {"MinimumCapacity", 0},
        {"Nested", false},
        {"Round2Scale", false},
        {"CheckPrecision", false},
        {"StrsTrim2Len", false},
        {"CheckNotNull", true},
        {"CheckReadOnly", true},
        {"InlineDataSize", 1000},
    };
    return members;
}

const std::vector<RememberedLoginMember>& RememberedLoginSchema::column()
{
    // A lambda builds the list because the flag groups are appended in loops; their order here is
    // the order the members take in props.
    static const std::vector<RememberedLoginMember> members = [] {
        std::vector<RememberedLoginMember> m = {
            {"Name", "", Rule::Always},
            {"SourceName", ""},
            {"SourceID", 0},
            {"DataType", "", Rule::Always},
            {"Precision", 0},
            {"Scale", 0},
            {"Size", 0},
        };
        // Every flag defaults to false, so the reader requires a boolean for each one.
        for (const char* attribute : {"Searchable", "AllowNull", "FixedLen", "BlobData", "ReadOnly", "AutoInc",
                                      "ROWID", "Default", "RowVersion", "Internal", "Calculated", "Volatile",
                                      "Unnamed", "Virtual", "Base", "Expr"})
            m.push_back({attribute, false});
        m.push_back({"AutoIncrement", false});
        // Seed and step default to 1, not 0.
        m.push_back({"AutoIncrementSeed", 1});
        m.push_back({"AutoIncrementStep", 1});
        m.push_back({"Caption", "", Rule::UnlessName});
        m.push_back({"Expression", ""});
        for (const char* option : {"OAllowNull", "OUnique", "OReadOnly", "OInUpdate", "OInWhere", "OInKey",
                                   "OAfterInsChanged", "OAfterUpdChanged"})
            m.push_back({option, false});
        m.push_back({"OriginTabName", ""});
        m.push_back({"OriginColName", ""});
        m.push_back({"SourceDataType", "", Rule::UnlessDataType});
        m.push_back({"SourcePrecision", 0});
        m.push_back({"SourceScale", 0});
        m.push_back({"SourceSize", 0});
        m.push_back({"SourceDataTypeName", ""});
        m.push_back({"SourceDirectory", ""});
        m.push_back({"SourceGenerator", ""});
        return m;
    }();
    return members;
}

nlohmann::ordered_json RememberedLoginSchema::valueOf(const nlohmann::ordered_json& props,
                                                      const RememberedLoginMember& member)
{
    const auto it = props.find(member.name);
    // Whenever the member is absent, its default is returned, whatever kind that default is.
    return it != props.end() ? *it : member.defaultValue;
}

} // namespace zorel
