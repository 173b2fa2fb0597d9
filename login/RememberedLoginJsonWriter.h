#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <string>

namespace zorel {

// Writes a JSON tree the way the remembered-login file holds it: one line, no white space,
// object members in their stored order, and strings escaped by the file's rules (see
// appendString).
class RememberedLoginJsonWriter {
public:
    static QByteArray write(const nlohmann::ordered_json& value);
    static void append(QByteArray& out, const nlohmann::ordered_json& value);

    // A string ends at its first U+0000; backspace, tab, line feed, form feed and carriage
    // return take their two-character escapes, other control characters \u00XX (upper-case
    // hex); the quotation mark, the backslash and the solidus are escaped with a backslash;
    // everything else is written as its UTF-8 bytes (four bytes beyond U+FFFF).
    static void appendString(QByteArray& out, const std::string& utf8);

    // UTF-8 of a text, a surrogate half without its partner becoming U+FFFD, so that every
    // stored string is well-formed.
    static std::string toUtf8(const QString& text);
};

} // namespace zorel
