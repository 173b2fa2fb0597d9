#pragma once

#include <QByteArray>
#include <QString>

namespace zorel {

// Whether text in this character set can be decoded (names as in a Content-Type charset).
bool isKnownCharset(const QString& charset);

// Decodes bytes of the character set and drops its byte-order mark at the start. Strict:
// bytes that are not valid in the set throw zorel::Error(kNoMappingMessage); otherwise each
// invalid byte becomes U+FFFD. An unknown set throws zorel::Error.
QString decodeCharset(const QByteArray& bytes, const QString& charset, bool strict = true);

} // namespace zorel
