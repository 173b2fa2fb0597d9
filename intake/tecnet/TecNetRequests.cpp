/*
 * Builds the form fields of the list, fetch and acknowledge calls from the configured credentials,
 * and turns a field list into the legacy body.
 */
#include "TecNetRequests.h"

namespace zorel::tecnet {

FormFields listRequestFields(const TecNetConfig& config)
{
    return {{"username", config.userName},
            {"password", config.userPass},
            {"http_message_type", "HttpMsgListOfMessagesToDownload"},
            {"retailerId", "-666"},
            {"nonEdiTecnet", "true"}};
}

FormFields fetchRequestFields(const TecNetConfig& config, const QString& idMessage)
{
    return {{"username", config.userName},
            {"password", config.userPass},
            {"http_message_type", "GeneralHttpMsg"},
            {kIdMessageField, idMessage},
            {"retailerId", "-666"},
            {"nonEdiTecnet", "true"},
            {"messageType", "ORDERS"}};
}

// Unlike the other two requests, the acknowledge carries no retailerId.
FormFields acknowledgeRequestFields(const TecNetConfig& config, const QString& idMessage)
{
    return {{"username", config.userName},
            {"password", config.userPass},
            {"http_message_type", "HttpMsgMessageDownloadedOk"},
            {kIdMessageField, idMessage},
            {"nonEdiTecnet", "true"},
            {"messageType", "ORDERS"}};
}

QByteArray legacyBody(const FormFields& fields)
{
    QString body;
    // Every field, the first included, is prefixed with '&': fields username=u and password=p give
    // "&username=u&password=p".
    for (const FormField& f : fields)
        body += u'&' + f.name + u'=' + f.value;
    return body.toUtf8();
}

} // namespace zorel::tecnet
