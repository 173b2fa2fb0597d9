#include "TecNetLink.h"

namespace zorel::intake {

TecNetLink::TecNetLink(const tecnet::TecNetConfig& config)
{
    tecnet::configureRestTransport(client_, request1_);
    provider_.setConfig(config);
    provider_.prepareRun();
}

QList<IntakeMessage> TecNetLink::waiting()
{
    QList<IntakeMessage> messages;
    for (const QString& id : provider_.list())
        messages.append({id, QStringLiteral("ORDERS")});
    provider_.prepareRun();
    return messages;
}

} // namespace zorel::intake
