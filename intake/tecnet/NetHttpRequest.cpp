/*
 * Keeps a request's headers and passes them, with its two event callbacks, to the plain HTTP
 * client on each post.
 */
#include "NetHttpRequest.h"

namespace zorel::tecnet {

void NetHttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    // Same-name headers in any case are removed first, so content-type replaces Content-Type.
    headers_.removeIf([&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers_.append({name, value});
}

void NetHttpRequest::post(const QString& url, const QByteArray& body)
{
    client_->post(url, body, headers_, OnRequestCompleted, OnRequestError);
}

} // namespace zorel::tecnet
