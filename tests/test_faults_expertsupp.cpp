#include "BackgroundAction.h"
#include "ErrorBox.h"
#include "ExpertSuppStandin.h"
#include "GridBinding.h"
#include "Inflate.h"
#include "TestEnv.h"
#include "TextCodec.h"
#include "test_faults_common.h"
#include "u_Zorim_ExpertSupp_PreluareComenzi_REST.h"
#include "u_dmCon.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using namespace zorel;
using namespace zorel::test;
using Call = ExpertSuppStandin::Call;
using Fault = ExpertSuppStandin::Fault;
using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(ExpertSuppStandin::Fault)

namespace {

const QString kKey = QStringLiteral("es-key'; drop table doc; -- \\ % <k>");
const QString kInflateCap =
    QStringLiteral("Error decompressing the reply: the reply inflates to more than %1 bytes").arg(kMaxInflatedBytes);

OwnCompanyDatabase* db = nullptr;

QByteArray orderJson(const QString& number, const QString& buyer = QStringLiteral("CLI001"), const QString& note = {})
{
    Json j{{"orderNumber", number.toStdString()}, {"buyer", buyer.toStdString()}};
    if (!note.isEmpty())
        j["note"] = note.toStdString();
    j["lines"] = Json::array({Json{{"item", "ART-1"}, {"quantity", 2}}});
    return QByteArray::fromStdString(j.dump());
}

QString md5Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

Fault gzipBomb(const QByteArray& contentType)
{
    Fault f = Fault::withBody(gzipOfZeros(10 * 1024), contentType);
    f.contentEncoding = "gzip";
    return f;
}

} // namespace

// Faults of the ExpertSupplier service and of its replies during the intake window's run.
// After each: a confirmed document always has its order in the database, an order is never
// lost from both sides, the operator sees a clear message.
class TestFaultsExpertSupp : public QObject {
    Q_OBJECT

    TZorim_ExpertSupp_PreluareComenzi_REST* w = nullptr;
    std::unique_ptr<ExpertSuppStandin> standin;
    QStringList errors;
    QStringList allErrors;
    int counter = 0;

    QString nextNumber() { return QStringLiteral("ESF-%1").arg(++counter); }

    // A fresh stand-in holding these documents (id = order number unless given), the
    // configuration pointed at it and the window shown again so that it loads it.
    void serve(const QList<ExpertSuppStandin::Document>& documents)
    {
        db->exec(forgetIntakeJournalSql(QStringLiteral("expertsupplier")));
        standin = std::make_unique<ExpertSuppStandin>(kKey);
        for (const auto& d : documents)
            standin->addDocument(d);
        standin->start();
        db->exec(QStringLiteral("update firma_servicii_web set protocol_transmisie = 'http', adresa_ip = %1, "
                                "user_pass = %2 where firma = 'ExpertSupp_standard'")
                     .arg(sqlLiteral(standin->baseAddress()), sqlLiteral(kKey)));
        w->hide();
        w->showWindow();
        QCOMPARE(errors, QStringList());
    }

    QStringList serveOrders(int count)
    {
        QStringList numbers;
        QList<ExpertSuppStandin::Document> documents;
        for (int i = 0; i < count; ++i) {
            numbers << nextNumber();
            documents.push_back({numbers.last(), "ORDERS", orderJson(numbers.last()), "application/json"});
        }
        serve(documents);
        return numbers;
    }

    void runIntake()
    {
        errors.clear();
        QTest::mouseClick(w->ButtonPreluareCmdC, Qt::LeftButton);
        QVERIFY2(BackgroundAction::waitForAll(300000), "the window's work did not end");
    }

    QStringList column(int c) const
    {
        QStringList out;
        const QAbstractItemModel* m = w->StringGrid1->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->data(m->index(r, c)).toString();
        return out;
    }

    int ordersNumbered(const QString& number) const
    {
        return db->value("select count(*) from comanda_client where nr_comanda_client = " + sqlLiteral(number)).toInt();
    }

    QStringList confirmedIds() const
    {
        QStringList ids;
        for (const auto& c : standin->confirmations())
            if (c.accepted)
                ids << c.documentId;
        return ids;
    }

