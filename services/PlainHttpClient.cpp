/*
 * Builds each request from the client's timeouts, TLS setting, default headers and the caller's
 * headers into an HttpExchange, runs it on a CurlSession created at first use that keeps cookies
 * between requests, and turns the HttpResult into a PlainHttpReply. A 401 carrying
 * WWW-Authenticate asks authHandler_ for credentials and repeats the request once. A reply either
 * carries the body or has handed it to the caller's sink.
 */
#include "PlainHttpClient.h"
#include "CurlSession.h"
#include "Error.h"
#include "Inflate.h"
#include "RequestUrl.h"
#include "Settings.h"
#include "TextCodec.h"

#include <QIODevice>

namespace zorel {

QString PlainHttpReply::bodyText() const
{
    // The body is decompressed according to its Content-Encoding header before it is decoded as
    // strict UTF-8.
    return decodeUtf8Strict(inflateBody(Body, headerValue(Headers, "Content-Encoding")));
}

PlainHttpClient::PlainHttpClient() = default;

void PlainHttpClient::copyFrom(const PlainHttpClient& other)
{
    connectTimeout_ = other.connectTimeout_;
    sendTimeout_ = other.sendTimeout_;
    responseTimeout_ = other.responseTimeout_;
    tls12Only_ = other.tls12Only_;
    headers_ = other.headers_;
    // Timeouts, the TLS setting and default headers are copied, authHandler_ is not; the other
    // client's cookies are added to this client's session, which is created for them if needed.
    if (other.session_)
        session().addCookies(other.session_->cookies());
}

void PlainHttpClient::takeCookiesOf(const PlainHttpClient& other)
{
    if (!other.session_)
        return;
    // also called on the way out of a run: cookies that cannot be carried over are logged
    try {
        session().addCookies(other.session_->cookies());
    } catch (const Error& e) {
        qWarning("HTTP client: cookies not carried over: %s", e.what());
    }
}
PlainHttpClient::~PlainHttpClient() = default;

CurlSession& PlainHttpClient::session()
{
    if (!session_)
        session_ = std::make_unique<CurlSession>();
    return *session_;
}

void PlainHttpClient::setHeader(const QByteArray& name, const QByteArray& value)
{
    // Setting a header again replaces every earlier one of that name, compared without regard to
    // case, and moves it to the end.
    headers_.removeIf([&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers_.append({name, value});
}

QString PlainHttpClient::userAgent()
{
    return QStringLiteral("Zorel-HTTPClient/1.0");
}

QString PlainHttpClient::certificateMessage()
{
    return QStringLiteral("Server Certificate Invalid or not present");
}

PlainHttpReply PlainHttpClient::get(const QString& url, QIODevice& sink, const HttpHeaderList& extraHeaders)
{
    // The body is written to sink, so the reply's Body stays empty.
    PlainHttpReply reply = exchange(url, false, {}, extraHeaders, &sink);
    return reply;
}

PlainHttpReply PlainHttpClient::post(const QString& url, const QByteArray& body, const HttpHeaderList& extraHeaders)
{
    return exchange(url, true, body, extraHeaders, nullptr);
}

void PlainHttpClient::post(const QString& url, const QByteArray& body, const HttpHeaderList& extraHeaders,
                           const std::function<void(const PlainHttpReply&)>& onCompleted,
                           const std::function<void(const QString&)>& onError)
{
    QString failure;
    // onCompleted runs inside the try, so an Error or std::exception it throws is also reported
    // through onError; other exception types propagate.
    try {
        const PlainHttpReply reply = exchange(url, true, body, extraHeaders, nullptr);
        if (onCompleted)
            onCompleted(reply);
        return;
    } catch (const Error& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (onError)
        onError(failure);
}

PlainHttpReply PlainHttpClient::exchange(const QString& url, bool isPost, const QByteArray& body,
                                         const HttpHeaderList& extraHeaders, QIODevice* sink)
{
    HttpExchange ex;
    ex.url = wireUrl(url);
    ex.post = isPost;
    ex.body = body;
    ex.userAgent = userAgent().toUtf8();
    ex.connectTimeoutMs = connectTimeout_;
    ex.sendTimeoutMs = sendTimeout_;
    ex.readTimeoutMs = responseTimeout_;
    ex.tls12Only = tls12Only_;
    ex.extraCaFile = Settings::current().caBundle;
    ex.proxy = Settings::current().proxy.toUtf8();

    // only the caller's headers: libcurl's own Accept, Expect and form Content-Type are removed
    HttpHeaderList headers = headers_;
    for (const auto& h : extraHeaders) {
        // A caller's header replaces the client's header of the same name, compared without regard
        // to case.
        headers.removeIf([&](const auto& o) { return o.first.compare(h.first, Qt::CaseInsensitive) == 0; });
        headers.append(h);
    }
    for (const QByteArray& name : {QByteArray("Accept"), QByteArray("Expect"), QByteArray("Content-Type")}) {
        // A header the caller set itself, such as a Content-Type for the body, is left as given;
        // the others are added with an empty value.
        if (!hasHeader(headers, name))
            headers.append({name, {}});
    }
    ex.headers = headers;

    HttpResult result;
    try {
        result = session().perform(ex);
        // At most one retry, only when the handler returns true, with its user and password on the
        // same exchange; the second result is kept whatever its status.
        if (result.status == 401 && authHandler_ && hasHeader(result.headers, "WWW-Authenticate")) {
            QString user;
            QString password;
            if (authHandler_(false, user, password)) {
                ex.user = user.toUtf8();
                ex.password = password.toUtf8();
                result = session_->perform(ex);
            }
        }
    } catch (const TransportError& e) {
        // A rejected certificate becomes a fixed message; any other transport error passes on
        // unchanged.
        if (e.certificateRejected())
            throw Error(certificateMessage());
        throw;
    }

    PlainHttpReply reply;
    reply.StatusCode = result.status;
    reply.StatusText = QString::fromUtf8(result.reason);
    reply.Headers = result.headers;
    if (sink) {
        // A short write fails the request with the device's error text, and no reply is returned.
        if (sink->write(result.body) != result.body.size())
            throw Error(QStringLiteral("Error writing the reply: %1").arg(sink->errorString()));
    } else {
        reply.Body = std::move(result.body);
    }
    return reply;
}

} // namespace zorel
