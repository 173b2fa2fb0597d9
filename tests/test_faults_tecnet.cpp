#include "BackgroundAction.h"
#include "ErrorBox.h"
#include "GridBinding.h"
#include "HttpStandin.h"
#include "Inflate.h"
#include "MemTable.h"
#include "TecNetStandin.h"
#include "TestEnv.h"
#include "test_faults_common.h"
#include "u_Zorel_TecNet_PreluareComenzi.h"
#include "u_Zorim_TecNet_PreluareComenzi_REST.h"
#include "u_dmCon.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace zorel;
using namespace zorel::test;
using Request = TecNetStandin::Request;
using Fault = TecNetStandin::Fault;

// Lets Fault travel through QTest::addColumn and QFETCH as a data column.
Q_DECLARE_METATYPE(TecNetStandin::Fault)

namespace {

// Default credentials for serve; cleanupTestCase checks that kPass appears in no recorded error
// text.
const QString kUser = QStringLiteral("tn-user");
const QString kPass = QStringLiteral("tn-pass");
// Built from kMaxInflatedBytes so the expected text follows the cap; the REST window's box appends
// a full stop, the legacy texts use it bare.
const QString kInflateCap =
    QStringLiteral("Error decompressing the reply: the reply inflates to more than %1 bytes").arg(kMaxInflatedBytes);

// Must point at this test's database before any test runs; main hands it to runIntakeFaultTests.
OwnCompanyDatabase* db = nullptr;

// A message as the stand-in holds it, and the number of the order it carries.
struct Sent {
    // The message id the server lists, fetches and acknowledges; number is the order number that
    // ordersNumbered searches the database by.
    QString id;
    QString number;
};

} // namespace

// Faults of the TecNet service and of its replies during the two TecNet intake windows' runs.
// After each: an acknowledged message always has its order in the database, an order is never
// lost from both sides, the operator sees a clear message.
class TestFaultsTecNet : public QObject {
    Q_OBJECT

    TZorim_TecNet_PreluareComenzi_REST* rest = nullptr;
    TZorel_TecNet_PreluareComenzi* legacy = nullptr;
    // Replaced by every serve; reset in cleanupTestCase only after both windows are deleted.
    std::unique_ptr<TecNetStandin> standin;
    // Cleared by init and by each click, so it holds only that click's boxes; allErrors keeps
    // everything.
    QStringList errors;
    QStringList allErrors;
    // Shared by ids and order numbers, so numbers never repeat across the whole run.
    int counter = 0;

    // What both windows have: list and intake buttons, result table, grid, status line.
    struct Window {
        FormWindow* form;
        QPushButton* list;
        QPushButton* intake;
        MemTable* table;
        GridBinding* grid;
        QLabel* status;
    };
    // Both windows use Button1 to list, Button2 to take orders, dsComenzi as table and LabelStatus
    // as status.
    Window window(bool isLegacy) const
    {
        if (isLegacy)
            return {legacy, legacy->Button1, legacy->Button2, legacy->dsComenzi,
                    legacy->LinkGridToDataSourceBindSourceDB1, legacy->LabelStatus};
        return {rest, rest->Button1, rest->Button2, rest->dsComenzi, rest->LinkGridToDataSourceBindSourceDB1,
                rest->LabelStatus};
    }

    // With counter at 4, this returns FLT-5 and leaves counter at 5.
    QString nextNumber() { return QStringLiteral("FLT-%1").arg(++counter); }

