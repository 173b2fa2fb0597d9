#include "PlainHttpClient.h"
#include "Error.h"

namespace zorel {

class CurlSession {};

QString PlainHttpReply::bodyText() const { throw Error(QStringLiteral("not implemented yet")); }

PlainHttpClient::PlainHttpClient() = default;
PlainHttpClient::~PlainHttpClient() = default;

void PlainHttpClient::setHeader(const QByteArray& name, const QByteArray& value)
{
    headers_.push_back({name, value});
}

QString PlainHttpClient::userAgent() { return QStringLiteral("Zorel-HTTP-Client/1.0"); }

PlainHttpReply PlainHttpClient::get(const QString& url, QIODevice& sink, const HttpHeaderList& extraHeaders)
{
    return exchange(url, false, {}, extraHeaders, &sink);
}

PlainHttpReply PlainHttpClient::post(const QString& url, const QByteArray& body, const HttpHeaderList& extraHeaders)
{
    return exchange(url, true, body, extraHeaders, nullptr);
}

void PlainHttpClient::post(const QString& url, const QByteArray& body, const HttpHeaderList& extraHeaders,
                           const std::function<void(const PlainHttpReply&)>& onCompleted,
                           const std::function<void(const QString&)>& onError)
{
    try {
        onCompleted(exchange(url, true, body, extraHeaders, nullptr));
    } catch (const Error& e) {
        onError(e.message());
    }
}

QString PlainHttpClient::certificateMessage() { return QStringLiteral("Server Certificate Invalid or not present"); }

PlainHttpReply PlainHttpClient::exchange(const QString&, bool, const QByteArray&, const HttpHeaderList&, QIODevice*)
{
    throw Error(QStringLiteral("not implemented yet"));
}

} // namespace zorel
