/*
 * Decompresses an HTTP reply body with zlib in 64 KiB steps, and rejects streams that are corrupt
 * or cut short, or that inflate past a size limit.
 */
#include "Inflate.h"
#include "Error.h"

#include <zlib.h>

namespace zorel {
namespace {

struct InflateStream {
    z_stream z{};
    bool open = false;
    explicit InflateStream(int windowBits) { open = inflateInit2(&z, windowBits) == Z_OK; }
    ~InflateStream()
    {
        if (open)
            inflateEnd(&z);
    }
};

Error inflateError(const QString& detail)
{
    return Error(QStringLiteral("Error decompressing the reply: %1").arg(detail));
}

} // namespace

QByteArray inflateBody(const QByteArray& body, const QByteArray& contentEncoding, qsizetype limit)
{
    int windowBits = 0;
    // The comparison is exact and case-sensitive, so "GZIP" returns the body unchanged. Adding 16
    // to MAX_WBITS makes zlib expect the gzip wrapper.
    if (contentEncoding == "gzip")
        windowBits = 16 + MAX_WBITS;
    else if (contentEncoding == "deflate")
        windowBits = MAX_WBITS;
    else
        return body;

    // Once initialisation succeeds, InflateStream calls inflateEnd on every exit, including the
    // throws below.
    InflateStream s(windowBits);
    if (!s.open)
        throw inflateError(QStringLiteral("zlib cannot start"));
    s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData()));
    s.z.avail_in = uInt(body.size());

    QByteArray out;
    char chunk[64 * 1024];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        s.z.next_out = reinterpret_cast<Bytef*>(chunk);
        s.z.avail_out = sizeof chunk;
        rc = inflate(&s.z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            // Each call is given a full output chunk, so Z_BUF_ERROR means no progress was
            // possible: the input ran out mid-stream.
            if (rc == Z_BUF_ERROR)
                throw inflateError(QStringLiteral("the compressed data ends early"));
            throw inflateError(QString::fromLatin1(s.z.msg ? s.z.msg : "corrupt data"));
        }
        const qsizetype produced = qsizetype(sizeof chunk - s.z.avail_out);
        // The limit is checked before appending, so out never grows past limit.
        if (out.size() + produced > limit)
            throw inflateError(QStringLiteral("the reply inflates to more than %1 bytes").arg(limit));
        out.append(chunk, produced);
        // If inflate returns Z_OK but produced nothing and has no input left, it is waiting for
        // bytes that will never come. Without this check the loop would never end.
        if (rc == Z_OK && produced == 0 && s.z.avail_in == 0)
            throw inflateError(QStringLiteral("the compressed data ends early"));
    }
    return out;
}

} // namespace zorel
