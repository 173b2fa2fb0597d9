/*
 * Tests the REST order intake window end to end against a TecNetStandin HTTP server and the
 * PostgreSQL company database. A test serves messages, points the TECNET row of firma_servicii_web
 * at that server and shows the window again so that it reloads the configuration. It then clicks
 * buttons, waits for the window's background work, and checks the grid columns, the status label,
 * the error boxes recorded, the requests the server received and acknowledged, and the
 * comanda_client rows. One window w is shared by all tests, errors is cleared before each test,
 * and standin is replaced by every serve.
 */
#include "BackgroundAction.h"
#include "Error.h"
#include "ErrorBox.h"
#include "GridBinding.h"
#include "MemTable.h"
#include "TecNetStandin.h"
#include "TestEnv.h"
#include "TextCodec.h"
#include "u_Zorim_TecNet_PreluareComenzi_REST.h"
#include "u_dmCon.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using namespace zorel;
using namespace zorel::test;
using Request = TecNetStandin::Request;
using Fault = TecNetStandin::Fault;

namespace {

// The password holds a space, '&', '=' and a non-ASCII letter, so the expected request bodies show
// how each of them is percent-encoded.
const QString kUser = QStringLiteral("tn-user");
const QString kPass = QStringLiteral("tn-pass & = ă");

// Returns the first column of the first row, or an empty string when there is no row or the row is
// empty. It is also used for statements that return nothing.
QString sql(const QString& text)
{
    const auto rows = PgCluster::get().exec(PgCluster::get().companyDb, text);
    return rows.empty() || rows[0].isEmpty() ? QString() : rows[0][0];
}

// Builds an SQL string literal, doubling every single quote. s is copied first because
// QString::replace works in place.
QString quoted(const QString& s)
{
    return u'\'' + QString(s).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// Only the TECNET row changes. The window picks up the change the next time it is shown.
void pointConfigAt(const QString& address)
{
    sql(QStringLiteral("update firma_servicii_web set protocol_transmisie = 'http', adresa_ip = %1, user_name = %2, "
                       "user_pass = %3 where firma = 'TECNET'")
            .arg(quoted(address), quoted(kUser), quoted(kPass)));
}

// A run-unique order number, so that tests never read each other's orders.
QString orderNumber(const QString& tag)
{
    // The counter plus the process id keep numbers apart across tests and across runs. For
    // example, the third call in process 4321 with tag "full" gives "REST-full-4321-3".
    static int n = 0;
    return QStringLiteral("REST-%1-%2-%3").arg(tag).arg(QCoreApplication::applicationPid()).arg(++n);
}

// An ORDERS message with one line, ART-100 with quantity 2. style and bom choose how the server
// sends the payload.
TecNetStandin::Message order(const QString& id, const QString& number, const QString& buyer = "CLI001",
                             TecNetStandin::PayloadStyle style = TecNetStandin::PayloadStyle::Lines76, bool bom = false)
{
    return {id, "ORDERS", tecNetOrderXml(number, buyer, {{"ART-100", "2"}}), style, bom};
}

} // namespace

// Fixture state kept across test functions: the window, the current server and the error-box texts
// recorded since the last init.
class TestTecNetRestWindow : public QObject {
    Q_OBJECT

    TZorim_TecNet_PreluareComenzi_REST* w = nullptr;
    // Assigning a new server in serve destroys the previous one.
    std::unique_ptr<TecNetStandin> standin;
    QStringList errors;

    // A fresh stand-in holding these messages, the configuration row pointed at it and the
    // window shown again, so that it reloads the configuration.
    void serve(const QList<TecNetStandin::Message>& messages)
    {
        // The intake journal for "tecnet" is cleared before each new server is set up.
        sql(forgetIntakeJournalSql(QStringLiteral("tecnet")));
        standin = std::make_unique<TecNetStandin>(kUser, kPass);
        for (const auto& m : messages)
            standin->addMessage(m);
        standin->start();
        pointConfigAt(standin->address());
        // Hiding and then showing the window makes it read the configuration row again.
        w->hide();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // A failed QCOMPARE here returns only from serve. The test is still marked failed, but its
        // body goes on running.
        QCOMPARE(errors, QStringList());
    }

