#include "FormEncoding.h"

namespace zorel {

QByteArray formEncode(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char ch : text.toUtf8()) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_') {
            out.append(char(b));
        } else {
            out.append('%');
            out.append(hex[b >> 4]);
            out.append(hex[b & 0x0F]);
        }
    }
    return out;
}

QByteArray formBody(const QList<RestParameter>& params)
{
    QByteArray body;
    for (const RestParameter& p : params) {
        if (!body.isEmpty())
            body.append('&');
        body.append(p.doNotEncode ? p.name.toUtf8() : formEncode(p.name));
        body.append('=');
        body.append(p.doNotEncode ? p.value.toUtf8() : formEncode(p.value));
    }
    return body;
}

} // namespace zorel
