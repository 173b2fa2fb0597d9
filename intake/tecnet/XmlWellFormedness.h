#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace zorel::tecnet {

// A fault of well-formedness, and where it lies in the text.
struct XmlFault {
    QString reason;
    ptrdiff_t offset = 0;
};

// Finds, in UTF-8 text that pugixml has parsed without an error, what pugixml lets pass of a
// document that is not well-formed: a repeated attribute, a "<" in an attribute value, a "&"
// that begins no reference, a reference to an entity other than the five predefined ones, a
// character reference to a character that XML does not allow. One pass over the bytes,
// without the document tree; the first fault in the text is the one given.
std::optional<XmlFault> findWellFormednessFault(const QByteArray& text);

} // namespace zorel::tecnet