    // Reads column c of the grid's bound model as display strings, one per row.
    QStringList column(int c) const
    {
        QStringList out;
        const QAbstractItemModel* m = w->LinkGridToDataSourceBindSourceDB1->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->data(m->index(r, c)).toString();
        return out;
    }

    // A click, and the work it started off the window's thread run to its end.
    void click(QPushButton* b)
    {
        // The click starts work off the window's thread. waitForAll allows it up to 300000 ms, so
        // a hang fails the test instead of blocking it.
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY2(BackgroundAction::waitForAll(300000), "the window's work did not end");
    }

    // The outcome of a taken order: the date and number that the database recorded for it.
    QString takenText(const QString& number) const
    {
        // Builds the outcome text the window should show from what the database recorded. When the
        // number does not match exactly one row, it returns the row count instead, so a failed
        // comparison shows how many rows there were.
        const auto rows = PgCluster::get().exec(
            PgCluster::get().companyDb,
            QStringLiteral("select data_doc::text, nr_doc from comanda_client where nr_comanda_client = %1").arg(quoted(number)));
        if (rows.size() != 1)
            return QStringLiteral("%1 orders numbered %2").arg(rows.size()).arg(number);
        return "Comanda preluata in QEL, data = " +
               QLocale().toString(QDate::fromString(rows[0][0], Qt::ISODate), QLocale::ShortFormat) + ", nr = " + rows[0][1];
    }

private slots:
    // The recorder is installed before the window is built, so that error boxes raised while
    // building or showing it land in errors.
    void initTestCase()
    {
        ErrorBox::setRecorder([this](const QString& t) { errors << t; });
        w = new TZorim_TecNet_PreluareComenzi_REST;
    }
    void init() { errors.clear(); }
    // The window is deleted before the server. The TECNET row is then pointed back at an address
    // on port 1 with the demo credentials.
    void cleanupTestCase()
    {
        delete w;
        standin.reset();
        sql("update firma_servicii_web set protocol_transmisie = 'http', adresa_ip = '127.0.0.1:1', user_name = 'demo', "
            "user_pass = 'demo-tecnet-pass' where firma = 'TECNET'");
    }

