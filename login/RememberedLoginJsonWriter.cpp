/*
 * Serialises an ordered_json tree into compact bytes. It recurses through objects and arrays in
 * their stored order, writes every key and string value through appendString, and leaves numbers,
 * booleans and null to nlohmann's dump(). toUtf8 turns a QString into UTF-8 while replacing
 * unpaired surrogates.
 */
#include "RememberedLoginJsonWriter.h"

namespace zorel {

QByteArray RememberedLoginJsonWriter::write(const nlohmann::ordered_json& value)
{
    QByteArray out;
    append(out, value);
    return out;
}

void RememberedLoginJsonWriter::append(QByteArray& out, const nlohmann::ordered_json& value)
{
    using Json = nlohmann::ordered_json;
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            appendString(out, it.key());
            out += ':';
            append(out, it.value());
        }
        out += '}';
        break;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const Json& item : value) {
            if (!first)
                out += ',';
            first = false;
            append(out, item);
        }
        out += ']';
        break;
    }
    case Json::value_t::string:
        appendString(out, value.get_ref<const std::string&>());
        break;
    default: // numbers, booleans, null
        // dump() of a scalar adds no whitespace, so the output stays on one line.
        out += QByteArray::fromStdString(value.dump());
        break;
    }
}

void RememberedLoginJsonWriter::appendString(QByteArray& out, const std::string& utf8)
{
    static const char hex[] = "0123456789ABCDEF";
    out += '"';
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        // Everything after the first NUL byte is dropped.
        if (c == 0)
            break;
        switch (c) {
        case '\b': out += "\\b"; continue;
        case '\t': out += "\\t"; continue;
        case '\n': out += "\\n"; continue;
        case '\f': out += "\\f"; continue;
        case '\r': out += "\\r"; continue;
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        // The solidus is escaped too, although JSON does not require it.
        case '/': out += "\\/"; continue;
        default:
            break;
        }
        if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            // Bytes from 0x80 upward are copied unchanged and are not checked, so the input must
            // already be UTF-8.
            out += char(c);
        }
    }
    out += '"';
}

std::string RememberedLoginJsonWriter::toUtf8(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A complete pair is copied as two units; any other surrogate unit becomes U+FFFD.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            clean.append(c);
            clean.append(text.at(++i));
        } else if (c.isSurrogate()) {
            clean.append(QChar(QChar::ReplacementCharacter));
        } else {
            clean.append(c);
        }
    }
    return clean.toStdString();
}

} // namespace zorel