    // A fresh stand-in holding these messages, the configuration pointed at it and both
    // windows shown again so that they load it.
    void serve(const QList<TecNetStandin::Message>& messages, const QString& user = kUser, const QString& pass = kPass)
    {
        // Clears the tecnet intake journal, so what earlier tests took does not bear on this one.
        db->exec(forgetIntakeJournalSql(QStringLiteral("tecnet")));
        standin = std::make_unique<TecNetStandin>(user, pass);
        for (const auto& m : messages)
            standin->addMessage(m);
        standin->start();
        // sqlLiteral keeps hostile user names and passwords literal in the update.
        db->exec(QStringLiteral("update firma_servicii_web set protocol_transmisie = 'http', adresa_ip = %1, "
                                "user_name = %2, user_pass = %3 where firma = 'TECNET'")
                     .arg(sqlLiteral(standin->address()), sqlLiteral(user), sqlLiteral(pass)));
        // Both windows are shown again, not only the one under test, so each reads the new
        // address.
        for (FormWindow* w : {static_cast<FormWindow*>(rest), static_cast<FormWindow*>(legacy)}) {
            w->hide();
            w->show();
        }
        QCOMPARE(errors, QStringList());
    }

    QList<Sent> serveOrders(int count)
    {
        QList<Sent> sent;
        QList<TecNetStandin::Message> messages;
        for (int i = 0; i < count; ++i) {
            // The id reads counter+1 before nextNumber increments it, so a pair shares its number:
            // with counter 4, MSG-5 carries FLT-5.
            sent.push_back({QStringLiteral("MSG-%1").arg(counter + 1), nextNumber()});
            messages.push_back(order(sent.last()));
        }
        serve(messages);
        return sent;
    }

    static TecNetStandin::Message order(const Sent& s, const QString& buyer = QStringLiteral("CLI001"))
    {
        // One line of two ART-100 for buyer CLI001 unless another is given, with the Lines76
        // payload style.
        return {s.id, "ORDERS", tecNetOrderXml(s.number, buyer, {{"ART-100", "2"}}), TecNetStandin::PayloadStyle::Lines76,
                false};
    }

    void click(QPushButton* b)
    {
        errors.clear();
        QTest::mouseClick(b, Qt::LeftButton);
        // Fails after 300000 ms if background work started by the click has not ended.
        QVERIFY2(BackgroundAction::waitForAll(300000), "the window's work did not end");
    }

    QStringList column(const Window& w, int c) const
    {
        QStringList out;
        // Reads what the grid shows through its model: column 0 holds ids, column 1 the outcome
        // texts.
        const QAbstractItemModel* m = w.grid->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->data(m->index(r, c)).toString();
        return out;
    }

    int ordersNumbered(const QString& number) const
    {
        // 0 means the order was never taken, 1 taken once; sqlLiteral makes hostile numbers match
        // exactly.
        return db->value("select count(*) from comanda_client where nr_comanda_client = " + sqlLiteral(number)).toInt();
    }

    QString takenText(const QString& number) const
    {
        // Rebuilds the text a window writes for a taken order from the first matching row: the
        // date in the locale's short format and the document number.
        const auto rows =
            db->exec("select data_doc::text, nr_doc from comanda_client where nr_comanda_client = " + sqlLiteral(number) +
                     " order by id limit 1");
        // A text no row shows, so a comparison fails with a readable value.
        if (rows.empty())
            return QStringLiteral("no order numbered ") + number;
        return "Comanda preluata in QEL, data = " +
               QLocale().toString(QDate::fromString(rows[0][0], Qt::ISODate), QLocale::ShortFormat) + ", nr = " + rows[0][1];
    }

    // Every acknowledged message has its order in the database, and every message has its
    // order in the database or is still waiting at the service.
    void checkNothingLost(const QList<Sent>& sent) const
    {
        const QStringList acknowledged = standin->acknowledgedIds();
        const QStringList waiting = standin->remainingIds();
        for (const Sent& s : sent) {
            const int recorded = ordersNumbered(s.number);
            // The first check catches an acknowledgement that came before the order was stored;
            // the second, a message gone from the server while absent from the database.
            QVERIFY2(!acknowledged.contains(s.id) || recorded >= 1, qPrintable("acknowledged without its order: " + s.id));
            QVERIFY2(recorded >= 1 || waiting.contains(s.id), qPrintable("lost from both sides: " + s.id));
        }
    }

