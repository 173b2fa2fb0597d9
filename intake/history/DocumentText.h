#pragma once

#include <QByteArray>
#include <QString>

namespace zorel::intake {

// A received document made readable: XML and JSON indented (the document's own tokens
// kept as they are), anything else as its text. The exact bytes are for the hex view.
struct DocumentText {
    enum class Kind { Xml, Json, Text };
    Kind kind = Kind::Text;
    QString text;
};

// Reads bytes as UTF-8 (a byte order mark skipped, invalid sequences replaced) and indents
// them when they are well-formed XML or a JSON value.
DocumentText readableDocument(const QByteArray& bytes);

// Sixteen bytes a line: offset, bytes in hex, and their printable ASCII characters.
QString hexDump(const QByteArray& bytes);

// The lowercase hex MD5 of the bytes, as the journal keeps it.
QString md5Hex(const QByteArray& bytes);

} // namespace zorel::intake
