/*
 * Looks up headers by name, ignoring case, in an ordered header list.
 */
#include "HttpTypes.h"

namespace zorel {

QByteArray headerValue(const HttpHeaderList& headers, const QByteArray& name)
{
    for (const auto& [n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    // A header sent with an empty value also gives this result; hasHeader tells the two cases
    // apart.
    return {};
}

bool hasHeader(const HttpHeaderList& headers, const QByteArray& name)
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace zorel