    static bool matches(const QString& actual, const QString& expected)
    {
        // A trailing "*" asks for a prefix plus at least one more character: "abc*" matches "abcd"
        // but not "abc", and "*" alone matches any non-empty text.
        return expected.endsWith(u'*') ? actual.startsWith(expected.chopped(1)) && actual.size() > expected.size()
                                       : actual == expected;
    }

private slots:
    void initTestCase()
    {
        // Error boxes are recorded instead of shown, into both lists.
        ErrorBox::setRecorder([this](const QString& t) {
            errors << t;
            allErrors << t;
        });
        rest = new TZorim_TecNet_PreluareComenzi_REST;
        legacy = new TZorel_TecNet_PreluareComenzi;
    }

    void init() { errors.clear(); }

    void cleanupTestCase()
    {
        // Windows go before the server, since they may still refer to it.
        delete rest;
        delete legacy;
        standin.reset();
        // the intake never tells the operator the service's password
        for (const QString& text : allErrors)
            QVERIFY2(!text.contains(kPass), qPrintable(text));
    }

    void bombGeneratorInflatesToZeros()
    {
        // gzipOfZeros(3) compresses to under 16 KiB yet inflates to 3 MiB of zeros, so
        // gzipOfZeros(10 * 1024) below inflates to 10 GiB.
        const QByteArray bomb = gzipOfZeros(3);
        QVERIFY(bomb.size() < 16 * 1024);
        QCOMPARE(inflateBody(bomb, "gzip"), QByteArray(3 * 1024 * 1024, '\0'));
    }

