#pragma once

#include "NetHttpRequest.h"
#include "PlainHttpClient.h"
#include "TecNetIntake.h"
#include "TecNetXmlDocument.h"

#include <QStringList>
#include <memory>
#include <optional>

namespace zorel::tecnet {

// The legacy window's work with the TecNet service: hand-built bodies over the window's
// plain HTTP client, each outcome delivered through its request's completion or error
// event. A fetch or acknowledge failure belongs to its row; the run never stops on one.
// Runs off the window's thread; the window does not touch these objects meanwhile.
class TecNetLegacyIntake : public TecNetIntake {
public:
    TecNetLegacyIntake(PlainHttpClient& client, NetHttpRequest& list, NetHttpRequest& fetch, NetHttpRequest& ack,
                       TecNetXmlDocument& xml);

    struct ListOutcome {
        std::optional<QStringList> ids; // the order messages, when the list reply was read
        QString error;                  // otherwise the list failure's text
    };
    ListOutcome list();
    // Sets the client's Content-Type and the fetch and acknowledge requests' headers.
    void prepareRun();
    intake::FetchedDocument fetch(const intake::IntakeMessage& message) override;
    intake::AckResult acknowledge(const intake::IntakeMessage& message, const intake::FetchedDocument& document,
                                  const QString& rowText) override;
    bool acknowledgeCanStopRun() const override { return false; }
    // Its own client, requests and XML document, made like the window's (after prepareRun).
    std::unique_ptr<intake::IntakeTransport> openTransport() override;

    // The requests' events and the client's authentication challenge.
    bool NetHTTPClient1AuthEvent(bool isProxy, QString& user, QString& password);
    void NetHTTPRequest1RequestCompleted(const PlainHttpReply& reply);
    void NetHTTPRequest1RequestError(const QString& error);
    void NetHTTPRequest2RequestCompleted(const PlainHttpReply& reply);
    void NetHTTPRequest2RequestError(const QString& error);
    void NetHTTPRequest3RequestCompleted(const PlainHttpReply& reply);
    void NetHTTPRequest3RequestError(const QString& error);

private:
    void prepare(NetHttpRequest& request);

    PlainHttpClient& client_;
    NetHttpRequest& request1_;
    NetHttpRequest& request2_;
    NetHttpRequest& request3_;
    TecNetXmlDocument& xml_;

    // What the events of the exchange under way delivered.
    ListOutcome listed_;
    std::optional<QString> fetched_;
    std::optional<QString> failure_;
    QByteArray failedRaw_;
    std::optional<intake::AckResult> acknowledged_;
    QString rowText_;
};

} // namespace zorel::tecnet
