#include "FormEncoding.h"

namespace zorel {
namespace {

bool unreserved(unsigned char b)
{
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
           b == '_';
}

// Appends the encoded text to out, written through a pointer into room reserved for the
// worst case: an append per character was a visible share of every request's cost.
void appendEncoded(QByteArray& out, const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    const qsizetype start = out.size();
    out.resize(start + utf8.size() * 3);
    char* d = out.data() + start;
    for (const char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        if (unreserved(b)) {
            *d++ = char(b);
        } else {
            *d++ = '%';
            *d++ = hex[b >> 4];
            *d++ = hex[b & 0x0F];
        }
    }
    out.truncate(d - out.constData());
}

} // namespace

QByteArray formEncode(const QString& text)
{
    QByteArray out;
    appendEncoded(out, text);
    return out;
}

QByteArray formBody(const QList<RestParameter>& params)
{
    QByteArray body;
    for (const RestParameter& p : params) {
        if (!body.isEmpty())
            body.append('&');
        if (p.doNotEncode)
            body.append(p.name.toUtf8());
        else
            appendEncoded(body, p.name);
        body.append('=');
        if (p.doNotEncode)
            body.append(p.value.toUtf8());
        else
            appendEncoded(body, p.value);
    }
    return body;
}

} // namespace zorel