    // The second of three messages meets the fault, one request after another and with 4
    // requests in flight (the REST window; the legacy one sends one at a time).
    void faultInTheMiddleOfAnIntake_data()
    {
        QTest::addColumn<bool>("isLegacy");
        QTest::addColumn<int>("inFlight");
        QTest::addColumn<int>("kind");
        QTest::addColumn<Fault>("fault");
        // Row letters give the expected outcome of the three messages in order.
        QTest::addColumn<QString>("rows");   // per row: A taken and acknowledged, T taken only, E error text,
                                             // - no outcome and no order
        QTest::addColumn<QString>("message"); // the error box's text (REST) or the failed row's text (legacy); * = prefix

        Fault bomb = Fault::withBody(gzipOfZeros(10 * 1024));
        bomb.contentEncoding = "gzip";
        const QString dropped = QStringLiteral("Error receiving data: (*");
        const QString cut = QStringLiteral("Error reading data: (18) transfer closed with *");
        // Each REST case runs with 1 and with 4 requests in flight; the name gains ", 4 in flight"
        // for the second.
        for (int k : {1, 4}) {
            const QByteArray at = k == 1 ? QByteArray() : QByteArray(", 4 in flight");
            // The REST window stops at the failed fetch: the first message is done, the second and
            // third untouched.
            QTest::newRow("REST, fetch dropped" + at) << false << k << int(Request::Fetch) << Fault::dropped() << "A--"
                                                      << dropped;
            QTest::newRow("REST, fetch cut off" + at) << false << k << int(Request::Fetch) << Fault::cutOff(60) << "A--"
                                                      << cut;
            QTest::newRow("REST, fetch is a gzip bomb" + at)
                << false << k << int(Request::Fetch) << bomb << "A--" << kInflateCap + u'.';
            QTest::newRow("REST, fetch not XML" + at)
                << false << k << int(Request::Fetch) << Fault::nonXml() << "A--" << "*";
            // The second order is stored but not acknowledged, and the run stops before the third.
            QTest::newRow("REST, acknowledge dropped" + at)
                << false << k << int(Request::Acknowledge) << Fault::dropped() << "AT-" << dropped;
            QTest::newRow("REST, acknowledge refused" + at)
                << false << k << int(Request::Acknowledge) << Fault::withStatus(500) << "AT-"
                << "Err: Apel EDI Tecnet(2), StatusCode=500.";
            // A one-second delay stays within the limits: all three go through with no box.
            QTest::newRow("REST, fetch stalls" + at)
                << false << k << int(Request::Fetch) << Fault::delayed(1000) << "AAA" << "";
            QTest::newRow("REST, acknowledge stalls" + at)
                << false << k << int(Request::Acknowledge) << Fault::delayed(1000) << "AAA" << "";
        }

        // The legacy window writes the error into the row and goes on with the third message,
        // showing no box.
        QTest::newRow("legacy, fetch dropped") << true << 1 << int(Request::Fetch) << Fault::dropped() << "AEA"
                                               << dropped;
        QTest::newRow("legacy, fetch cut off") << true << 1 << int(Request::Fetch) << Fault::cutOff(60) << "AEA" << cut;
        QTest::newRow("legacy, fetch is a gzip bomb")
            << true << 1 << int(Request::Fetch) << bomb << "AEA" << kInflateCap;
        // After the taken text, the row carries the acknowledgement's error, matched by prefix.
        QTest::newRow("legacy, acknowledge dropped")
            << true << 1 << int(Request::Acknowledge) << Fault::dropped() << "ATA" << ", errApelMarcheazaSters*";
        QTest::newRow("legacy, fetch stalls") << true << 1 << int(Request::Fetch) << Fault::delayed(1000) << "AAA" << "";
    }
    void faultInTheMiddleOfAnIntake()
    {
        QFETCH(bool, isLegacy);
        QFETCH(int, inFlight);
        QFETCH(int, kind);
        QFETCH(Fault, fault);
        QFETCH(QString, rows);
        QFETCH(QString, message);
        const Window w = window(isLegacy);
        const QList<Sent> sent = serveOrders(3);
        click(w.list);
        // The list must show all three before the fault is set.
        QCOMPARE(w.table->recordCount(), 3);
        // Lives until the function returns, so it spans both runs.
        const ParallelRequests parallel(inFlight);
        // Only the second message's request of this kind fails.
        standin->failRequestFor(Request(kind), sent[1].id, fault);

        click(w.intake);
        const QStringList texts = column(w, 1);
        const bool stopped = rows.contains(u'-');
        // The legacy window never shows a box; the REST one shows one unless no error is expected.
        if (isLegacy || message.isEmpty()) {
            QCOMPARE(errors, QStringList());
        } else {
            QCOMPARE(errors.size(), 1);
            QVERIFY2(matches(errors[0], message), qPrintable(errors[0]));
        }
        // A stopped run leaves "Wait..." in the status line.
        QCOMPARE(w.status->text(), stopped ? QStringLiteral("Wait...") : QStringLiteral("Comenzile au fost preluate"));
        const QStringList acknowledged = standin->acknowledgedIds();
        const QStringList waiting = standin->remainingIds();
        for (int i = 0; i < 3; ++i) {
            const Sent& s = sent[i];
            const QString what = QStringLiteral("row %1: %2").arg(i).arg(texts[i]);
            switch (rows[i].toLatin1()) {
            case 'A':
                QCOMPARE(texts[i], takenText(s.number) + " (mesaj sters)");
                QVERIFY2(acknowledged.contains(s.id), qPrintable(what));
                QCOMPARE(ordersNumbered(s.number), 1);
                break;
            case 'T':
                QVERIFY2(texts[i].startsWith(takenText(s.number)) && !texts[i].endsWith(" (mesaj sters)"), qPrintable(what));
                if (isLegacy)
                    QVERIFY2(matches(texts[i].mid(takenText(s.number).size()), message), qPrintable(what));
                QVERIFY2(waiting.contains(s.id), qPrintable(what));
                QCOMPARE(ordersNumbered(s.number), 1);
                break;
            case 'E':
                QVERIFY2(matches(texts[i], message), qPrintable(what));
                QVERIFY2(waiting.contains(s.id), qPrintable(what));
                QCOMPARE(ordersNumbered(s.number), 0);
                break;
            default:
                QCOMPARE(texts[i], QString());
                QVERIFY2(waiting.contains(s.id), qPrintable(what));
                QCOMPARE(ordersNumbered(s.number), 0);
            }
        }
        // one request per row that reached it: one whose kept-alive connection closed is not sent again
        const qsizetype reached = Request(kind) == Request::Acknowledge ? rows.count(u'A') + rows.count(u'T')
                                  : rows.contains(u'-')                 ? rows.indexOf(u'-') + 1
                                                                        : 3;
        // requests in flight may have fetched the next document before the run stopped
        if (inFlight > 1 && Request(kind) == Request::Fetch && reached < 3)
            QVERIFY(standin->received(Request(kind)).size() >= reached && standin->received(Request(kind)).size() <= 3);
        else
            QCOMPARE(standin->received(Request(kind)).size(), reached);
        // the run stopped on the row that met the fault
        if (!isLegacy && rows.contains(u'-'))
            QCOMPARE(w.table->recNo(), 1);
        checkNothingLost(sent);
        if (QTest::currentTestFailed())
            return;

        // the next run takes what is still waiting; an order taken but not acknowledged comes
        // back and is only acknowledged: the journal knows it was taken
        standin->clearFaults();
        click(w.list);
        click(w.intake);
        QCOMPARE(errors, QStringList());
        QCOMPARE(standin->remainingIds(), QStringList());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(ordersNumbered(sent[i].number), 1);
        const QStringList again = column(w, 1);
        // Acknowledged rows are left out of the new list, so row counts positions in the new grid;
        // a T row must say it was taken before and is now acknowledged.
        for (int i = 0, row = 0; i < 3; ++i) {
            if (rows[i] == u'A')
                continue;
            if (rows[i] == u'T')
                QCOMPARE(again[row], takenText(sent[i].number).replace(QStringLiteral("Comanda preluata in QEL"),
                                                                        QStringLiteral("Comanda preluata anterior in QEL")) +
                                         " (mesaj sters)");
            ++row;
        }
    }