    // Every confirmed document has its order in the database, and every document has its order
    // in the database or is still waiting at the service. Documents here are numbered by their id.
    void checkNothingLost(const QStringList& ids) const
    {
        const QStringList confirmed = confirmedIds();
        const QStringList waiting = standin->remainingIds();
        for (const QString& id : ids) {
            const int recorded = ordersNumbered(id);
            QVERIFY2(!confirmed.contains(id) || recorded >= 1, qPrintable("confirmed without its order: " + id));
            QVERIFY2(recorded >= 1 || waiting.contains(id), qPrintable("lost from both sides: " + id));
        }
    }

    static bool matches(const QString& actual, const QString& expected)
    {
        return expected.endsWith(u'*') ? actual.startsWith(expected.chopped(1)) && actual.size() > expected.size()
                                       : actual == expected;
    }

private slots:
    void initTestCase()
    {
        ErrorBox::setRecorder([this](const QString& t) {
            errors << t;
            allErrors << t;
        });
        w = new TZorim_ExpertSupp_PreluareComenzi_REST;
    }

    void init() { errors.clear(); }

    void cleanupTestCase()
    {
        delete w;
        standin.reset();
        // the service key is never part of what the operator is shown
        for (const QString& text : allErrors)
            QVERIFY2(!text.contains(kKey), qPrintable(text));
    }

