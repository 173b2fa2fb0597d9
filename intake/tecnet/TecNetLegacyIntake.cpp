/*
 * Drives the legacy window's TecNet exchange. list, fetch and acknowledge each post a hand-built
 * form body through their own request, then return what that request's completion or error event
 * stored in a member, so each call relies on post delivering its event before it returns. The
 * three requests share one client, that client's Content-Type header and one XML document, and
 * fetch and acknowledge expect prepareRun to have set their headers. A Transport gives a parallel
 * worker its own copies of these components and hands their cookies back to the window's client
 * when it is destroyed.
 */
#include "TecNetLegacyIntake.h"
#include "Error.h"
#include "TecNetListReply.h"
#include "TecNetPayload.h"
#include "TecNetRequests.h"

namespace zorel::tecnet {
namespace {

// A second set of the window's components, with their settings and cookies, for requests in
// flight beside the window's own.
class Transport : public intake::ProviderTransport {
public:
    // Members are built in declaration order: client_ comes before the three requests that point
    // at it, and intake_ comes last because it takes references to all of them. Reordering the
    // fields would hand intake_ objects that are not yet built.
    Transport(PlainHttpClient& windowClient, const TecNetConfig& config)
        : windowClient_(windowClient), intake_(client_, request1_, request2_, request3_, xml_)
    {
        // The copy brings over the window client's settings and cookies. prepareRun then sets the
        // headers the run's fetch and acknowledge need, as on the window's own intake.
        client_.copyFrom(windowClient);
        intake_.setConfig(config);
        intake_.prepareRun();
    }
    // Cookies gathered by this transport's requests are handed back, so the window's client
    // continues with them.
    ~Transport() override { windowClient_.takeCookiesOf(client_); }

private:
    intake::IntakeTransport& provider() override { return intake_; }