    // A fresh window that is never shown. The three buttons sit 168 pixels apart, at x = 8, 176
    // and 344.
    void layout()
    {
        TZorim_TecNet_PreluareComenzi_REST fresh;
        QCOMPARE(fresh.windowTitle(), QStringLiteral("Zorim_TecNet_PreluareComenzi_REST"));
        QCOMPARE(fresh.size(), QSize(934, 480));
        QCOMPARE(fresh.Label1->text(), QStringLiteral("Preluare comenzi clienti TecNet(REST)"));
        const QList<QPair<QPushButton*, QString>> buttons{
            {fresh.Button1, "Get Lista Mesaje"}, {fresh.Button2, "Preia comenzi"}, {fresh.Button3, "Sterge Mesaj"}};
        for (int i = 0; i < buttons.size(); ++i) {
            QCOMPARE(buttons[i].first->text(), buttons[i].second);
            QCOMPARE(buttons[i].first->geometry(), QRect(8 + 168 * i, 32, 161, 44));
        }
        QCOMPARE(fresh.LabelStatus->text(), QString());
        // The dataset stays closed until the first list fills it.
        QVERIFY(!fresh.dsComenzi->isOpen());
        QCOMPARE(fresh.StringGrid1->columnWidth(0), 150);
        QCOMPARE(fresh.StringGrid1->columnWidth(1), 700);
        QCOMPARE(fresh.StringGrid1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("id_comanda"));
        QCOMPARE(fresh.StringGrid1->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("mesaj_preluare"));
        QCOMPARE(fresh.StringGrid1->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(fresh.StringGrid1->alternatingRowColors());
        QVERIFY(fresh.StringGrid1->horizontalHeader()->sectionsMovable());
    }

    // Before any list, Sterge Mesaj does nothing at all. Preia comenzi sets "Wait..." and then
    // fails on the closed dataset. Neither button sends a request to the server.
    void buttonsBeforeAnyListTouchNothing()
    {
        serve({order("M1", orderNumber("early"))});
        TZorim_TecNet_PreluareComenzi_REST fresh;
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        click(fresh.Button3);
        QCOMPARE(errors, QStringList());
        QCOMPARE(fresh.LabelStatus->text(), QString());

        click(fresh.Button2);
        QCOMPARE(errors, QStringList{"dsComenzi: Cannot perform this operation on a closed dataset."});
        QCOMPARE(fresh.LabelStatus->text(), QStringLiteral("Wait..."));
        QCOMPARE(standin->received().size(), 0);
    }

    // Three ORDERS messages and one DESADV message. The list shows only the three orders, in
    // order. Intake writes each row's outcome followed by " (mesaj sters)" once the message is
    // acknowledged, and the DESADV message stays at the server.
    void fullIntake()
    {
        const QString n1 = orderNumber("full"), n2 = orderNumber("full"), n3 = orderNumber("full");
        // The second order comes on one line with a byte order mark and has two lines, one of them
        // with a non-ASCII article code.
        auto bom = order("TN-2", n2, "CLI002", TecNetStandin::PayloadStyle::OneLine, true);
        bom.orderXml = tecNetOrderXml(n2, "CLI002", {{QStringLiteral("ART-ȘAL"), "2.5"}, {"ART-300", "5"}});
        serve({order("TN-1", n1, "CLI001", TecNetStandin::PayloadStyle::Lines76), bom,
               {"TN-DESADV", "DESADV", "<DespatchAdvice/>"}, order("TN-3", n3, "CLI003", TecNetStandin::PayloadStyle::Text)});

        click(w->Button1);
        QCOMPARE(errors, QStringList());
        QCOMPARE(w->LabelStatus->text(), QStringLiteral("au fos preluate Comenzi in numar de 3"));
        QCOMPARE(column(0), (QStringList{"TN-1", "TN-2", "TN-3"}));
        QCOMPARE(column(1), (QStringList{"", "", ""}));

        click(w->Button2);
        QCOMPARE(errors, QStringList());
        QCOMPARE(w->LabelStatus->text(), QStringLiteral("Comenzile au fost preluate"));
        QCOMPARE(column(1), (QStringList{takenText(n1) + " (mesaj sters)", takenText(n2) + " (mesaj sters)",
                                         takenText(n3) + " (mesaj sters)"}));
        QCOMPARE(standin->acknowledgedIds(), (QStringList{"TN-1", "TN-2", "TN-3"}));
        QCOMPARE(standin->remainingIds(), QStringList{"TN-DESADV"});
        QCOMPARE(standin->protocolErrors(), QStringList());

        // the order document reaches the database exactly as sent, byte order mark included
        QCOMPARE(sql(QStringLiteral("select encode(convert_to(document, 'UTF8'), 'hex') from comanda_client "
                                    "where nr_comanda_client = %1")
                         .arg(quoted(n2))),
                 QString::fromLatin1(("\xEF\xBB\xBF" + bom.orderXml.toUtf8()).toHex()));
        // The order lines are stored in insertion order, and the quantity keeps its decimal text
        // "2.5".
        QCOMPARE(sql(QStringLiteral("select string_agg(articol || '=' || cantitate, ',' order by l.id) from comanda_client c "
                                    "join comanda_client_linie l on l.comanda_id = c.id where nr_comanda_client = %1")
                         .arg(quoted(n2))),
                 QStringLiteral("ART-ȘAL=2.5,ART-300=5"));
        // The issuer is the user that main sets on dmCon.
        QCOMPARE(sql(QStringLiteral("select emitent from comanda_client where nr_comanda_client = %1").arg(quoted(n1))),
                 dmCon->glUser);

        // one list, then fetch and acknowledge per order, all over one connection
        const QList<TecNetStandin::Received> got = standin->received();
        // Seven requests: one list, then a fetch and an acknowledge for each of the three orders,
        // so got[1] is the first fetch and got[2] its acknowledge.
        QCOMPARE(got.size(), 7);
        // Unlike legacyBody, this body is form-encoded with no leading '&'. A space becomes %20,
        // '&' becomes %26, '=' becomes %3D, and the non-ASCII letter becomes its percent-escaped
        // UTF-8 bytes.
        QCOMPARE(got[1].raw.body, QByteArray("username=tn-user&password=tn-pass%20%26%20%3D%20%C4%83&http_message_type="
                                             "GeneralHttpMsg&idMessage=TN-1&retailerId=-666&nonEdiTecnet=true&messageType=ORDERS"));
        QCOMPARE(got[2].raw.body, QByteArray("username=tn-user&password=tn-pass%20%26%20%3D%20%C4%83&http_message_type="
                                             "HttpMsgMessageDownloadedOk&idMessage=TN-1&nonEdiTecnet=true&messageType=ORDERS"));
        // Every request must arrive on the first request's connection.
        for (const auto& r : got)
            QCOMPARE(r.raw.connection, got[0].raw.connection);
    }

    // List and fetch replies sent with a content coding are read inflated.
    void compressedRepliesAreRead_data()
    {
        // The encoding goes into the row as an int and is cast back to StandinReply::Encoding in
        // the test.
        QTest::addColumn<int>("encoding");
        QTest::newRow("gzip") << int(StandinReply::Encoding::Gzip);
        QTest::newRow("deflate") << int(StandinReply::Encoding::Deflate);
    }
    void compressedRepliesAreRead()
    {
        QFETCH(int, encoding);
        const QString n1 = orderNumber("coded"), n2 = orderNumber("coded");
        serve({order("TN-C1", n1), order("TN-C2", n2, "CLI002", TecNetStandin::PayloadStyle::Cdata, true)});
        // Every list and fetch reply is sent compressed with the chosen coding. Acknowledge
        // replies are left as they are.
        const Fault compressed = Fault::compressed(StandinReply::Encoding(encoding));
        standin->failEvery(Request::List, compressed);
        standin->failEvery(Request::Fetch, compressed);

        click(w->Button1);
        click(w->Button2);
        QCOMPARE(errors, QStringList());
        QCOMPARE(column(0), (QStringList{"TN-C1", "TN-C2"}));
        QCOMPARE(column(1), (QStringList{takenText(n1) + " (mesaj sters)", takenText(n2) + " (mesaj sters)"}));
        QCOMPARE(standin->acknowledgedIds(), (QStringList{"TN-C1", "TN-C2"}));
    }

    // The probe starts, records its port and is destroyed at the end of the block. A new server is
    // then started on that same port, so the test covers start(port).
    void sampleMessagesOnAGivenPort()
    {
        int port = 0;
        {
            TecNetStandin probe(kUser, kPass);
            probe.start();
            port = probe.port();
        }
        standin = std::make_unique<TecNetStandin>(kUser, kPass);
        for (const auto& m : tecNetSampleMessages())
            standin->addMessage(m);
        standin->start(port);
        QCOMPARE(standin->port(), port);
        pointConfigAt(standin->address());
        w->hide();
        w->show();
        click(w->Button1);
        click(w->Button2);
        QCOMPARE(errors, QStringList());
        QCOMPARE(column(0), (QStringList{"TN-ORD-0001", "TN-ORD-0002", "TN-ORD-0003", "TN-ORD-0004"}));
        const QStringList texts = column(1);
        // Rows 0, 1 and 3 are taken. Row 2 gets the unknown-partner text, so its message stays at
        // the server next to the DESADV message.
        for (int i : {0, 1, 3})
            QVERIFY2(texts[i].startsWith("Comanda preluata in QEL, data = ") && texts[i].endsWith(" (mesaj sters)"),
                     qPrintable(texts[i]));
        QCOMPARE(texts[2], QStringLiteral("Partener necunoscut: CLI999"));
        QCOMPARE(standin->remainingIds(), (QStringList{"TN-DESADV-0001", "TN-ORD-0003"}));
    }

    // A failure inside the intake of one order only sets that row's text: an unknown partner, or
    // an order document that cannot be read. Such messages are not acknowledged, later rows go on,
    // and no error box appears.
    void procedureFailureIsConfinedToItsRow()
    {
        const QString n1 = orderNumber("row"), n3 = orderNumber("row");
        // The OrderNumber element is never closed, so this order document cannot be read.
        TecNetStandin::Message unreadable{"B-2", "ORDERS", "<Order><OrderNumber>x</Order>"};
        serve({order("A-1", n1), order("B-1", orderNumber("row"), "CLI999"), unreadable, order("C-1", n3)});
        click(w->Button1);
        click(w->Button2);
        QCOMPARE(errors, QStringList());
        const QStringList texts = column(1);
        QCOMPARE(texts[0], takenText(n1) + " (mesaj sters)");
        QCOMPARE(texts[1], QStringLiteral("Partener necunoscut: CLI999"));
        QVERIFY2(texts[2].startsWith("Comanda TecNet ilizibila: "), qPrintable(texts[2]));
        QCOMPARE(texts[3], takenText(n3) + " (mesaj sters)");
        QCOMPARE(standin->acknowledgedIds(), (QStringList{"A-1", "C-1"}));
        QCOMPARE(standin->remainingIds(), (QStringList{"B-1", "B-2"}));
        QCOMPARE(w->LabelStatus->text(), QStringLiteral("Comenzile au fost preluate"));
    }

    // Swaps the database function for one that returns a null date and a null number, and puts the
    // original back before any assertion. A failed QCOMPARE returns from the test, so restoring
    // later could leave the swap in place.
    void resultWithoutDateOrNumberIsStillTaken()
    {
        sql("alter function o_preluare_xml_cmd_c_edi_tecnet(text, text) rename to o_preluare_tecnet_saved");
        sql("create function o_preluare_xml_cmd_c_edi_tecnet(pemitent text, pcmdc text, out pdatadoc date, "
            "out ptipdoc text, out pnrdoc text) language sql as $$ select null::date, 'CMD_C'::text, null::text $$");
        serve({order("N-1", orderNumber("nonr"))});
        click(w->Button1);
        click(w->Button2);
        sql("drop function o_preluare_xml_cmd_c_edi_tecnet(text, text)");
        sql("alter function o_preluare_tecnet_saved(text, text) rename to o_preluare_xml_cmd_c_edi_tecnet");
        QCOMPARE(errors, QStringList());
        QCOMPARE(column(1), QStringList{"Comanda preluata in QEL, data = , nr =  (mesaj sters)"});
        QCOMPARE(standin->acknowledgedIds(), QStringList{"N-1"});
    }

    // The number in parentheses is 1 for fetch and 2 for acknowledge. Any status other than the
    // success code fails the call, 204 included. Messages taken from an Error get a final '.'
    // added, and the non-XML body is shown cut to its first 40 characters.
    void providerFailuresStopTheRun_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("fetch 404") << int(Request::Fetch) << Fault::withStatus(404)
                                   << "Err: Apel EDI Tecnet(1), StatusCode=404.";
        QTest::newRow("fetch 500") << int(Request::Fetch) << Fault::withStatus(500)
                                   << "Err: Apel EDI Tecnet(1), StatusCode=500.";
        QTest::newRow("fetch 204") << int(Request::Fetch) << Fault::withStatus(204)
                                   << "Err: Apel EDI Tecnet(1), StatusCode=204.";
        QTest::newRow("fetch not XML")
            << int(Request::Fetch) << Fault::nonXml()
            << "Text is not allowed outside the document element at line 1: Service temporarily unavailable, please ";
        QTest::newRow("fetch payload not UTF-8") << int(Request::Fetch) << Fault::brokenPayload() << kNoMappingMessage + ".";
        QTest::newRow("fetch without payload")
            << int(Request::Fetch) << Fault::withBody("<Message id=\"x\"><Content/></Message>")
            << "The message payload is empty.";
        QTest::newRow("acknowledge 404") << int(Request::Acknowledge) << Fault::withStatus(404)
                                         << "Err: Apel EDI Tecnet(2), StatusCode=404.";
    }
    void providerFailuresStopTheRun()
    {
        QFETCH(int, kind);
        QFETCH(Fault, fault);
        QFETCH(QString, message);
        const QString n1 = orderNumber("stop"), n2 = orderNumber("stop");
        serve({order("S-1", n1), order("S-2", n2), order("S-3", orderNumber("stop"))});
        click(w->Button1);
        // As the assertions show, only the second request of the chosen kind fails. The first
        // order therefore goes through in full.
        standin->failRequest(Request(kind), fault, 2);
        click(w->Button2);

        // Exactly one error box appears and the run stops: the label stays "Wait...", the third
        // row stays empty and no third fetch is sent.
        QCOMPARE(errors, QStringList{message});
        QCOMPARE(w->LabelStatus->text(), QStringLiteral("Wait..."));
        const QStringList texts = column(1);
        QCOMPARE(texts[0], takenText(n1) + " (mesaj sters)");
        // When acknowledge fails, the order is already in the database. Its row shows the outcome
        // without the " (mesaj sters)" suffix.
        if (Request(kind) == Request::Acknowledge) {
            // the order was taken, but its message stays at the service
            QCOMPARE(texts[1], takenText(n2));
            QCOMPARE(standin->remainingIds(), (QStringList{"S-2", "S-3"}));
        } else {
            QCOMPARE(texts[1], QString());
            QCOMPARE(takenText(n2), QStringLiteral("0 orders numbered ") + n2);
        }
        QCOMPARE(texts[2], QString());
        QCOMPARE(standin->received(Request::Fetch).size(), 2);
        QCOMPARE(standin->acknowledgedIds(), QStringList{"S-1"});
    }

