/*
 * Builds a test world for chaos rounds. The constructor starts tn_ and es_ and points the company
 * database's web-service rows at them. queueRound feeds both with numbered orders, and hold and
 * clearFaults set and drop held or failing replies. violations compares the queued ids with what
 * was acknowledged, what still waits, and what the order book and intake journal hold. queued_ and
 * the marks persist between calls, so a round is queued before its violations are checked.
 */
#include "ChaosWorld.h"
#include "TestEnv.h"

#include <QSet>

namespace zorel::chaos {
namespace {

using test::PgCluster;

// Quotes text as an SQL string literal by doubling each single quote, e.g. it's becomes 'it''s'.
QString literal(const QString& text)
{
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

std::vector<QStringList> company(const QString& sql)
{
    const PgCluster& pg = PgCluster::get();
    return pg.exec(pg.companyDb, sql);
}

const QStringList kBuyers{QStringLiteral("CLI001"), QStringLiteral("CLI002"), QStringLiteral("CLI003")};

} // namespace

ChaosWorld::ChaosWorld() : tn_(QStringLiteral("chaos"), QStringLiteral("chaos-pass")), es_(QStringLiteral("chaos-key"))
{
    tn_.start();
    es_.start();
    // Both web-service rows get plain http, the local addresses, and credentials matching those
    // the constructor gave tn_ and es_.
    company(QStringLiteral("update firma_servicii_web set protocol_transmisie = 'http', adresa_ip = %1, "
                           "user_name = 'chaos', user_pass = 'chaos-pass' where firma = 'TECNET';"
                           "update firma_servicii_web set protocol_transmisie = 'http', adresa_ip = %2, "
                           "user_pass = 'chaos-key' where firma = 'ExpertSupp_standard'")
                .arg(literal(tn_.address()), literal(es_.baseAddress())));
}

void ChaosWorld::reachCompanyThroughPooler(bool pooled)
{
    const PgCluster& pg = PgCluster::get();
    // Rewrites the port stored for the company database, taking it from portVia(pooled), so later
    // connections use that route.
    pg.exec(QStringLiteral("qel_mob"), QStringLiteral("update m_firma set port = %1 where db_name = %2")
                                           .arg(pg.portVia(pooled))
                                           .arg(literal(pg.companyDb)));
}

void ChaosWorld::queueRound(int round, int orders)
{
    // Only the latest round's ids are kept; messages already queued on tn_ and es_ are not removed
    // here.
    queued_.clear();
    for (int i = 1; i <= orders; ++i) {
        // Buyers rotate with the order number: with three buyers, order 1 gets CLI002 and order 3
        // gets CLI001.
        const QString buyer = kBuyers[i % kBuyers.size()];
        // Ids carry round and order number, e.g. round 2 order 5 gives R2-T5 and R2-E5, which is
        // the prefix violations searches by.
        const QString tnId = QStringLiteral("R%1-T%2").arg(round).arg(i);
        tn_.addMessage(tnId, test::tecNetOrderXml(tnId, buyer, {{QStringLiteral("ART-1"), QString::number(i)}}));
        // Keys are provider/id, the same form violations builds from the journal and the order
        // book.
        queued_ << QStringLiteral("tecnet/") + tnId;
        const QString esId = QStringLiteral("R%1-E%2").arg(round).arg(i);
        es_.addDocument(esId, QStringLiteral("ORDERS"),
                        QStringLiteral(R"({"orderNumber": "%1", "buyer": "%2", "lines": [{"item": "ART-2", "quantity": %3}]})")
                            .arg(esId, buyer)
                            .arg(i)
                            .toUtf8());
        queued_ << QStringLiteral("expertsupplier/") + esId;
    }
}

bool ChaosWorld::queuesEmpty() const
{
    return tn_.remainingIds().isEmpty() && es_.remainingIds().isEmpty();
}

std::shared_ptr<test::ReplyHold> ChaosWorld::hold(bool tecnet, HoldAt at, int nth)
{
    auto hold = std::make_shared<test::ReplyHold>();
    if (tecnet) {
        // AcknowledgeBefore attaches a 503 status to the held reply; any other point uses a
        // default fault with only the hold attached.
        auto fault = at == HoldAt::AcknowledgeBefore ? test::TecNetStandin::Fault::withStatus(503)
                                                     : test::TecNetStandin::Fault();
        fault.hold = hold;
        // Fetch holds the fetch request; every other point holds the acknowledgement.
        tn_.failRequest(at == HoldAt::Fetch ? test::TecNetStandin::Request::Fetch
                                            : test::TecNetStandin::Request::Acknowledge,
                        fault, nth);
    } else {
        auto fault = at == HoldAt::AcknowledgeBefore ? test::ExpertSuppStandin::Fault::withStatus(503)
                                                     : test::ExpertSuppStandin::Fault();
        fault.hold = hold;
        es_.failCall(at == HoldAt::Fetch ? test::ExpertSuppStandin::Call::Download
                                         : test::ExpertSuppStandin::Call::Confirm,
                     fault, nth);
    }
    return hold;
}

void ChaosWorld::clearFaults()
{
    tn_.clearFaults();
    es_.clearFaults();
}

void ChaosWorld::mark()
{
    // The marks are counts of requests recorded so far, and lastRequestSinceMark looks only past
    // them.
    tnMark_ = tn_.received().size();
    esMark_ = es_.requests().size();
}

QString ChaosWorld::lastRequestSinceMark() const
{
    const QList<test::RecordedRequest> es = es_.requests();
    // es_ is checked first, so when both sides have new requests the es_ one is reported.
    if (es.size() > esMark_) {
        const QByteArray target = es.constLast().target;
        if (target == test::ExpertSuppStandin::path(test::ExpertSuppStandin::Call::List).toUtf8())
            return QStringLiteral("list");
        if (target == test::ExpertSuppStandin::path(test::ExpertSuppStandin::Call::Download).toUtf8())
            return QStringLiteral("fetch");
        // Any es_ target other than the list and download paths counts as an acknowledgement.
        return QStringLiteral("acknowledge");
    }
    const QList<test::TecNetStandin::Received> tn = tn_.received();
    // A new tn_ request with no kind is not classified and falls through to none.
    if (tn.size() > tnMark_ && tn.constLast().kind) {
        switch (*tn.constLast().kind) {
        case test::TecNetStandin::Request::List: return QStringLiteral("list");
        case test::TecNetStandin::Request::Fetch: return QStringLiteral("fetch");
        case test::TecNetStandin::Request::Acknowledge: return QStringLiteral("acknowledge");
        }
    }
    return QStringLiteral("none");
}

void ChaosWorld::forgetRecords()
{
    tn_.clearRecords();
    es_.clearRecords();
    // Marks again after clearing, so the marks match the cleared records.
    mark();
}

QStringList ChaosWorld::violations(int round, bool drained) const
{
    QStringList broken;
    QSet<QString> acknowledged;
    for (const QString& id : tn_.acknowledgedIds())
        acknowledged.insert(QStringLiteral("tecnet/") + id);
    // Only accepted confirmations count as acknowledgements on the es_ side.
    for (const auto& c : es_.confirmations())
        if (c.accepted)
            acknowledged.insert(QStringLiteral("expertsupplier/") + c.documentId);
    QSet<QString> waiting;
    for (const QString& id : tn_.remainingIds())
        waiting.insert(QStringLiteral("tecnet/") + id);
    for (const QString& id : es_.remainingIds())
        waiting.insert(QStringLiteral("expertsupplier/") + id);

    // For round 2 the pattern is R2-%; the dash keeps round 1 from matching ids of round 10.
    const QString prefix = QStringLiteral("R%1-%").arg(round);
    // one statement, one snapshot: a killed run's session may still commit the order and its
    // journal row (together) between two reads
    QHash<QString, int> orders; // provider/id -> orders in the book
    QSet<QString> accepted;     // provider/id with an accepted journal row
    // The first branch counts orders per provider/id, mapping sursa TECNET to tecnet/ and any
    // other to expertsupplier/. The second lists accepted journal rows with a filler count of 1.
    // The tag in column one tells the loop which set the row goes to.
    for (const QStringList& row :
         company(QStringLiteral("select 'order', case sursa when 'TECNET' then 'tecnet/' else 'expertsupplier/' end "
                                "|| nr_comanda_client, count(*) from comanda_client "
                                "where nr_comanda_client like %1 group by 2 "
                                "union all select 'accepted', provider || '/' || message_id, 1 from zorel.intake_journal "
                                "where outcome = 'accepted' and message_id like %1")
                     .arg(literal(prefix)))) {
        if (row[0] == u"order")
            orders[row[1]] = row[2].toInt();
        else
            accepted.insert(row[1]);
    }

    for (const QString& m : queued_) {
        // value gives 0 for an id with no order.
        const int n = orders.value(m);
        if (n > 1)
            broken << QStringLiteral("%1 is in the order book %2 times").arg(m).arg(n);
        // An acknowledged message must have an accepted journal row.
        if (acknowledged.contains(m) && !accepted.contains(m))
            broken << QStringLiteral("%1 was acknowledged without an accepted journal row").arg(m);
        // Orders and acceptance must agree: one order with an accepted row, none without. So 1
        // order with no row breaks, and so does 0 orders with a row. A duplicate is reported here
        // as well as above.
        if (n != (accepted.contains(m) ? 1 : 0))
            broken << QStringLiteral("%1: %2 orders, accepted journal row: %3").arg(m).arg(n).arg(accepted.contains(m));
        // Only after draining must every accepted message have been acknowledged; before that, its
        // acknowledgement may still be pending.
        if (drained && accepted.contains(m) && !acknowledged.contains(m))
            broken << QStringLiteral("%1 was accepted but never acknowledged").arg(m);
        // An id with no order is lost unless it still waits and the round is not drained; once
        // drained, waiting no longer excuses it.
        if (n == 0 && !(waiting.contains(m) && !drained))
            broken << QStringLiteral("%1 was lost: not in the order book, not waiting").arg(m);
    }
    return broken;
}

} // namespace zorel::chaos
