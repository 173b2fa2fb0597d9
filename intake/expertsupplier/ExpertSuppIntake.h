#pragma once

#include "DbQuery.h"
#include "Error.h"
#include "ExpertSuppProtocol.h"
#include "IntakeProvider.h"

#include <QList>
#include <functional>
#include <memory>

namespace zorel {

// The list names no order: the window shows "nu sunt comenzi noi" as an error; a scheduled
// run takes it for nothing waiting.
class NoNewOrders : public Error {
public:
    using Error::Error;
};

// The order procedure's call o_exp_sup_preluare_cmd_c, on that connection.
DbQuery makeExpertSuppProcedureQuery(DbConnection* connection);

// The ExpertSupplier window's work with the document service, over the window's protocol
// objects and its procedure call: the run's list, download and confirmation, and "Sterge
// Mesaj". Runs off the window's thread; the window does not touch these objects meanwhile.
class ExpertSuppIntake : public intake::IntakeProvider {
public:
    // procedure: the window's call, whose name, statement and fields each run uses
    ExpertSuppIntake(ExpertSuppProtocol& rest, const DbQuery& procedure);

    void setSettings(const QString& baseURL, const QString& key);

    // Lists the waiting orders: the list call with its checks (status, "error", "count"),
    // then pastChecks(), then the documents in list order, identifier and type cut to the
    // result table's width.
    QList<intake::IntakeMessage> list(const std::function<void()>& pastChecks);

    intake::Provider provider() const override { return intake::Provider::ExpertSupplier; }
    intake::FetchedDocument fetch(const intake::IntakeMessage& message) override;
    intake::ProcedureCall procedure() const override;
    intake::ProcedureResult readProcedure(const DbQuery& query) const override;
    QString acceptedText(const intake::ProcedureResult& result) const override;
    QString alreadyAcceptedText(const intake::ProcedureResult& result) const override;
    // A refused or failed confirmation is the row's outcome; the run goes on.
    intake::AckResult acknowledge(const intake::IntakeMessage& message, const intake::FetchedDocument& document,
                                  const QString& rowText) override;
    bool acknowledgeCanStopRun() const override { return false; }
    // Its own download and confirm clients, made like the window's (after list()).
    std::unique_ptr<intake::IntakeTransport> openTransport() override;

    // "Sterge Mesaj": downloads the document again and confirms it without taking it in, with
    // the checksum of its body's bytes (also when they are not UTF-8); returns those bytes.
    QByteArray remove(const QString& documentId);

private:
    // The download's status; a body that arrived but could not be read raises UnreadableDocument.
    int downloadKeepingBody(const QString& documentId);

    ExpertSuppProtocol& rest_;
    const DbQuery& procedure_;
    QString baseURL_;
    QString key_;
};

// The widths of the result table dsEdiDoc's identifier and type columns.
inline constexpr int kExpertSuppIdWidth = 100;

} // namespace zorel