    // The second of three documents meets the fault, one request after another and with 4
    // requests in flight.
    void faultInTheMiddleOfAnIntake_data()
    {
        QTest::addColumn<int>("inFlight");
        QTest::addColumn<int>("call");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("rows");    // per row: S taken and confirmed, P taken only, C taken and confirmed
                                              // though the row tells of an error, - no outcome and no order
        QTest::addColumn<QString>("message"); // the error box's text, or the failed row's; * = prefix

        const QString dropped = QStringLiteral("Error receiving data: (*");
        for (int k : {1, 4}) {
            const QByteArray at = k == 1 ? QByteArray() : QByteArray(", 4 in flight");
            QTest::newRow("download dropped" + at) << k << int(Call::Download) << Fault::dropped() << "S--" << dropped;
            QTest::newRow("download cut off" + at) << k << int(Call::Download) << Fault::cutOff(20) << "S--"
                                                   << "Error reading data: (18) transfer closed with *";
            QTest::newRow("download is a gzip bomb" + at)
                << k << int(Call::Download) << gzipBomb("application/json") << "S--" << kInflateCap + u'.';
            // a body of bytes is inflated when the document is read, under the same cap
            QTest::newRow("download is a gzip bomb of bytes" + at)
                << k << int(Call::Download) << gzipBomb("application/octet-stream") << "S--" << kInflateCap + u'.';
            QTest::newRow("download not UTF-8" + at)
                << k << int(Call::Download) << Fault::withBody("{\"n\": \"\xBA\xFE\"}") << "S--" << "*";
            QTest::newRow("download stalls" + at) << k << int(Call::Download) << Fault::delayed(1000) << "SSS" << "";
            QTest::newRow("confirm dropped" + at) << k << int(Call::Confirm) << Fault::dropped() << "SPS"
                                                  << "REST request failed: " + dropped;
            // the service took the confirmation, its reply broke off
            QTest::newRow("confirm cut off" + at) << k << int(Call::Confirm) << Fault::cutOff(5) << "SCS"
                                                  << "REST request failed: Error reading data: (18) transfer closed with *";
        }
        // the limit is checked about once a second: the reply comes well after it
        QTest::newRow("confirm stalls past its time limit")
            << 1 << int(Call::Confirm) << Fault::delayed(14000) << "SCS"
            << "REST request failed: Error receiving data: (28) Operation timed out after 10000 milliseconds waiting for "
               "the reply";
    }
    void faultInTheMiddleOfAnIntake()
    {
        QFETCH(int, inFlight);
        QFETCH(int, call);
        QFETCH(Fault, fault);
        QFETCH(QString, rows);
        QFETCH(QString, message);
        const QStringList ids = serveOrders(3);
        const ParallelRequests parallel(inFlight);
        standin->failCallFor(Call(call), ids[1], fault);
        w->LabelStatus->setText("before the run");

        runIntake();
        const bool stopped = rows.contains(u'-');
        if (stopped) {
            QCOMPARE(errors.size(), 1);
            QVERIFY2(matches(errors[0], message), qPrintable(errors[0]));
        } else {
            QCOMPARE(errors, QStringList());
        }
        QCOMPARE(w->LabelStatus->text(),
                 stopped ? QStringLiteral("before the run") : QStringLiteral("Numar de documente prelucrate = 3"));
        QCOMPARE(column(0), ids);
        const QStringList texts = column(2);
        const QStringList confirmed = confirmedIds();
        const QStringList waiting = standin->remainingIds();
        for (int i = 0; i < 3; ++i) {
            const QString what = QStringLiteral("row %1: %2").arg(i).arg(texts[i]);
            switch (rows[i].toLatin1()) {
            case 'S':
                QCOMPARE(texts[i], QStringLiteral("Preluat si sters"));
                QVERIFY2(confirmed.contains(ids[i]), qPrintable(what));
                QCOMPARE(ordersNumbered(ids[i]), 1);
                break;
            case 'P':
            case 'C':
                QVERIFY2(matches(texts[i], message), qPrintable(what));
                QCOMPARE(confirmed.contains(ids[i]), rows[i] == u'C');
                QCOMPARE(waiting.contains(ids[i]), rows[i] == u'P');
                QCOMPARE(ordersNumbered(ids[i]), 1);
                break;
            default:
                QCOMPARE(texts[i], QString());
                QVERIFY2(waiting.contains(ids[i]), qPrintable(what));
                QCOMPARE(ordersNumbered(ids[i]), 0);
            }
        }
        // one call per document that reached it: one whose kept-alive connection closed is not sent again
        const qsizetype reached = Call(call) == Call::Confirm ? 3 - rows.count(u'-')
                                  : rows.contains(u'-')       ? rows.indexOf(u'-') + 1
                                                              : 3;
        // requests in flight may have downloaded the next document before the run stopped
        if (inFlight > 1 && Call(call) == Call::Download && reached < 3)
            QVERIFY(standin->requests(Call(call)).size() >= reached && standin->requests(Call(call)).size() <= 3);
        else
            QCOMPARE(standin->requests(Call(call)).size(), reached);
        // the run stopped on the row that met the fault
        if (stopped)
            QCOMPARE(w->dsEdiDoc.recNo(), 1);
        checkNothingLost(ids);
        if (QTest::currentTestFailed())
            return;

        // the next run takes what is still waiting; a document taken but not confirmed comes
        // back and is only confirmed: the journal knows it was taken
        standin->clearFaults();
        const bool anyWaiting = !standin->remainingIds().isEmpty();
        runIntake();
        QCOMPARE(errors, anyWaiting ? QStringList() : QStringList{"nu sunt comenzi noi."});
        QCOMPARE(standin->remainingIds(), QStringList());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(ordersNumbered(ids[i]), 1);
        const QStringList again = column(2);
        for (int i = 0, row = 0; i < 3; ++i) {
            if (rows[i] == u'S' || rows[i] == u'C')
                continue;
            if (rows[i] == u'P')
                QVERIFY2(again[row].startsWith(QStringLiteral("Preluat anterior (nr = ")) &&
                             again[row].endsWith(QStringLiteral(") si sters")),
                         qPrintable(again[row]));
            ++row;
        }
    }

    void gzipBombAsTheList()
    {
        serveOrders(2);
        runIntake();
        const QStringList rowsBefore = column(2);
        const QString waiting = nextNumber();
        standin->addDocument({waiting, "ORDERS", orderJson(waiting), "application/json"});
        standin->clearRecords();
        standin->failCall(Call::List, gzipBomb("application/json; charset=utf-8"));
        const PeakGrowth peak;
        runIntake();
        checkReplyMemory(peak, QStringLiteral("gzip bomb of 10 GiB"));
        QCOMPARE(errors, QStringList{kInflateCap + u'.'});
        QCOMPARE(column(2), rowsBefore);
        QCOMPARE(standin->requests(Call::Download).size(), 0);
        QCOMPARE(standin->remainingIds(), QStringList{waiting});
    }

