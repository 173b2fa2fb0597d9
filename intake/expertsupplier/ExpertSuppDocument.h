#pragma once

#include <QByteArray>
#include <QString>

namespace zorel {

// A downloaded document's text: the body decoded as strict UTF-8 whatever the reply
// declares. A leading byte order mark stays in the text as U+FEFF; any ill-formed
// sequence fails the whole decoding with the no-mapping error.
QString decodeExpertSuppDocument(const QByteArray& body);

// The checksum the confirmation carries: MD5 of the text's UTF-8 bytes (no byte order
// mark added or removed), as 32 lower-case hexadecimal digits.
QString expertSuppChecksum(const QString& documentText);
// The same over the body's bytes, whether or not they decode: for a document that decodes it
// equals the checksum of its text.
QString expertSuppBodyChecksum(const QByteArray& body);

} // namespace zorel
