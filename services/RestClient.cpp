#include "RestClient.h"
#include "Error.h"

namespace zorel {

class CurlSession {};

RestClient::RestClient() = default;
RestClient::~RestClient() = default;

void RestClient::setBaseURL(const QString& url)
{
    baseUrl_ = url.trimmed();
}

QString RestClient::userAgent()
{
    return QStringLiteral("Zorel-REST-Client/1.0");
}

CurlSession& RestClient::session()
{
    throw Error(QStringLiteral("not implemented yet"));
}

} // namespace zorel
