#pragma once

#include <QByteArray>

namespace zorel {

// The largest body that inflating may produce; beyond it the reply is refused.
constexpr qsizetype kMaxInflatedBytes = qsizetype(256) * 1024 * 1024;

// Inflates a body whose Content-Encoding is exactly "gzip" (gzip wrapper) or "deflate"
// (zlib wrapper); any other coding returns the body unchanged. Throws zorel::Error on
// corrupt or truncated data and on output above limit bytes.
QByteArray inflateBody(const QByteArray& body, const QByteArray& contentEncoding,
                       qsizetype limit = kMaxInflatedBytes);

} // namespace zorel
