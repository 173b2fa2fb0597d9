#include "TecNetLink.h"
#include "TecNetResultTable.h"

namespace zorel::intake {

TecNetLink::TecNetLink(const tecnet::TecNetConfig& config)
{
    tecnet::configureRestTransport(client_, request1_);
    provider_.setConfig(config);
    provider_.prepareRun();
}

QList<IntakeMessage> TecNetLink::waiting()
{
    // cut as the windows' result table cuts them: the journal has them so
    const QList<IntakeMessage> messages = tecnet::orderMessages(provider_.list());
    provider_.prepareRun();
    return messages;
}

} // namespace zorel::intake
