#include "BackgroundAction.h"
#include "ErrorBox.h"
#include "ExpertSuppStandin.h"
#include "Settings.h"
#include "TecNetStandin.h"
#include "TestEnv.h"
#include "test_faults_common.h"
#include "u_Zorel_TecNet_PreluareComenzi.h"
#include "u_Zorim_ExpertSupp_PreluareComenzi_REST.h"
#include "u_Zorim_TecNet_PreluareComenzi_REST.h"
#include "u_dmCon.h"

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <algorithm>

using namespace zorel;
using namespace zorel::test;

namespace {

enum class Kind { Rest, Legacy, Expert };
// The fault a run meets at one message: none, the procedure refusing the order, or the
// provider not holding the listed message any more (its fetch or download fails with 404).
enum class Fault { None, Refused, FetchFails };

const QString kTnUser = QStringLiteral("tn-user");
const QString kTnPass = QStringLiteral("tn-pass");
const QString kEsKey = QStringLiteral("es-key");
constexpr int kMessages = 6;
constexpr int kFaultAt = 3; // the fourth message: orders before it are still being acknowledged

OwnCompanyDatabase* db = nullptr;

void setParallelRequests(int k)
{
    Settings s = Settings::load();
    s.parallelRequests = k;
    Settings::save(s);
}

int ordersNumbered(const QString& number)
{
    return db->value("select count(*) from comanda_client where nr_comanda_client = " + sqlLiteral(number)).toInt();
}

// What one run left: what the operator sees and what the provider and the database hold,
// with each message named by its place in the list (the ids differ between runs).
struct Outcome {
    QStringList rows;        // per listed row: "A" taken and acknowledged, "-" untouched, else "text"
    QString status;
    QStringList errorBox;
    QStringList acknowledged; // places, in list order
    QStringList waiting;      // places, in list order
    QStringList procedureOrder; // places of the orders in the database, in the order they were made
    QStringList wireProblems;   // requests the stand-in found wrong: fields, their order, values, checksums
    int connections = 0;        // TCP connections that carried the requests
};

} // namespace

// Runs with requests in flight end as one request after another does: the same rows, status
// line and error box, the same messages acknowledged and waiting, the orders made in list order.
class TestIntakeInFlight : public QObject {
    Q_OBJECT

    QStringList errors;
    int counter = 0;

