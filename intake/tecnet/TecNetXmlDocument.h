#pragma once

#include <QByteArray>
#include <QString>
#include <pugixml.hpp>

namespace zorel::tecnet {

// One XML reply of the service, parsed from text that is already decoded: the encoding
// named in the declaration is disregarded, a leading byte order mark is dropped, nothing
// is validated, no external entity is resolved and whitespace-only text never becomes a
// node. Text that is not well-formed is refused, also where pugixml alone would take it
// (a repeated attribute, a "<" in an attribute value, a bad or undeclared reference).
// A new load replaces the previous document.
class TecNetXmlDocument {
public:
    // Both fail with the parser's reason, the line number and the start of the failing line.
    void loadFromText(const QString& text);
    // Text as well-formed UTF-8 (as a reply's ContentUtf8() gives it): parsed as it is,
    // without a conversion.
    void loadFromUtf8(const QByteArray& text);
    void close();
    bool isActive() const { return active_; }

    pugi::xml_node documentElement() const;
    // "line N" of a node of the loaded document, for messages about its content.
    int lineOf(const pugi::xml_node& node) const;

private:
    [[noreturn]] void refuse(const QString& reason, ptrdiff_t offset);
    QString describeFault(const QString& reason, ptrdiff_t offset) const;

    pugi::xml_document doc_;
    QByteArray text_; // the parsed UTF-8 text, unchanged (shared, not copied): offsets point into it
    bool active_ = false;
};

} // namespace zorel::tecnet
