#pragma once

#include <QByteArray>
#include <QString>

namespace zorel {

// The text of a decoding failure: bytes that have no character in the target encoding.
inline const QString kNoMappingMessage =
    QStringLiteral("No mapping for the Unicode character exists in the target multi-byte code page");

// Decodes UTF-8 strictly: any ill-formed sequence (stray continuation byte, truncated
// sequence, overlong form, encoded surrogate, value above U+10FFFF) throws
// Error(kNoMappingMessage). A leading byte order mark is kept as U+FEFF.
QString decodeUtf8Strict(const QByteArray& bytes);

// The same check without decoding: throws Error(kNoMappingMessage) where decodeUtf8Strict
// would.
void checkUtf8Strict(const QByteArray& bytes);

} // namespace zorel