    void gzipBombAsTheList_data()
    {
        QTest::addColumn<bool>("isLegacy");
        QTest::addColumn<QString>("message");
        // The REST box adds a full stop to the cap's text.
        QTest::newRow("REST") << false << kInflateCap + u'.';
        // the legacy window's own box adds no full stop
        QTest::newRow("legacy") << true
                                << "Eroare la apel EDI TecNet(HttpMsgListOfMessagesToDownload) =eroare incarcare raspuns "
                                   "XML de la server TECNET=" +
                                       kInflateCap;
    }
    void gzipBombAsTheList()
    {
        QFETCH(bool, isLegacy);
        QFETCH(QString, message);
        const Window w = window(isLegacy);
        const QList<Sent> sent = serveOrders(2);
        click(w.list);
        // Kept to prove a failed list leaves the status line as it was.
        const QString label = w.status->text();
        Fault bomb = Fault::withBody(gzipOfZeros(10 * 1024));
        bomb.contentEncoding = "gzip";
        // Only list requests fail; fetches are never reached.
        standin->failRequest(Request::List, bomb);
        // Created just before the click, so the measured growth covers only this list.
        const PeakGrowth peak;
        click(w.list);
        checkReplyMemory(peak, QStringLiteral("gzip bomb of 10 GiB"));
        QCOMPARE(errors, QStringList{message});
        // The grid keeps the ids from the earlier successful list.
        QCOMPARE(column(w, 0), (QStringList{sent[0].id, sent[1].id}));
        QCOMPARE(w.status->text(), label);
        QCOMPARE(standin->received(Request::Fetch).size(), 0);
    }

