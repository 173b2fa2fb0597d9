/*
 * Sends a REST request through its client's curl session and fills the bound response. Execute
 * takes each setting from the request or the client and writes the values it used back into the
 * client. It then resets the response and builds the exchange: form fields become the body for
 * POST and the query string for GET. Status, headers and raw body are stored before the text is
 * decoded. The response's listeners run after that and before the error for 500 and above, so they
 * also see a failed reply.
 */
#include "RestRequest.h"
#include "CharsetDecoding.h"
#include "ContentType.h"
#include "CurlSession.h"
#include "Error.h"
#include "FormEncoding.h"
#include "Inflate.h"
#include "RequestUrl.h"
#include "RestClient.h"
#include "RestResponse.h"
#include "Settings.h"

namespace zorel {
namespace {

constexpr int kSendTimeoutMs = 60000;

// An unknown version gives no prefix: "503 Service Unavailable". A reported "HTTP/2" gives
// "HTTP/2.0 503 Service Unavailable".
QString statusLineOf(const HttpResult& r)
{
    QString version;
    if (r.httpVersion == "HTTP/1.0")
        version = QStringLiteral("HTTP/1.0 ");
    else if (r.httpVersion == "HTTP/1.1")
        version = QStringLiteral("HTTP/1.1 ");
    else if (r.httpVersion == "HTTP/2" || r.httpVersion == "HTTP/2.0")
        version = QStringLiteral("HTTP/2.0 ");
    return version + QStringLiteral("%1 %2").arg(r.status).arg(QString::fromUtf8(r.reason));
}

Error requestFailed(const Error& inner)
{
    return Error(QStringLiteral("REST request failed: %1").arg(inner.message()), inner);
}

} // namespace

RestRequest::RestRequest(RestClient* client, RestResponse* response)
    : client_(client), response_(response),
      accept_(QStringLiteral("application/json, text/plain; q=0.9, text/html;q=0.8,")),
      acceptCharset_(QStringLiteral("utf-8, *;q=0.8"))
{
}

// The delegated copy takes every member of other, the assigned flags included; only the client and
// the response are then rebound.
RestRequest::RestRequest(RestClient* client, RestResponse* response, const RestRequest& other) : RestRequest(other)
{
    client_ = client;
    response_ = response;
}

void RestRequest::clearParams()
{
    params_.clear();
}

void RestRequest::addParameter(const QString& name, const QString& value)
{
    addParameter(RestParameter{name, value, false});
}

void RestRequest::addParameter(const RestParameter& parameter)
{
    // Names match in any case, so adding "ID" after "id" leaves a single field "ID", at the end of
    // the list.
    params_.removeIf([&](const RestParameter& p) { return p.name.compare(parameter.name, Qt::CaseInsensitive) == 0; });
    params_.append(parameter);
}

void RestRequest::setParamValue(const QString& name, const QString& value)
{
    for (RestParameter& p : params_) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
            p.value = value;
            return;
        }
    }
    throw Error(QStringLiteral("Parameter '%1' not found").arg(name));
}

void RestRequest::setAccept(const QString& value)
{
    accept_ = value;
    acceptAssigned_ = true;
}

void RestRequest::setAcceptCharset(const QString& value)
{
    acceptCharset_ = value;
    acceptCharsetAssigned_ = true;
}

void RestRequest::setConnectTimeout(int ms)
{
    connectTimeout_ = ms;
    connectTimeoutAssigned_ = true;
}

void RestRequest::setReadTimeout(int ms)
{
    readTimeout_ = ms;
    readTimeoutAssigned_ = true;
}

