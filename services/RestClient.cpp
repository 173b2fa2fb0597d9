#include "RestClient.h"
#include "CurlSession.h"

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