    // One run of a fresh set of messages through a fresh window, with k requests in flight,
    // against a stand-in that answers with a delay and jitter.
    Outcome runOnce(Kind kind, Fault fault, int k)
    {
        db->exec(forgetIntakeJournalSql(kind == Kind::Expert ? QStringLiteral("expertsupplier") : QStringLiteral("tecnet")));
        setParallelRequests(k);
        QStringList ids;
        for (int i = 0; i < kMessages; ++i)
            ids << QStringLiteral("FLY-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
        const QString buyerOf = QStringLiteral("CLI001");
        auto buyer = [&](int i) { return fault == Fault::Refused && i == kFaultAt ? QStringLiteral("CLI999") : buyerOf; };

        std::unique_ptr<TecNetStandin> tn;
        std::unique_ptr<ExpertSuppStandin> es;
        std::unique_ptr<FormWindow> form;
        QPushButton* list = nullptr;
        QPushButton* run = nullptr;
        QLabel* status = nullptr;
        QTableView* grid = nullptr;
        int outcomeColumn = 1;
        QStringList listed = ids;
        if (kind == Kind::Expert) {
            es = std::make_unique<ExpertSuppStandin>(kEsKey);
            es->setLatency(5, 10);
            for (int i = 0; i < kMessages; ++i)
                es->addDocument(ids[i], QStringLiteral("ORDERS"),
                                QStringLiteral(R"({"orderNumber": "%1", "buyer": "%2", "lines": [{"item": "ART-1", "quantity": 2}]})")
                                    .arg(ids[i], buyer(i))
                                    .toUtf8());
            if (fault == Fault::FetchFails) {
                // the list names a document that the service no longer holds
                const QString ghost = ids[kFaultAt] + QStringLiteral("-gone");
                listed.insert(kFaultAt, ghost);
                es->failCall(ExpertSuppStandin::Call::List,
                             ExpertSuppStandin::Fault::reshaped([ghost](nlohmann::ordered_json& j) {
                                 auto& docs = j["documents"];
                                 docs.insert(docs.begin() + kFaultAt, nlohmann::ordered_json{
                                     {"documentId", ghost.toStdString()}, {"documentType", "ORDERS"}});
                                 j["count"] = docs.size();
                             }));
            }
            es->start();
            db->exec(QStringLiteral("update firma_servicii_web set protocol_transmisie = 'http', adresa_ip = %1, "
                                    "user_pass = %2 where firma = 'ExpertSupp_standard'")
                         .arg(sqlLiteral(es->baseAddress()), sqlLiteral(kEsKey)));
            auto* w = new TZorim_ExpertSupp_PreluareComenzi_REST;
            form.reset(w);
            run = w->ButtonPreluareCmdC;
            status = w->LabelStatus;
            grid = w->StringGrid1;
            outcomeColumn = 2;
        } else {
            tn = std::make_unique<TecNetStandin>(kTnUser, kTnPass);
            tn->setLatency(5, 10);
            for (int i = 0; i < kMessages; ++i)
                tn->addMessage(ids[i], tecNetOrderXml(ids[i], buyer(i), {{QStringLiteral("ART-100"), QStringLiteral("2")}}));
            tn->start();
            db->exec(QStringLiteral("update firma_servicii_web set protocol_transmisie = 'http', adresa_ip = %1, "
                                    "user_name = %2, user_pass = %3 where firma = 'TECNET'")
                         .arg(sqlLiteral(tn->address()), sqlLiteral(kTnUser), sqlLiteral(kTnPass)));
            if (kind == Kind::Rest) {
                auto* w = new TZorim_TecNet_PreluareComenzi_REST;
                form.reset(w);
                list = w->Button1;
                run = w->Button2;
                status = w->LabelStatus;
                grid = w->StringGrid1;
            } else {
                auto* w = new TZorel_TecNet_PreluareComenzi;
                form.reset(w);
                list = w->Button1;
                run = w->Button2;
                status = w->LabelStatus;
                grid = w->StringGrid1;
            }
        }
        form->showWindow();
        errors.clear();
        if (list) {
            QTest::mouseClick(list, Qt::LeftButton);
            [&] { QVERIFY2(BackgroundAction::waitForAll(120000), "the list did not end"); }();
            if (fault == Fault::FetchFails) {
                // the listed message is gone when the run comes to it
                tn->clearMessages();
                for (int i = 0; i < kMessages; ++i)
                    if (i != kFaultAt)
                        tn->addMessage(ids[i], tecNetOrderXml(ids[i], buyer(i), {{QStringLiteral("ART-100"), QStringLiteral("2")}}));
            }
        }
        status->setText(QStringLiteral("before"));
        QTest::mouseClick(run, Qt::LeftButton);
        [&] { QVERIFY2(BackgroundAction::waitForAll(120000), "the run did not end"); }();

        Outcome o;
        o.status = status->text();
        o.errorBox = errors;
        const QAbstractItemModel* m = grid->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            const QString id = m->index(r, 0).data().toString();
            const QString text = m->index(r, outcomeColumn).data().toString();
            const bool taken = ordersNumbered(id) == 1;
            const bool taggedTaken = kind == Kind::Expert ? text == QStringLiteral("Preluat si sters")
                                                          : text.startsWith(QStringLiteral("Comanda preluata in QEL")) &&
                                                                text.endsWith(QStringLiteral(" (mesaj sters)"));
            o.rows << (taken && taggedTaken ? QStringLiteral("A") : text.isEmpty() && !taken ? QStringLiteral("-")
                                                                                            : (taken ? "in QEL: " : "") + text);
        }
        QStringList acked;
        if (tn) {
            acked = tn->acknowledgedIds();
            o.wireProblems = tn->protocolErrors();
            QList<int> numbers;
            for (const auto& r : tn->received())
                numbers << r.raw.connection;
            o.connections = *std::max_element(numbers.begin(), numbers.end());
        } else {
            for (const auto& c : es->confirmations()) {
                if (!c.accepted) // a wrong checksum, or a document not held
                    o.wireProblems << QStringLiteral("confirmation refused: ") + c.documentId;
                acked << c.documentId;
            }
            int most = 0;
            for (const RecordedRequest& r : es->requests())
                most = std::max(most, r.connection);
            o.connections = most;
        }
        const QStringList waiting = tn ? tn->remainingIds() : es->remainingIds();
        for (int i = 0; i < listed.size(); ++i) {
            if (acked.contains(listed[i]))
                o.acknowledged << QString::number(i);
            if (waiting.contains(listed[i]))
                o.waiting << QString::number(i);
        }
        QStringList literals;
        for (const QString& id : std::as_const(listed))
            literals << sqlLiteral(id);
        for (const QStringList& row : db->exec("select nr_comanda_client from comanda_client where nr_comanda_client in (" +
                                               literals.join(u',') + ") order by id"))
            o.procedureOrder << QString::number(listed.indexOf(row[0]));
        return o;
    }

private slots:
    void initTestCase()
    {
        ErrorBox::setRecorder([this](const QString& t) { errors << t; });
    }