    // A service that answers with more than the transport holds: without the cap on a body the
    // REST window, which waits without a time limit, would take it in until memory ran out.
    void replyAboveTheBodyLimit_data()
    {
        QTest::addColumn<bool>("isLegacy");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("REST") << false << QString();
        QTest::newRow("legacy") << true << "Eroare la apel EDI TecNet(HttpMsgListOfMessagesToDownload) =";
    }
    void replyAboveTheBodyLimit()
    {
        QFETCH(bool, isLegacy);
        QFETCH(QString, prefix);
        const Window w = window(isLegacy);
        const QList<Sent> sent = serveOrders(2);
        click(w.list);
        const QString label = w.status->text();

        // One line repeated to at least 1 MiB; 300 repeats send about 300 MiB, above the 256 MiB
        // body limit in the expected text.
        QByteArray chunk;
        while (chunk.size() < 1024 * 1024)
            chunk += "  <Message id=\"DESADV-0000000\" messageType=\"DESADV\"/>\n";
        // Every request gets the same endless reply; the server lives until the function returns.
        HttpStandin endless([&chunk](const RecordedRequest&) {
            StandinReply r = StandinReply::text(chunk, "application/xml");
            r.bodyRepeats = 300;
            return r;
        });
        // Only the address changes: protocol and credentials stay as serve wrote them.
        db->exec(QStringLiteral("update firma_servicii_web set adresa_ip = %1 where firma = 'TECNET'")
                     .arg(sqlLiteral(QStringLiteral("127.0.0.1:%1").arg(endless.port()))));
        // Shown again so this window reads the new address.
        w.form->hide();
        w.form->show();

        const PeakGrowth peak;
        click(w.list);
        checkReplyMemory(peak, QStringLiteral("reply of 300 MiB"));
        QCOMPARE(errors.size(), 1);
        const QString limit = QStringLiteral("Error reading data: (23) The reply body exceeds %1 bytes").arg(256 * 1024 * 1024);
        // The legacy window prefixes its own text, the REST one adds a full stop.
        QCOMPARE(errors[0], isLegacy ? prefix + limit : limit + u'.');
        QCOMPARE(column(w, 0), (QStringList{sent[0].id, sent[1].id}));
        QCOMPARE(w.status->text(), label);
    }

    // A list reply of about 50 MB: two orders among a million messages of another type.
    void fiftyMegabyteList_data()
    {
        QTest::addColumn<bool>("isLegacy");
        QTest::addColumn<QString>("label");
        QTest::newRow("REST") << false << "au fos preluate Comenzi in numar de 2";
        QTest::newRow("legacy") << true << "Lista de mesaje a fost preluata. nr.=2";
    }
    void fiftyMegabyteList()
    {
        QFETCH(bool, isLegacy);
        QFETCH(QString, label);
        const Window w = window(isLegacy);
        const QList<Sent> sent = serveOrders(2);
        // The two orders enclose the filler, so the parser must walk through about 50 MiB to reach
        // the second.
        QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MessageList>\n  <Message id=\"" + sent[0].id.toUtf8() +
                          "\" messageType=\"ORDERS\"/>\n";
        const QByteArray other = "  <Message id=\"DESADV-0000000\" messageType=\"DESADV\"/>\n";
        // Reserved beyond 50 MiB so appending does not reallocate while the body grows.
        body.reserve(52 * 1024 * 1024);
        while (body.size() < 50 * 1024 * 1024)
            body += other;
        body += "  <Message id=\"" + sent[1].id.toUtf8() + "\" messageType=\"ORDERS\"/>\n</MessageList>\n";
        // A fault here replaces the list reply with this body rather than making it fail.
        standin->failRequest(Request::List, Fault::withBody(body));

        const PeakGrowth peak;
        click(w.list);
        checkReplyMemory(peak, QStringLiteral("list of %1 MiB").arg(body.size() >> 20));
        QCOMPARE(errors, QStringList());
        QCOMPARE(column(w, 0), (QStringList{sent[0].id, sent[1].id}));
        QCOMPARE(w.status->text(), label);
        // Frees the 50 MiB before the intake runs.
        body.clear();

        click(w.intake);
        QCOMPARE(errors, QStringList());
        QCOMPARE(standin->acknowledgedIds(), (QStringList{sent[0].id, sent[1].id}));
        checkNothingLost(sent);
    }