    PlainHttpClient& windowClient_;
    PlainHttpClient client_;
    NetHttpRequest request1_{&client_};
    NetHttpRequest request2_{&client_};
    NetHttpRequest request3_{&client_};
    TecNetXmlDocument xml_;
    TecNetLegacyIntake intake_;
};

} // namespace

TecNetLegacyIntake::TecNetLegacyIntake(PlainHttpClient& client, NetHttpRequest& list, NetHttpRequest& fetch,
                                       NetHttpRequest& ack, TecNetXmlDocument& xml)
    : client_(client), request1_(list), request2_(fetch), request3_(ack), xml_(xml)
{
    // The challenge and every request event are routed to member handlers, and each handler stores
    // its result for the call that posted.
    client_.setAuthHandler(
        [this](bool isProxy, QString& user, QString& password) { return NetHTTPClient1AuthEvent(isProxy, user, password); });
    request1_.OnRequestCompleted = [this](const PlainHttpReply& r) { NetHTTPRequest1RequestCompleted(r); };
    request1_.OnRequestError = [this](const QString& e) { NetHTTPRequest1RequestError(e); };
    request2_.OnRequestCompleted = [this](const PlainHttpReply& r) { NetHTTPRequest2RequestCompleted(r); };
    request2_.OnRequestError = [this](const QString& e) { NetHTTPRequest2RequestError(e); };
    request3_.OnRequestCompleted = [this](const PlainHttpReply& r) { NetHTTPRequest3RequestCompleted(r); };
    request3_.OnRequestError = [this](const QString& e) { NetHTTPRequest3RequestError(e); };
}

void TecNetLegacyIntake::prepare(NetHttpRequest& request)
{
    request.MethodString = QStringLiteral("Post");
    request.setHeader("Accept-Encoding", "UTF-8");
}

// Proxy challenges are declined; only the server's challenge is answered, with the configured user
// and password.
bool TecNetLegacyIntake::NetHTTPClient1AuthEvent(bool isProxy, QString& user, QString& password)
{
    if (isProxy)
        return false;
    user = config_.userName;
    password = config_.userPass;
    return true;
}

TecNetLegacyIntake::ListOutcome TecNetLegacyIntake::list()
{
    // The outcome is reset first so a previous listing's ids or error can't be returned; the
    // handler fills one of them during post.
    listed_ = {};
    client_.setHeader("Content-Type", "application/x-www-form-urlencoded");
    prepare(request1_);
    request1_.post(config_.urlDownload, legacyBody(listRequestFields(config_)));
    return std::move(listed_);
}

void TecNetLegacyIntake::NetHTTPRequest1RequestCompleted(const PlainHttpReply& reply)
{
    // A non-200 reply raises with the server's status text instead of storing an error, so it
    // reaches list()'s caller as an exception.
    if (reply.StatusCode != 200)
        throw Error(QStringLiteral("err = Apel EDI Tecnet, StatusText=") + reply.StatusText);
    // Closing drops the previous reply before the new text loads; a load failure keeps its cause
    // in the raised message.
    xml_.close();
    try {
        xml_.loadFromText(reply.bodyText());
    } catch (const Error& e) {
        throw Error(QStringLiteral("eroare incarcare raspuns XML de la server TECNET=") + e.message());
    }
    // every identifier is read before the table is emptied: a faulty list keeps the previous rows
    listed_.ids = takeOrderMessageIds(xml_);
}

void TecNetLegacyIntake::NetHTTPRequest1RequestError(const QString& error)
{
    listed_.error = QStringLiteral("Eroare la apel EDI TecNet(HttpMsgListOfMessagesToDownload) =") + error;
}

void TecNetLegacyIntake::prepareRun()
{
    client_.setHeader("Content-Type", "application/x-www-form-urlencoded");
    prepare(request2_);
    prepare(request3_);
}

std::unique_ptr<intake::IntakeTransport> TecNetLegacyIntake::openTransport()
{
    return std::make_unique<Transport>(client_, config_);
}

intake::FetchedDocument TecNetLegacyIntake::fetch(const intake::IntakeMessage& message)
{
    // All three are cleared so a previous message's result or failure can't carry into this row; a
    // stored failure is checked before fetched_ is used.
    fetched_.reset();
    failure_.reset();
    failedRaw_.clear();
    request2_.post(config_.urlDownload, legacyBody(fetchRequestFields(config_, message.id)));
    if (failure_)
        throw intake::RowFailure(*failure_, failedRaw_);
    return fetchedOrder(std::move(*fetched_));
}

void TecNetLegacyIntake::NetHTTPRequest2RequestCompleted(const PlainHttpReply& reply)
{
    if (reply.StatusCode != 200) {
        // A non-200 status fails only this row, and the run goes on with the next message.
        failure_ = reply.StatusText;
        return;
    }
    xml_.loadFromText(reply.bodyText());
    fetched_ = decodeOrderDocument(readFetchPayload(xml_));
}

void TecNetLegacyIntake::NetHTTPRequest2RequestError(const QString& error)
{
    failure_ = error;
}

intake::AckResult TecNetLegacyIntake::acknowledge(const intake::IntakeMessage& message,
                                                  const intake::FetchedDocument&, const QString& rowText)
{
    // The row's current text is kept for the completion or error handler, which builds the new
    // text from it.
    acknowledged_.reset();
    rowText_ = rowText;
    request3_.post(config_.urlDownload, legacyBody(acknowledgeRequestFields(config_, message.id)));
    return std::move(*acknowledged_);
}

void TecNetLegacyIntake::NetHTTPRequest3RequestCompleted(const PlainHttpReply& reply)
{
    // the row's text ignores the reply's status; the journal does not
    acknowledged_ = intake::AckResult{reply.StatusCode == 200, rowText_ + kAcknowledgedSuffix,
                                      reply.StatusCode == 200 ? QString() : reply.StatusText};
}

void TecNetLegacyIntake::NetHTTPRequest3RequestError(const QString& error)
{
    // Even a transport error is returned as a failed result rather than raised, in line with
    // acknowledgeCanStopRun being false.
    acknowledged_ = intake::AckResult{false, rowText_ + QStringLiteral(", errApelMarcheazaSters") + error, error};
}

} // namespace zorel::tecnet