    // A list reply of about 50 MB: one member of 50 MB besides the two documents.
    void fiftyMegabyteList()
    {
        const QStringList ids = serveOrders(2);
        standin->failCall(Call::List,
                          Fault::reshaped([](Json& j) { j["padding"] = std::string(50 * 1024 * 1024, 'p'); }));
        const PeakGrowth peak;
        runIntake();
        checkReplyMemory(peak, QStringLiteral("list of 50 MiB"));
        QCOMPARE(errors, QStringList());
        QCOMPARE(column(0), ids);
        QCOMPARE(column(2), (QStringList{"Preluat si sters", "Preluat si sters"}));
        checkNothingLost(ids);
    }

    // A document of about 50 MB, taken, recorded whole and confirmed with its checksum.
    void fiftyMegabyteDocument()
    {
        const QString number = nextNumber();
        QString note;
        note.reserve(51 * 1024 * 1024);
        while (note.size() < 50 * 1024 * 1024)
            note += QStringLiteral("Livrare la rampa 3, intre orele 8 si 16; ");
        QByteArray body = orderJson(number, QStringLiteral("CLI002"), note);
        note.clear();
        const QString md5 = md5Of(body);
        const qsizetype size = body.size();
        serve({{number, "ORDERS", body, "application/octet-stream"}});
        body.clear();

        const PeakGrowth peak;
        runIntake();
        checkReplyMemory(peak, QStringLiteral("document of %1 MiB").arg(size >> 20));
        QCOMPARE(errors, QStringList());
        QCOMPARE(column(2), QStringList{"Preluat si sters"});
        QCOMPARE(standin->confirmations().size(), 1);
        QCOMPARE(standin->confirmations().at(0).md5, md5);
        QVERIFY(standin->confirmations().at(0).accepted);
        QCOMPARE(db->exec("select length(document), md5(document) from comanda_client where nr_comanda_client = " +
                          sqlLiteral(number))
                     .at(0),
                 (QStringList{QString::number(size), md5}));
    }

    // Document identifiers, order numbers and the service key holding quotes, backslashes,
    // "%", SQL, XML and JSON metacharacters go back to the service and into the database as
    // they are.
    void hostileTextsTravelExactly()
    {
        QStringList ids;
        QStringList numbers;
        QList<ExpertSuppStandin::Document> documents;
        for (const QString& text : hostileTexts()) {
            ids << text;
            numbers << text + QStringLiteral(" #%1").arg(++counter);
            documents.push_back({ids.last(), "ORDERS", orderJson(numbers.last()), "application/json"});
        }
        const QString refused = QStringLiteral("refused ' \\ % \"");
        const QString hostileBuyer = QStringLiteral("CLI001' or '1'='1 \\\" <b>");
        documents.push_back({refused, "ORDERS", orderJson(nextNumber(), hostileBuyer), "application/json"});
        serve(documents);
        const int docRows = db->value("select count(*) from doc").toInt();

        runIntake();
        QCOMPARE(errors, QStringList());
        QCOMPARE(column(0), ids + QStringList{refused});
        QCOMPARE(column(2).last(), "Partener necunoscut: " + hostileBuyer);
        QCOMPARE(confirmedIds(), ids);
        QCOMPARE(standin->remainingIds(), QStringList{refused});
        QStringList downloaded;
        for (const RecordedRequest& r : standin->requests(Call::Download)) {
            downloaded << r.formFields().value("documentId");
            QCOMPARE(r.formFields().value("key"), kKey);
        }
        QCOMPARE(downloaded, ids + QStringList{refused});
        for (int i = 0; i < ids.size(); ++i) {
            QCOMPARE(ordersNumbered(numbers[i]), 1);
            QCOMPARE(db->value("select document = " + sqlLiteral(QString::fromUtf8(documents[i].body)) +
                               " from comanda_client where nr_comanda_client = " + sqlLiteral(numbers[i])),
                     QStringLiteral("t"));
        }
        QCOMPARE(db->value("select count(*) from doc").toInt(), docRows);
    }
};

int main(int argc, char** argv)
{
    return runIntakeFaultTests<TestFaultsExpertSupp>(argc, argv, QStringLiteral("expertsupp"), db);
}
#include "test_faults_expertsupp.moc"