    // A fetch reply of about 50 MB: an order of 37 MB, Base64 in lines of 76. (The sample
    // procedure takes seconds over it, so only the REST window meets it.)
    void fiftyMegabyteOrder()
    {
        const Window w = window(false);
        // ids take counter before nextNumber raises it: with counter 7, big is BIG-7 with FLT-8,
        // small is SMALL-8 with FLT-9.
        const Sent big{QStringLiteral("BIG-%1").arg(counter), nextNumber()};
        const Sent small{QStringLiteral("SMALL-%1").arg(counter), nextNumber()};
        QString note;
        note.reserve(38 * 1024 * 1024);
        // The text is ASCII, so its length in characters equals its length in bytes.
        while (note.size() < 37 * 1024 * 1024)
            note += QStringLiteral("Livrare la rampa 3, intre orele 8 si 16; ");
        // The note goes in front of the Lines element by replacing its indented opening tag.
        const QString xml = tecNetOrderXml(big.number, "CLI002", {{"ART-200", "4"}})
                                .replace(QStringLiteral("  <Lines>"), "  <Note>" + note + "</Note>\n  <Lines>");
        note.clear();
        // The small order checks that the intake carries on after the big one.
        serve({{big.id, "ORDERS", xml, TecNetStandin::PayloadStyle::Lines76, false}, order(small)});
        click(w.list);

        const PeakGrowth peak;
        click(w.intake);
        checkReplyMemory(peak, QStringLiteral("order of %1 MiB").arg(xml.size() >> 20));
        QCOMPARE(errors, QStringList());
        QCOMPARE(column(w, 1), (QStringList{takenText(big.number) + " (mesaj sters)", takenText(small.number) + " (mesaj sters)"}));
        QCOMPARE(standin->acknowledgedIds(), (QStringList{big.id, small.id}));
        // the whole document reached the database, byte for byte
        const QStringList stored = db->exec("select length(document), md5(document) from comanda_client "
                                            "where nr_comanda_client = " +
                                            sqlLiteral(big.number))
                                       .at(0);
        // Length and MD5 of the stored document must equal those of the XML's UTF-8 bytes.
        QCOMPARE(stored,
                 (QStringList{QString::number(xml.size()),
                              QString::fromLatin1(QCryptographicHash::hash(xml.toUtf8(), QCryptographicHash::Md5).toHex())}));
    }

    void hundredThousandMessages_data()
    {
        QTest::addColumn<bool>("isLegacy");
        QTest::addColumn<QString>("label");
        QTest::newRow("REST") << false << "au fos preluate Comenzi in numar de 100000";
        QTest::newRow("legacy") << true << "Lista de mesaje a fost preluata. nr.=100000";
    }
    void hundredThousandMessages()
    {
        QFETCH(bool, isLegacy);
        QFETCH(QString, label);
        const Window w = window(isLegacy);
        QList<TecNetStandin::Message> messages;
        messages.reserve(100000);
        for (int i = 0; i < 100000; ++i)
            messages.push_back({QStringLiteral("ORD-%1").arg(i, 6, 10, QLatin1Char('0')), "ORDERS", QString(),
                                TecNetStandin::PayloadStyle::Lines76, false});
        serve(messages);
        click(w.list);
        QCOMPARE(errors, QStringList());
        QCOMPARE(w.status->text(), label);
        // Both the table and the grid's model must hold every message.
        QCOMPARE(w.table->recordCount(), 100000);
        const QAbstractItemModel* m = w.grid->model();
        QCOMPARE(m->rowCount(), 100000);
        QCOMPARE(m->data(m->index(0, 0)).toString(), QStringLiteral("ORD-000000"));
        QCOMPARE(m->data(m->index(99999, 0)).toString(), QStringLiteral("ORD-099999"));
    }