void RestRequest::Execute()
{
    if (!client_ || !response_)
        throw Error(QStringLiteral("The REST request has no client or no response"));

    RestClient& client = *client_;
    // The client's text wins only when it is not empty and the request's own value was never
    // assigned. Example: client Accept "text/xml" and no setAccept gives "text/xml". Timeouts come
    // from the request only when assigned.
    const QString accept = !client.Accept.isEmpty() && !acceptAssigned_ ? client.Accept : accept_;
    const QString acceptCharset =
        !client.AcceptCharset.isEmpty() && !acceptCharsetAssigned_ ? client.AcceptCharset : acceptCharset_;
    const int connectMs = connectTimeoutAssigned_ ? connectTimeout_ : client.ConnectTimeout;
    const int readMs = readTimeoutAssigned_ ? readTimeout_ : client.ReadTimeout;
    // the values used stay in the client for its later requests
    client.Accept = accept;
    client.AcceptCharset = acceptCharset;
    client.ConnectTimeout = connectMs;
    client.ReadTimeout = readMs;

    // Done before sending, so a transport failure leaves an empty response rather than the
    // previous reply.
    response_->reset();

    HttpExchange ex;
    ex.post = method_ == RestMethod::Post;
    ex.url = wireUrl(client.BaseURL());
    if (ex.post)
        ex.body = formBody(params_);
    else if (!params_.isEmpty())
        ex.url += (ex.url.contains('?') ? '&' : '?') + formBody(params_);
    ex.headers = {{"Accept", accept.toUtf8()}};
    if (!acceptCharset.isEmpty())
        ex.headers.append({QByteArray("Accept-Charset"), acceptCharset.toUtf8()});
    ex.headers.append({QByteArray("Expect"), QByteArray()});
    ex.userAgent = RestClient::userAgent().toUtf8();
    ex.connectTimeoutMs = connectMs;
    ex.readTimeoutMs = readMs;
    ex.sendTimeoutMs = kSendTimeoutMs;
    // Each current() call takes the settings lock and returns its own copy.
    ex.extraCaFile = Settings::current().caBundle;
    ex.proxy = Settings::current().proxy.toUtf8();

    HttpResult reply;
    // Only a TransportError is wrapped as "REST request failed: ..."; any other error from perform
    // passes through unchanged.
    try {
        reply = client.session().perform(ex);
    } catch (const TransportError& e) {
        throw requestFailed(e);
    }

    RestResponse& r = *response_;
    const ContentType type = ContentType::parse(headerValue(reply.headers, "Content-Type"));
    const QByteArray coding = headerValue(reply.headers, "Content-Encoding");
    r.StatusCode = reply.status;
    r.StatusText = QString::fromUtf8(reply.reason);
    r.ContentType = type.mediaType;
    r.ContentEncoding = QString::fromLatin1(coding);
    // The name is read as Latin-1 and the value as UTF-8. reset() cleared Headers, so only this
    // reply's lines remain.
    for (const auto& [name, value] : reply.headers)
        r.Headers.append(QString::fromLatin1(name) + u'=' + QString::fromUtf8(value));
    r.RawBytes = reply.body;

    // For statuses below 300, a declared charset that is known wins over the client's fallback.
    // UTF-8 text is stored as bytes and turned into a QString only when Content() is first asked
    // for.
    if (reply.status < 300) {
        const ContentKind kind = type.kind();
        // A binary reply keeps only RawBytes; its content stays empty.
        if (kind != ContentKind::Binary) {
            const QString charset =
                !type.charset.isEmpty() && isKnownCharset(type.charset) ? type.charset : client.FallbackCharsetEncoding;
            try {
                const QByteArray body = inflateBody(reply.body, coding);
                if (isUtf8Charset(charset))
                    r.setContentUtf8(checkUtf8Text(body));
                else
                    r.setContent(decodeCharset(body, charset, true));
            } catch (const Error& e) {
                // a reply whose type is not known to be text keeps an empty content
                if (kind == ContentKind::Text)
                    throw requestFailed(e);
            }
        }
    } else {
        // For 300 and above, the fallback is UTF-8 rather than the client's charset, and a failure
        // to decode is never raised.
        const QString charset =
            !type.charset.isEmpty() && isKnownCharset(type.charset) ? type.charset : QStringLiteral("utf-8");
        try {
            r.setContent(decodeCharset(inflateBody(reply.body, coding), charset, false));
        } catch (const Error&) {
            // an error reply that cannot be inflated keeps an empty content: its status decides
        }
    }

    // An error thrown by a listener leaves Execute before the status check below, so that error is
    // raised instead of the status line.
    response_->notifyExecuted();

    if (reply.status >= 500 && client.RaiseExceptionOn500) {
        const QString line = statusLineOf(reply);
        // The status line is both the message and the inner error, e.g. "HTTP/1.1 503 Service
        // Unavailable".
        throw Error(line, Error(line));
    }
}

} // namespace zorel
