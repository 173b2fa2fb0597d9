/*
 * TecNet's REST intake is held together with the client, the two request and response pairs and
 * the XML document it works on, all owned by the link.
 */
#pragma once

#include "ProviderLink.h"
#include "RestClient.h"
#include "RestRequest.h"
#include "RestResponse.h"
#include "TecNetRestIntake.h"
#include "TecNetXmlDocument.h"

namespace zorel::intake {

// TecNet over its REST transport, as the REST window talks to it.
class TecNetLink : public ProviderLink {
public:
    explicit TecNetLink(const tecnet::TecNetConfig& config);

    IntakeProvider& intake() override { return provider_; }
    QList<IntakeMessage> waiting() override;

private:
    RestClient client_;
    RestResponse reply1_;
    RestResponse reply2_;
    // Members are built in declaration order, so the client and replies exist before the requests,
    // and the requests and document exist before provider_, which takes them all.
    RestRequest request1_{&client_, &reply1_};
    RestRequest request2_{&client_, &reply2_};
    tecnet::TecNetXmlDocument xml_;
    tecnet::TecNetRestIntake provider_{client_, request1_, reply1_, request2_, reply2_, xml_};
};

} // namespace zorel::intake
