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

// Whether the character set is UTF-8 ("utf-8" or "utf8", in any case).
bool isUtf8Charset(const QString& charset);

// UTF-8 bytes checked as the strict decodeCharset checks them, returned without their
// byte-order mark: the text itself, for parsers that read UTF-8.
QByteArray checkUtf8Text(const QByteArray& bytes);

} // namespace zorel
