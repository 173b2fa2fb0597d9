#pragma once

#include <QByteArray>
#include <QString>
#include <pugixml.hpp>

namespace zorel::tecnet {

// One XML reply of the service, parsed from text that is already decoded: the encoding
// named in the declaration is disregarded, a leading byte order mark character is
// dropped, nothing is validated, no external entity is resolved and whitespace-only
// text never becomes a node. A new load replaces the previous document.
class TecNetXmlDocument {
public:
    // Fails with the parser's reason, the line number and the start of the failing line.
    void loadFromText(const QString& text);
    void close();
    bool isActive() const { return active_; }

    pugi::xml_node documentElement() const;
    // "line N" of a node of the loaded document, for messages about its content.
    int lineOf(const pugi::xml_node& node) const;

private:
    [[noreturn]] void refuse(const QString& reason, ptrdiff_t offset);
    QString describeFault(const QString& reason, ptrdiff_t offset) const;
    // The loaded text as UTF-8, as it was before parsing: offsets of nodes and faults
    // point into it. Made again on each call; only messages need it.
    QByteArray originalUtf8() const;

    pugi::xml_document doc_;
    QString text_;      // the loaded text (shared, not copied)
    qsizetype start_ = 0; // 1 when it begins with a byte order mark, which is not parsed
    QByteArray buffer_; // its UTF-8 form, parsed in place: the nodes' strings point into it
    bool active_ = false;
};

} // namespace zorel::tecnet