    // A dropped connection gives one error box that is not in the "Err: Apel" status form, leaves
    // both rows empty and stops the run.
    void droppedConnectionStopsTheRun()
    {
        serve({order("D-1", orderNumber("drop")), order("D-2", orderNumber("drop"))});
        click(w->Button1);
        // every fetch: the transport may try a dropped request once more on a fresh connection
        standin->failEvery(Request::Fetch, Fault::dropped());
        click(w->Button2);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(!errors[0].startsWith("Err: Apel") && !errors[0].isEmpty(), qPrintable(errors[0]));
        QCOMPARE(column(1), (QStringList{"", ""}));
        QCOMPARE(w->LabelStatus->text(), QStringLiteral("Wait..."));
    }

    void failedListKeepsTableAndLabel_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("message");
        // List failures use the message with no number in parentheses. Parse errors get a fixed
        // prefix and a final '.'.
        QTest::newRow("404") << Fault::withStatus(404) << "Err: Apel EDI Tecnet, StatusCode=404.";
        QTest::newRow("503") << Fault::withStatus(503) << "Err: Apel EDI Tecnet, StatusCode=503.";
        QTest::newRow("not XML")
            << Fault::nonXml()
            << "eroare incarcare raspuns XML de la server TECNET=Text is not allowed outside the document element at "
               "line 1: Service temporarily unavailable, please ";
        QTest::newRow("unclosed element")
            << Fault::withBody("<MessageList>\n  <Message id=\"1\" messageType=\"ORDERS\">\n</MessageList>")
            << "eroare incarcare raspuns XML de la server TECNET=Start-end tags mismatch at line 3: </MessageList>.";
        QTest::newRow("order message without id")
            << Fault::withBody("<MessageList>\n  <Message id=\"1\" messageType=\"ORDERS\"/>\n  <Message messageType=\"ORDERS\"/>\n"
                               "</MessageList>")
            << "Mesajul ORDERS de la linia 3 din lista TecNet nu are atributul id.";
    }
    // The first list succeeds. The second one, made to fail, must leave both the rows and the
    // label of the first.
    void failedListKeepsTableAndLabel()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, message);
        serve({order("K-1", orderNumber("keep")), order("K-2", orderNumber("keep"))});
        click(w->Button1);
        const QString label = w->LabelStatus->text();
        standin->failRequest(Request::List, fault);
        click(w->Button1);
        QCOMPARE(errors, QStringList{message});
        QCOMPARE(column(0), (QStringList{"K-1", "K-2"}));
        QCOMPARE(w->LabelStatus->text(), label);
    }

    // The list reply body is replaced by these raw bytes once. Identifiers with spaces and
    // duplicates are listed as sent, and a UTF-8 body with a byte order mark is read correctly.
    void listReading_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("no order message")
            << QByteArray("<MessageList><Message id=\"1\" messageType=\"orders\"/><Message id=\"2\" messageType=\"INVOIC\"/>"
                          "<Message id=\"3\"/></MessageList>")
            << QStringList{};
        QTest::newRow("indented, duplicates, spaces")
            << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<MessageList>\r\n"
                          "    <Message id=\" X 1 \" messageType=\"ORDERS\"/>\r\n"
                          "    <Message id=\"X2\" messageType=\"ORDERS\"/>\r\n"
                          "    <Message id=\" X 1 \" messageType=\"ORDERS\"/>\r\n</MessageList>\r\n")
            << QStringList{" X 1 ", "X2", " X 1 "};
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF<L><M id=\"ă\" messageType=\"ORDERS\"/></L>")
                                         << QStringList{"ă"};
    }
    void listReading()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, ids);
        serve({order("Q-1", orderNumber("list"))});
        click(w->Button1);
        QCOMPARE(column(0), QStringList{"Q-1"});
        standin->failRequest(Request::List, Fault::withBody(body));
        click(w->Button1);
        QCOMPARE(errors, QStringList());
        QCOMPARE(column(0), ids);
        // The label gives the number of rows listed, 0 included.
        QCOMPARE(w->LabelStatus->text(), "au fos preluate Comenzi in numar de " + QString::number(ids.size()));
    }

    // With an empty list, intake sends nothing beyond the list request and still reaches the final
    // label.
    void emptyTableIntakeSendsNothing()
    {
        serve({});
        click(w->Button1);
        QCOMPARE(w->LabelStatus->text(), QStringLiteral("au fos preluate Comenzi in numar de 0"));
        click(w->Button2);
        QCOMPARE(errors, QStringList());
        QCOMPARE(w->LabelStatus->text(), QStringLiteral("Comenzile au fost preluate"));
        QCOMPARE(standin->received().size(), 1);
    }

    // The grid keeps only the first 100 characters of an identifier. The cut identifier is what
    // gets fetched, so the server answers 404 for it. The spaced identifier comes before it and
    // has already been taken and acknowledged unchanged by then.
    void identifiersTravelAsStored()
    {
        const QString longId = QString(100, u'L') + QString(50, u'T');
        const QString spaced = QStringLiteral("  id cu spatii ");
        const QString n = orderNumber("spaced");
        serve({order(spaced, n), order(longId, orderNumber("long"))});
        click(w->Button1);
        QCOMPARE(column(0), (QStringList{spaced, longId.left(100)}));
        click(w->Button2);
        // the spaced identifier goes back unchanged; the long one is sent cut, which the service does not know
        QCOMPARE(standin->acknowledgedIds(), QStringList{spaced});
        QCOMPARE(column(1)[0], takenText(n) + " (mesaj sters)");
        QCOMPARE(standin->received(Request::Fetch).last().value("idMessage"), longId.left(100));
        QCOMPARE(errors, QStringList{"Err: Apel EDI Tecnet(1), StatusCode=404."});
    }

    // Clicking the centre of row 1's first cell moves the dataset to record 1. Sterge Mesaj then
    // acknowledges that row's identifier alone and leaves the outcome column as it was.
    void stergeMesajAcknowledgesTheSelectedRow()
    {
        serve({order("Z-1", orderNumber("del")), order("Z-2", orderNumber("del")), order("Z-3", orderNumber("del"))});
        click(w->Button1);
        const QRect cell = w->StringGrid1->visualRect(w->StringGrid1->model()->index(1, 0));
        QTest::mouseClick(w->StringGrid1->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(w->dsComenzi->recNo(), 1);
        click(w->Button3);
        QCOMPARE(errors, QStringList());
        QCOMPARE(w->LabelStatus->text(), QStringLiteral("Comanda Z-2, a fost marcata ca preluata."));
        QCOMPARE(standin->acknowledgedIds(), QStringList{"Z-2"});
        QCOMPARE(column(1), (QStringList{"", "", ""}));
        QCOMPARE(standin->received(Request::Acknowledge).last().raw.body,
                 QByteArray("username=tn-user&password=tn-pass%20%26%20%3D%20%C4%83&http_message_type="
                            "HttpMsgMessageDownloadedOk&idMessage=Z-2&nonEdiTecnet=true&messageType=ORDERS"));

        // a second acknowledge is the service's to judge: it no longer holds the message
        click(w->Button3);
        // The server answers the repeated acknowledge with 404. The label keeps the text of the
        // first acknowledge.
        QCOMPARE(errors, QStringList{"Err: Apel EDI Tecnet, StatusCode=404."});
        QCOMPARE(w->LabelStatus->text(), QStringLiteral("Comanda Z-2, a fost marcata ca preluata."));
    }

    // For a row with an empty identifier, Sterge Mesaj sends no request, raises no error box and
    // leaves the label as it was.
    void stergeMesajOnAnEmptyIdentifierDoesNothing()
    {
        serve({order("E-1", orderNumber("empty"))});
        click(w->Button1);
        standin->failRequest(Request::List, Fault::withBody("<L><M id=\"\" messageType=\"ORDERS\"/></L>"));
        click(w->Button1);
        QCOMPARE(column(0), QStringList{""});
        const QString label = w->LabelStatus->text();
        click(w->Button3);
        QCOMPARE(errors, QStringList());
        QCOMPARE(standin->received(Request::Acknowledge).size(), 0);
        QCOMPARE(w->LabelStatus->text(), label);
    }

    // Both zero TECNET rows, made by renaming the firm, and two rows, made by inserting a second
    // client, count as no configuration.
    void configurationMustBeOneRow_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("undo");
        QTest::newRow("none") << "update firma_servicii_web set firma = 'TECNET-off' where firma = 'TECNET'"
                              << "update firma_servicii_web set firma = 'TECNET' where firma = 'TECNET-off'";
        QTest::newRow("two") << "insert into firma_servicii_web (firma, client_id, user_name, adresa_ip, protocol_transmisie) "
                                "values ('TECNET', 'C2', 'x', '127.0.0.1:2', 'http')"
                             << "delete from firma_servicii_web where firma = 'TECNET' and client_id = 'C2'";
    }
    void configurationMustBeOneRow()
    {
        QFETCH(QString, change);
        QFETCH(QString, undo);
        serve({order("F-1", orderNumber("cfg"))});
        // The change takes effect when the window is shown again. The undo runs right after, so
        // that later tests see a single row again.
        sql(change);
        w->hide();
        w->show();
        sql(undo);
        QCOMPARE(errors, QStringList{"Serviciul Edi TecNet nu este configurat."});
        // The window stays open, and the next list still reaches the server from the previous
        // configuration.
        QVERIFY(w->isVisible());
        // the previous configuration stays in force
        click(w->Button1);
        QCOMPARE(column(0), QStringList{"F-1"});
        QCOMPARE(errors.size(), 1);
    }
};

// The QApplication must exist before any widget. TestEnv is set up before dmCon is created, and
// dmCon's connection is pointed at the company database. glUser is the user that fullIntake
// expects to see as the issuer.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestEnv env;
    dmCon = new TdmCon;
    PgCluster::get().pointAtCompany(dmCon->conQel);
    dmCon->glUser = QStringLiteral("OP1");
    TestTecNetRestWindow t;
    const int rc = QTest::qExec(&t, argc, argv);
    delete dmCon;
    return rc;
}
#include "test_tecnet_rest_window.moc"