    // Identifiers, order numbers and credentials holding quotes, backslashes, "%", SQL and
    // XML metacharacters go back to the service and into the database as they are.
    void hostileTextsTravelExactly()
    {
        // Hostile credentials go through the configuration row and every request alongside the
        // hostile ids.
        const QString user = QStringLiteral("tn-user'; drop table doc; --");
        const QString pass = QStringLiteral("p\\a\"s's%41&x=y<z>;--/*");
        QList<Sent> sent;
        QList<TecNetStandin::Message> messages;
        for (const QString& text : hostileTexts()) {
            sent.push_back({text, text + QStringLiteral(" #%1").arg(++counter)});
            messages.push_back(order(sent.last()));
        }
        // Its buyer is unknown, so the window refuses it, leaving it waiting and unacknowledged.
        const Sent refused{QStringLiteral("refused ' \\ %"), nextNumber()};
        const QString hostileBuyer = QStringLiteral("CLI001' or '1'='1");
        messages.push_back(order(refused, hostileBuyer));
        serve(messages, user, pass);
        // Compared at the end: no text sent along may change the doc table.
        const int docRows = db->value("select count(*) from doc").toInt();

        click(rest->Button1);
        QCOMPARE(errors, QStringList());
        QStringList ids;
        for (const Sent& s : sent)
            ids << s.id;
        QCOMPARE(column(window(false), 0), ids + QStringList{refused.id});

        click(rest->Button2);
        QCOMPARE(errors, QStringList());
        // The server found every request well-formed.
        QCOMPARE(standin->protocolErrors(), QStringList());
        QCOMPARE(standin->acknowledgedIds(), ids);
        QCOMPARE(standin->remainingIds(), QStringList{refused.id});
        QCOMPARE(column(window(false), 1).last(), "Partener necunoscut: " + hostileBuyer);
        QStringList fetched;
        for (const TecNetStandin::Received& r : standin->received(Request::Fetch))
            fetched << r.value("idMessage");
        QCOMPARE(fetched, ids + QStringList{refused.id});
        for (int i = 0; i < sent.size(); ++i) {
            QCOMPARE(ordersNumbered(sent[i].number), 1);
            // The stored document must equal the exact XML the message carried.
            QCOMPARE(db->value("select document = " + sqlLiteral(order(sent[i]).orderXml) +
                               " from comanda_client where nr_comanda_client = " + sqlLiteral(sent[i].number)),
                     QStringLiteral("t"));
        }
        QCOMPARE(db->value("select count(*) from doc").toInt(), docRows);
    }

    // The legacy window writes values into its bodies as they are: an identifier holding "&"
    // or "%" reaches the service as something else, which refuses it. Nothing that it did not
    // take is acknowledged, and nothing is lost.
    void hostileIdentifiersInTheLegacyWindow()
    {
        QList<Sent> sent;
        QList<TecNetStandin::Message> messages;
        for (const QString& text : hostileTexts()) {
            sent.push_back({text, text + QStringLiteral(" #%1").arg(++counter)});
            messages.push_back(order(sent.last()));
        }
        serve(messages);
        const Window w = window(true);
        click(w.list);
        click(w.intake);
        QCOMPARE(errors, QStringList());
        QCOMPARE(w.status->text(), QStringLiteral("Comenzile au fost preluate"));

        QStringList intact;
        const QStringList texts = column(w, 1);
        for (int i = 0; i < sent.size(); ++i) {
            // Ids holding "&" or "%" reach the server changed, so it answers Bad Request or Not
            // Found and no order is stored.
            if (sent[i].id.contains(u'&') || sent[i].id.contains(u'%')) {
                QVERIFY2(texts[i] == u"Bad Request" || texts[i] == u"Not Found", qPrintable(texts[i]));
                QCOMPARE(ordersNumbered(sent[i].number), 0);
            } else {
                intact << sent[i].id;
                QCOMPARE(texts[i], takenText(sent[i].number) + " (mesaj sters)");
            }
        }
        // Only unchanged ids are acknowledged, in list order.
        QCOMPARE(standin->acknowledgedIds(), intact);
        checkNothingLost(sent);
    }
};

int main(int argc, char** argv)
{
    // Creates the application and this test's database and runs the tests against it.
    return runIntakeFaultTests<TestFaultsTecNet>(argc, argv, QStringLiteral("tecnet"), db);
}
#include "test_faults_tecnet.moc"
