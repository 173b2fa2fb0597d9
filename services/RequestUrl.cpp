/*
 * Turns a URL into the bytes sent on the wire: UTF-8, with the scheme in lower case and each byte
 * a URL may not hold written as a percent escape.
 */
#include "RequestUrl.h"

namespace zorel {
namespace {

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only printable ASCII outside the nine listed characters may stand; space, controls, DEL and each
// byte of a multi-byte UTF-8 character are escaped.
bool mayStand(unsigned char b)
{
    if (b <= 0x20 || b >= 0x7F)
        return false;
    switch (b) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
        return false;
    default:
        return true;
    }
}

} // namespace

QByteArray wireUrl(const QString& url)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray in = url.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    qsizetype start = 0;
    const qsizetype schemeEnd = in.indexOf("://");
    // The text before the first "://" is put in lower case and copied without escapes; the loop
    // then resumes at "://" itself.
    if (schemeEnd > 0) {
        out.append(in.left(schemeEnd).toLower());
        start = schemeEnd;
    }
    for (qsizetype i = start; i < in.size(); ++i) {
        const auto b = static_cast<unsigned char>(in[i]);
        // A '%' stays only before two hex digits: "100%" gives "100%25", while "a%2Fb" stays as it
        // is.
        const bool escape = b == '%' && i + 2 < in.size() && isHex(in[i + 1]) && isHex(in[i + 2]);
        if (escape || (b != '%' && mayStand(b))) {
            out.append(char(b));
        } else {
            out.append('%');
            // Upper-case hex, high nibble first: "é" (UTF-8 C3 A9) gives "%C3%A9".
            out.append(hex[b >> 4]);
            out.append(hex[b & 0x0F]);
        }
    }
    return out;
}

} // namespace zorel
