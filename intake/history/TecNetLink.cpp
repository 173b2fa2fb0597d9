#include "TecNetLink.h"
#include "MemTable.h"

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
    // the windows' result table cuts identifiers to its column, and the journal has them so
    for (const QString& id : provider_.list())
        messages.append({cutToWidth(id, 100), QStringLiteral("ORDERS")});
    provider_.prepareRun();
    return messages;
}

} // namespace zorel::intake
