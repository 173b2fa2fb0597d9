#include "intake_standin.h"
#include "test_faults_common.h"

namespace zorel::test {
namespace {

// Copies the shared fields into a default-constructed Fault through its StandinFaultFields base;
// any fields the Fault adds keep their defaults.
template <class Fault>
Fault as(const StandinFaultFields& fields)
{
    Fault f;
    static_cast<StandinFaultFields&>(f) = fields;
    return f;
}

} // namespace

IntakeStandin::IntakeStandin(bool expertSupplier, const OwnCompanyDatabase& db, QString idPrefix)
    : prefix_(std::move(idPrefix))
{
    // Only one of tn_ and es_ is made, so methods that use just one of them need an instance of
    // that provider.
    if (expertSupplier) {
        es_ = std::make_unique<ExpertSuppStandin>(kEsKey);
        es_->start();
        db.exec(QStringLiteral("update firma_servicii_web set protocol_transmisie = 'http', adresa_ip = %1, "
                               "user_pass = %2 where firma = 'ExpertSupp_standard'")
                    .arg(sqlLiteral(es_->baseAddress()), sqlLiteral(kEsKey)));
    } else {
        tn_ = std::make_unique<TecNetStandin>(kTnUser, kTnPass);
        tn_->start();
        db.exec(QStringLiteral("update firma_servicii_web set protocol_transmisie = 'http', adresa_ip = %1, "
                               "user_name = %2, user_pass = %3 where firma = 'TECNET'")
                    .arg(sqlLiteral(tn_->address()), sqlLiteral(kTnUser), sqlLiteral(kTnPass)));
    }
}

QString IntakeStandin::nonAscii() const
{
    // TecNet orders carry this text as the item code, ExpertSupp orders as the note.
    return tn_ ? QStringLiteral("ART-ăîșț €") : QStringLiteral("Șef € ăîâ");
}

QString IntakeStandin::add(const QString& buyer)
{
    // unique within the test program: the journal remembers every message id it saw
    static int counter = 0;
    // For example, prefix "x" gives "x1", "x2". The counter is static, so a second IntakeStandin
    // continues the numbering.
    const QString id = prefix_ + QString::number(++counter);
    const QByteArray bom("\xEF\xBB\xBF");
    if (tn_) {
        const QString xml = tecNetOrderXml(id, buyer, {{nonAscii(), QStringLiteral("2")}});
        // TecNet is given the plain xml, while served_ records the bom followed by its bytes. The
        // ExpertSupp body itself starts with the bom.
        tn_->addMessage({id, QStringLiteral("ORDERS"), xml, TecNetStandin::PayloadStyle::Lines76, true});
        served_[id] = bom + xml.toUtf8();
    } else {
        const QByteArray json = QStringLiteral(R"({"orderNumber": "%1", "buyer": "%2", "note": "%3", )"
                                               R"("lines": [{"item": "ART-1", "quantity": 2}]})")
                                    .arg(id, buyer, nonAscii())
                                    .toUtf8();
        es_->addDocument({id, QStringLiteral("ORDERS"), bom + json, "application/json"});
        served_[id] = bom + json;
    }
    return id;
}

QStringList IntakeStandin::add(int count)
{
    QStringList ids;
    // A count of zero or less gives an empty list.
    for (int i = 0; i < count; ++i)
        ids << add();
    return ids;
}

void IntakeStandin::failFetch(const StandinFaultFields& fault, int nth)
{
    if (tn_)
        tn_->failRequest(TecNetStandin::Request::Fetch, as<TecNetStandin::Fault>(fault), nth);
    else
        es_->failCall(ExpertSuppStandin::Call::Download, as<ExpertSuppStandin::Fault>(fault), nth);
}

void IntakeStandin::failAcknowledge(const StandinFaultFields& fault, int nth)
{
    if (tn_)
        tn_->failRequest(TecNetStandin::Request::Acknowledge, as<TecNetStandin::Fault>(fault), nth);
    else
        es_->failCall(ExpertSuppStandin::Call::Confirm, as<ExpertSuppStandin::Fault>(fault), nth);
}

// Unlike failFetch, which targets the nth call, this targets the call for one message id.
void IntakeStandin::failFetchOf(const QString& id, const StandinFaultFields& fault)
{
    if (tn_)
        tn_->failRequestFor(TecNetStandin::Request::Fetch, id, as<TecNetStandin::Fault>(fault));
    else
        es_->failCallFor(ExpertSuppStandin::Call::Download, id, as<ExpertSuppStandin::Fault>(fault));
}

void IntakeStandin::failAcknowledgeOf(const QString& id, const StandinFaultFields& fault)
{
    if (tn_)
        tn_->failRequestFor(TecNetStandin::Request::Acknowledge, id, as<TecNetStandin::Fault>(fault));
    else
        es_->failCallFor(ExpertSuppStandin::Call::Confirm, id, as<ExpertSuppStandin::Fault>(fault));
}

// Same id with quantity 999 instead of 2, so the content differs from what was first served;
// served_ follows the new bytes on both paths.
void IntakeStandin::changeContent(const QString& id)
{
    if (tn_) {
        const QString xml = tecNetOrderXml(id, QStringLiteral("CLI001"), {{nonAscii(), QStringLiteral("999")}});
        tn_->replaceOrder(id, xml);
        served_[id] = QByteArray("\xEF\xBB\xBF") + xml.toUtf8();
    } else {
        const QByteArray json = QStringLiteral(R"({"orderNumber": "%1", "buyer": "CLI001", "note": "%2", )"
                                               R"("lines": [{"item": "ART-1", "quantity": 999}]})")
                                    .arg(id, nonAscii())
                                    .toUtf8();
        serveBytes(id, QByteArray("\xEF\xBB\xBF") + json);
    }
}

// Needs a TecNet instance, since tn_ is used without a check. Queues the same id a second time
// with quantity 999.
void IntakeStandin::addAgainWithOtherContent(const QString& id)
{
    tn_->addMessage({id, QStringLiteral("ORDERS"),
                     tecNetOrderXml(id, QStringLiteral("CLI001"), {{nonAscii(), QStringLiteral("999")}}),
                     TecNetStandin::PayloadStyle::Lines76, true});
}

// Needs an ExpertSupp instance. served_ stays equal to the replaced body.
void IntakeStandin::serveBytes(const QString& id, const QByteArray& bytes)
{
    es_->replaceBody(id, bytes);
    served_[id] = bytes;
}

QStringList IntakeStandin::acknowledged() const
{
    if (tn_)
        return tn_->acknowledgedIds();
    QStringList ids;
    for (const auto& c : es_->confirmations())
        if (c.accepted)
            ids << c.documentId;
    return ids;
}

QStringList IntakeStandin::waiting() const
{
    return tn_ ? tn_->remainingIds() : es_->remainingIds();
}

tecnet::TecNetConfig IntakeStandin::tecNetConfig() const
{
    return tecnet::TecNetConfig::derive(QStringLiteral("http"), tn_->address(), kTnUser, kTnPass);
}

} // namespace zorel::test
