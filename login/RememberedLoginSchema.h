#pragma once

#include <nlohmann/json.hpp>
#include <vector>

namespace zorel {

// One member of an object of the remembered-login file, in writing order, with its default.
struct RememberedLoginMember {
    enum class Rule {
        LeftOutAtDefault, // written only when the value differs from the default
        Always,           // written whatever the value
        Position,         // the item's position in its list, always written
        UnlessName,       // left out when equal to the member "Name"
        UnlessDataType,   // left out when empty or equal to the member "DataType"
    };
    const char* name;
    nlohmann::ordered_json defaultValue;
    Rule rule = Rule::LeftOutAtDefault;
};

// The members of the table collection, a table and a column; lists and rows are not included.
class RememberedLoginSchema {
public:
    static const std::vector<RememberedLoginMember>& manager();
    static const std::vector<RememberedLoginMember>& table();
    static const std::vector<RememberedLoginMember>& column();

    // The value a member has in props, its default when absent.
    static nlohmann::ordered_json valueOf(const nlohmann::ordered_json& props, const RememberedLoginMember& member);
};

} // namespace zorel
