#pragma once

#include "RestClient.h"
#include "RestRequest.h"
#include "RestResponse.h"
#include "TecNetIntake.h"
#include "TecNetXmlDocument.h"

#include <QStringList>
#include <memory>

namespace zorel::tecnet {

// The REST window's work with the TecNet service, over the window's own client, requests
// and XML document: listing, the run's fetch and acknowledge, and "Sterge Mesaj". Runs off
// the window's thread; the window does not touch these objects meanwhile.
class TecNetRestIntake : public TecNetIntake {
public:
    TecNetRestIntake(RestClient& client, RestRequest& listFetch, RestResponse& listFetchReply, RestRequest& ack,
                     RestResponse& ackReply, TecNetXmlDocument& xml);

    // The identifiers of the order messages waiting, in list order; a faulty reply raises
    // the window's texts and leaves nothing half read.
    QStringList list();
    // Points the client at the service and prepares the fetch request; idMessage is then
    // set for each message.
    void prepareRun();
    intake::FetchedDocument fetch(const intake::IntakeMessage& message) override;
    intake::AckResult acknowledge(const intake::IntakeMessage& message, const intake::FetchedDocument& document,
                                  const QString& rowText) override;
    // Its own client, requests and XML document, made like the window's.
    std::unique_ptr<intake::IntakeTransport> openTransport() override;
    // "Sterge Mesaj": acknowledges one message to the address the last list or run used.
    void acknowledgeSelected(const QString& id);

private:
    void sendAcknowledge(const QString& id);

    RestClient& client_;
    RestRequest& request1_;
    RestResponse& reply1_;
    RestRequest& request2_;
    RestResponse& reply2_;
    TecNetXmlDocument& xml_;
};

// The REST transport's settings: the service's server errors go to the status checks, the
// Accept headers of the service, and no time limit on the list and fetch (the acknowledge
// inherits that from the client).
void configureRestTransport(RestClient& client, RestRequest& listFetch);

} // namespace zorel::tecnet