    void inFlightEndsAsOneAfterAnother_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("rows");  // the pattern both runs must show: A taken, - untouched, R refused, F failed
        QTest::addColumn<QString>("error"); // the error box's text, if any
        const struct {
            const char* name;
            Kind kind;
        } kinds[] = {{"TecNet REST", Kind::Rest}, {"TecNet legacy", Kind::Legacy}, {"ExpertSupplier", Kind::Expert}};
        for (const auto& k : kinds) {
            const int kind = int(k.kind);
            QTest::addRow("%s, every order taken", k.name) << kind << int(Fault::None) << "AAAAAA" << "";
            QTest::addRow("%s, refused order in the middle", k.name) << kind << int(Fault::Refused) << "AAARAA" << "";
        }
        QTest::addRow("TecNet REST, fetch fails after orders still being acknowledged")
            << int(Kind::Rest) << int(Fault::FetchFails) << "AAA---" << "Err: Apel EDI Tecnet(1), StatusCode=404.";
        QTest::addRow("TecNet legacy, fetch fails after orders still being acknowledged")
            << int(Kind::Legacy) << int(Fault::FetchFails) << "AAAFAA" << "";
        QTest::addRow("ExpertSupplier, download fails after orders still being confirmed")
            << int(Kind::Expert) << int(Fault::FetchFails) << "AAA---" << "Err: Apel EDI ExpertSupp(2), StatusCode=404.";
    }
    void inFlightEndsAsOneAfterAnother()
    {
        QFETCH(int, kind);
        QFETCH(int, fault);
        QFETCH(QString, rows);
        QFETCH(QString, error);
        const Outcome one = runOnce(Kind(kind), Fault(fault), 1);
        if (QTest::currentTestFailed())
            return;
        const Outcome inFlight = runOnce(Kind(kind), Fault(fault), 4);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(one.wireProblems, QStringList());
        QCOMPARE(inFlight.wireProblems, QStringList());

        // the expected pattern, held by one request after another
        QCOMPARE(one.rows.size(), rows.size() + (Kind(kind) == Kind::Expert && Fault(fault) == Fault::FetchFails));
        QStringList accepted, notAccepted;
        for (int i = 0; i < rows.size(); ++i) {
            const QChar c = rows[i];
            if (c == u'A')
                QCOMPARE(one.rows[i], QStringLiteral("A"));
            else if (c == u'-')
                QCOMPARE(one.rows[i], QStringLiteral("-"));
            else if (c == u'R')
                QVERIFY2(one.rows[i].startsWith(QStringLiteral("Partener necunoscut")), qPrintable(one.rows[i]));
            else if (c == u'F')
                QCOMPARE(one.rows[i], QStringLiteral("Not Found"));
            (c == u'A' ? accepted : notAccepted) << QString::number(i);
        }
        QCOMPARE(one.errorBox, error.isEmpty() ? QStringList() : QStringList{error});
        QCOMPARE(one.acknowledged, accepted);
        QCOMPARE(one.procedureOrder, accepted);

        // and the same with requests in flight
        QCOMPARE(inFlight.rows, one.rows);
        QCOMPARE(inFlight.status, one.status);
        QCOMPARE(inFlight.errorBox, one.errorBox);
        QCOMPARE(inFlight.acknowledged, one.acknowledged);
        QCOMPARE(inFlight.waiting, one.waiting);
        QCOMPARE(inFlight.procedureOrder, one.procedureOrder);

        // each connection carried a client object's requests: one per client, kept alive
        const int clients = Kind(kind) == Kind::Expert ? 3 : 1; // list, download, confirm
        QCOMPARE(one.connections, clients);
        QVERIFY2(inFlight.connections > one.connections &&
                     inFlight.connections <= (Kind(kind) == Kind::Expert ? 1 + 2 * 4 : 1 + 4),
                 qPrintable(QString::number(inFlight.connections)));
    }
};

int main(int argc, char** argv)
{
    return runIntakeFaultTests<TestIntakeInFlight>(argc, argv, QStringLiteral("inflight"), db);
}

#include "test_intake_in_flight.moc"
