#pragma once

#include "ExpertSuppStandin.h"
#include "StandinFault.h"
#include "TecNetConfig.h"
#include "TecNetStandin.h"

#include <QByteArray>
#include <QMap>
#include <QStringList>
#include <memory>

namespace zorel::test {

class OwnCompanyDatabase;

// The stand-in of one provider for the intake tests, pointed at by the company database's
// configuration row, holding orders (with a byte order mark and non-ASCII text) whose message
// id is their order number.
class IntakeStandin {
public:
    static inline const QString kTnUser = QStringLiteral("tn-user");
    static inline const QString kTnPass = QStringLiteral("tn-pass");
    static inline const QString kEsKey = QStringLiteral("es-key");

    // idPrefix: the start of every message id, so that test programs never share one.
    IntakeStandin(bool expertSupplier, const OwnCompanyDatabase& db, QString idPrefix);

    // Queues an order and returns its id.
    QString add(const QString& buyer = QStringLiteral("CLI001"));
    QStringList add(int count);
    // The order's bytes exactly as the provider serves them.
    QByteArray served(const QString& id) const { return served_.value(id); }
    // A non-ASCII text every order holds.
    QString nonAscii() const;

    void failFetch(const StandinFaultFields& fault, int nth);
    void failAcknowledge(const StandinFaultFields& fault, int nth);
    // The next fetch or acknowledge of this message meets the fault.
    void failFetchOf(const QString& id, const StandinFaultFields& fault);
    void failAcknowledgeOf(const QString& id, const StandinFaultFields& fault);
    // Serves the order under the same id with another quantity from now on.
    void changeContent(const QString& id);
    // Queues a second TecNet message under the same id, with another quantity.
    void addAgainWithOtherContent(const QString& id);
    // Serves these bytes as the document (ExpertSupplier).
    void serveBytes(const QString& id, const QByteArray& bytes);

    // Messages acknowledged or confirmed (with the right checksum), and those still waiting.
    QStringList acknowledged() const;
    QStringList waiting() const;

    QString baseUrl() const { return QStringLiteral("http://") + es_->baseAddress(); }
    tecnet::TecNetConfig tecNetConfig() const;

private:
    QString prefix_;
    std::unique_ptr<TecNetStandin> tn_;
    std::unique_ptr<ExpertSuppStandin> es_;
    QMap<QString, QByteArray> served_;
};

} // namespace zorel::test
