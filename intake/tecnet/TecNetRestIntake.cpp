/*
 * Drives the REST window's TecNet exchange with Execute calls whose reply is read right after they
 * return. list and fetch share one request and reply, with their fields refilled per step, while
 * acknowledge uses the second pair. Status codes are checked after each call and become the
 * window's errors, or row failures during a run. prepareRun must come before fetch, which only
 * swaps the idMessage value. A Transport copies the window's client and requests for a parallel
 * worker and hands their cookies back when it is destroyed.
 */
#include "TecNetRestIntake.h"
#include "Error.h"
#include "TecNetListReply.h"
#include "TecNetPayload.h"
#include "TecNetRequests.h"

namespace zorel::tecnet {
namespace {

// Clearing first matters because list, fetch and acknowledge reuse the same requests; parameters
// are added in the order the field lists give.
void fillRequest(RestRequest& request, const FormFields& fields)
{
    request.setMethod(RestMethod::Post);
    request.clearParams();
    for (const FormField& f : fields)
        request.addParameter(f.name, f.value);
}

// A second set of the window's components, with their settings and cookies, for requests in
// flight beside the window's own.
class Transport : public intake::ProviderTransport {
public:
    // reply1_ and reply2_ are declared before the requests that take their addresses, and intake_
    // comes last. intake_ gets no prepareRun call here; its fetch request is built from the
    // window's.
    Transport(RestClient& windowClient, const RestRequest& fetch, const RestRequest& ack, const TecNetConfig& config)
        : windowClient_(windowClient), request1_(&client_, &reply1_, fetch), request2_(&client_, &reply2_, ack),
          intake_(client_, request1_, reply1_, request2_, reply2_, xml_)
    {
        client_.copyFrom(windowClient);
        intake_.setConfig(config);
    }
    ~Transport() override { windowClient_.takeCookiesOf(client_); }

private:
    intake::IntakeTransport& provider() override { return intake_; }

    RestClient& windowClient_;
    RestClient client_;
    RestResponse reply1_;
    RestResponse reply2_;
    RestRequest request1_;
    RestRequest request2_;
    TecNetXmlDocument xml_;
    TecNetRestIntake intake_;
};

} // namespace

TecNetRestIntake::TecNetRestIntake(RestClient& client, RestRequest& listFetch, RestResponse& listFetchReply,
                                   RestRequest& ack, RestResponse& ackReply, TecNetXmlDocument& xml)
    : client_(client), request1_(listFetch), reply1_(listFetchReply), request2_(ack), reply2_(ackReply), xml_(xml)
{
}

QStringList TecNetRestIntake::list()
{
    client_.setBaseURL(config_.urlDownload);
    fillRequest(request1_, listRequestFields(config_));
    request1_.Execute();
    if (reply1_.StatusCode != 200)
        throw Error(QStringLiteral("Err: Apel EDI Tecnet, StatusCode=") + QString::number(reply1_.StatusCode));

    try {
        xml_.loadFromUtf8(reply1_.ContentUtf8());
    } catch (const Error& e) {
        throw Error(QStringLiteral("eroare incarcare raspuns XML de la server TECNET=") + e.message());
    }
    // every identifier is read before the table is touched: a faulty list keeps the previous rows
    return takeOrderMessageIds(xml_);
}

void TecNetRestIntake::prepareRun()
{
    client_.setBaseURL(config_.urlDownload);
    fillRequest(request1_, fetchRequestFields(config_, QString()));
}

intake::FetchedDocument TecNetRestIntake::fetch(const intake::IntakeMessage& message)
{
    // Only idMessage changes per message; the other fields stay as prepareRun set them.
    request1_.setParamValue(kIdMessageField, message.id);
    request1_.Execute();
    if (reply1_.StatusCode != 200)
        throw intake::ProviderStatusError(QStringLiteral("Err: Apel EDI Tecnet(1), StatusCode=") +
                                              QString::number(reply1_.StatusCode),
                                          reply1_.StatusCode);
    // Any load, payload or decoding error becomes an unreadable document that carries the reply's
    // raw bytes, so the row keeps what the service sent.
    try {
        xml_.loadFromUtf8(reply1_.ContentUtf8());
        return fetchedOrder(decodeOrderDocument(readFetchPayload(xml_)));
    } catch (const Error& e) {
        throw intake::UnreadableDocument(e, reply1_.RawBytes);
    }
}

intake::AckResult TecNetRestIntake::acknowledge(const intake::IntakeMessage& message, const intake::FetchedDocument&,
                                                const QString& rowText)
{
    sendAcknowledge(message.id);
    // Unlike the legacy intake, a non-200 acknowledge raises with its status code instead of
    // returning a failed result.
    if (reply2_.StatusCode != 200)
        throw intake::ProviderStatusError(QStringLiteral("Err: Apel EDI Tecnet(2), StatusCode=") +
                                              QString::number(reply2_.StatusCode),
                                          reply2_.StatusCode);
    return {true, rowText + kAcknowledgedSuffix, {}};
}

std::unique_ptr<intake::IntakeTransport> TecNetRestIntake::openTransport()
{
    return std::make_unique<Transport>(client_, request1_, request2_, config_);
}

void TecNetRestIntake::acknowledgeSelected(const QString& id)
{
    sendAcknowledge(id);
    if (reply2_.StatusCode != 200)
        throw Error(QStringLiteral("Err: Apel EDI Tecnet, StatusCode=") + QString::number(reply2_.StatusCode));
}

void configureRestTransport(RestClient& client, RestRequest& listFetch)
{
    // Turned off so a 5xx reply comes back with its status code to the checks above, instead of
    // raising inside Execute.
    client.RaiseExceptionOn500 = false;
    client.Accept = QStringLiteral("application/json, text/plain; q=0.9, text/html;q=0.8,");
    client.AcceptCharset = QStringLiteral("utf-8, *;q=0.8");
    listFetch.setConnectTimeout(0);
    listFetch.setReadTimeout(0);
}

void TecNetRestIntake::sendAcknowledge(const QString& id)
{
    fillRequest(request2_, acknowledgeRequestFields(config_, id));
    request2_.Execute();
}

} // namespace zorel::tecnet
