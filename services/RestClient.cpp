/*
 * Keeps a REST client's base URL and settings, and creates its libcurl session only on first use.
 * copyFrom and takeCookiesOf read the other client's session only when it already exists, so they
 * never create one there.
 */
#include "RestClient.h"
#include "CurlSession.h"
#include "Error.h"

#include <QRegularExpression>

namespace zorel {

RestClient::RestClient() = default;
RestClient::~RestClient() = default;

void RestClient::setBaseURL(const QString& url)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    QString value = url.trimmed();
    if (!value.isEmpty() && !scheme.match(value).hasMatch())
        value.prepend(QStringLiteral("http://"));
    if (value.endsWith(u'/'))
        value.chop(1);
    baseUrl_ = value;
}

QString RestClient::userAgent()
{
    return QStringLiteral("Zorel-RESTClient/1.0");
}

CurlSession& RestClient::session()
{
    if (!session_)
        session_ = std::make_unique<CurlSession>();
    return *session_;
}

} // namespace zorel

namespace zorel {

void RestClient::copyFrom(const RestClient& other)
{
    baseUrl_ = other.baseUrl_;
    Accept = other.Accept;
    AcceptCharset = other.AcceptCharset;
    FallbackCharsetEncoding = other.FallbackCharsetEncoding;
    RaiseExceptionOn500 = other.RaiseExceptionOn500;
    ConnectTimeout = other.ConnectTimeout;
    ReadTimeout = other.ReadTimeout;
    // Merging creates this client's session; unlike takeCookiesOf, a failure here is raised to the
    // caller.
    if (other.session_)
        session().addCookies(other.session_->cookies());
}

void RestClient::takeCookiesOf(const RestClient& other)
{
    // Without a session, other holds no cookies, so this client's session is not created either.
    if (!other.session_)
        return;
    // also called on the way out of a run: cookies that cannot be carried over are logged
    try {
        session().addCookies(other.session_->cookies());
    } catch (const Error& e) {
        qWarning("REST client: cookies not carried over: %s", e.what());
    }
}

} // namespace zorel
