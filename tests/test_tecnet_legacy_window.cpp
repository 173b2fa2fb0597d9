#include "BackgroundAction.h"
#include "ErrorBox.h"
#include "GridBinding.h"
#include "HttpStandin.h"
#include "MemTable.h"
#include "TecNetStandin.h"
#include "TestEnv.h"
#include "TextCodec.h"
#include "u_Zorel_TecNet_PreluareComenzi.h"
#include "u_dmCon.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <openssl/tls1.h>

using namespace zorel;
using namespace zorel::test;
using Request = TecNetStandin::Request;
using Fault = TecNetStandin::Fault;

namespace {

// Service credentials. The user has a space and the password a non-ASCII letter, so the request
// bodies show exactly how values are sent.
const QString kUser = QStringLiteral("legacy user");
const QString kPass = QStringLiteral("parolă 7");

// Runs one statement on the company database and returns its first cell, or an empty string when
// there is no row or no column.
QString sql(const QString& text)
{
    const auto rows = PgCluster::get().exec(PgCluster::get().companyDb, text);
    return rows.empty() || rows[0].isEmpty() ? QString() : rows[0][0];
}

// Makes an SQL string literal by doubling quote marks and wrapping the result: O'Neil becomes
// 'O''Neil'.
QString quoted(const QString& s)
{
    return u'\'' + QString(s).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// Rewrites the TECNET service row, including its protocol, which the window uses for its requests;
// callers then show the window again.
void pointConfigAt(const QString& protocol, const QString& address, const QString& user, const QString& pass)
{
    sql(QStringLiteral("update firma_servicii_web set protocol_transmisie = %1, adresa_ip = %2, user_name = %3, "
                       "user_pass = %4 where firma = 'TECNET'")
            .arg(quoted(protocol), quoted(address), quoted(user), quoted(pass)));
}

// Numbers stay unique across calls and runs through the process id and a counter: the third call
// in process 4321 with tag row gives LEG-row-4321-3.
QString orderNumber(const QString& tag)
{
    static int n = 0;
    return QStringLiteral("LEG-%1-%2-%3").arg(tag).arg(QCoreApplication::applicationPid()).arg(++n);
}

// One ORDERS message with a single line, ART-200 quantity 1. The buyer code names the partner, and
// tests pass CLI999 for one that is unknown.
TecNetStandin::Message order(const QString& id, const QString& number, const QString& buyer = "CLI002")
{
    return {id, "ORDERS", tecNetOrderXml(number, buyer, {{"ART-200", "1"}})};
}

// The start of every box a failed list request raises; each case appends its own cause.
const QString kListBox = QStringLiteral("Eroare la apel EDI TecNet(HttpMsgListOfMessagesToDownload) =");

} // namespace

// One window serves every test except the layout and early-intake ones, so its grid keeps whatever
// the last list loaded.
class TestTecNetLegacyWindow : public QObject {
    Q_OBJECT

    TZorel_TecNet_PreluareComenzi* w = nullptr;
    std::unique_ptr<TecNetStandin> standin;
    QStringList errors;

    // A hide and a show put the window through showing again after its configuration changed.
    void reshow()
    {
        w->hide();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }

    void serve(const QList<TecNetStandin::Message>& messages, const QString& password = kPass)
    {
        // Clears the tecnet intake journal so orders taken in earlier tests leave no trace.
        PgCluster::get().exec(PgCluster::get().companyDb, forgetIntakeJournalSql(QStringLiteral("tecnet")));
        standin = std::make_unique<TecNetStandin>(kUser, kPass);
        for (const auto& m : messages)
            standin->addMessage(m);
        standin->start();
        pointConfigAt("http", standin->address(), kUser, password);
        reshow();
        QCOMPARE(errors, QStringList());
    }

    QStringList column(int c) const
    {
        QStringList out;
        // Reads the grid through its binding model, one cell per row, as text.
        const QAbstractItemModel* m = w->LinkGridToDataSourceBindSourceDB1->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->data(m->index(r, c)).toString();
        return out;
    }

    // A click, and the work it started off the window's thread run to its end.
    void click(QPushButton* b)
    {
        QTest::mouseClick(b, Qt::LeftButton);
        // Fails the test if the background work is still running after 300 s.
        QVERIFY2(BackgroundAction::waitForAll(300000), "the window's work did not end");
    }

    // Builds the row text expected for a taken order from the single comanda_client row with that
    // number: its date in the locale's short format and its document number. Any other row count
    // gives a text that cannot match, so the comparison fails and shows the count.
    QString takenText(const QString& number) const
    {
        const auto rows = PgCluster::get().exec(
            PgCluster::get().companyDb,
            QStringLiteral("select data_doc::text, nr_doc from comanda_client where nr_comanda_client = %1").arg(quoted(number)));
        if (rows.size() != 1)
            return QStringLiteral("%1 orders numbered %2").arg(rows.size()).arg(number);
        return "Comanda preluata in QEL, data = " +
               QLocale().toString(QDate::fromString(rows[0][0], Qt::ISODate), QLocale::ShortFormat) + ", nr = " + rows[0][1];
    }

private slots:
    void initTestCase()
    {
        ErrorBox::setRecorder([this](const QString& t) { errors << t; });
        // The shared window lives for the whole run and is deleted in cleanupTestCase.
        w = new TZorel_TecNet_PreluareComenzi;
    }
    void init() { errors.clear(); }
    void cleanupTestCase()
    {
        delete w;
        standin.reset();
        pointConfigAt("http", "127.0.0.1:1", "demo", "demo-tecnet-pass");
    }

    void layout()
    {
        // A fresh window, so its designed size, texts, fonts and geometry are checked untouched,
        // as is the first focus going to Button1.
        TZorel_TecNet_PreluareComenzi fresh;
        QCOMPARE(fresh.windowTitle(), QStringLiteral("Zorel_TecNet_PreluareComenziNou"));
        QCOMPARE(fresh.size(), QSize(934, 480));
        QCOMPARE(fresh.Label1->text(), QStringLiteral("Preluare comenzi Clienti prin EDI TecNet"));
        QCOMPARE(fresh.Label1->font().pointSize(), 17);
        QCOMPARE(fresh.Button1->text(), QStringLiteral("Get Lista Mesaje"));
        QCOMPARE(fresh.Button1->geometry(), QRect(8, 32, 161, 44));
        QCOMPARE(fresh.Button2->text(), QStringLiteral("Preia comenzi"));
        QCOMPARE(fresh.Button2->geometry(), QRect(176, 32, 161, 44));
        QVERIFY(!fresh.findChild<QPushButton*>("Button3"));
        QCOMPARE(fresh.StringGrid1->columnWidth(0), 150);
        QCOMPARE(fresh.StringGrid1->columnWidth(1), 700);
        fresh.show();
        fresh.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&fresh));
        QCOMPARE(QApplication::focusWidget(), fresh.Button1);
    }

    void intakeBeforeAnyListShowsTheTableError()
    {
        serve({order("P-1", orderNumber("early"))});
        TZorel_TecNet_PreluareComenzi fresh;
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        // This window has listed nothing, so dsComenzi is closed. Preia comenzi raises the
        // dataset's own message, leaves the status at Wait... and sends no request.
        click(fresh.Button2);
        QCOMPARE(errors, QStringList{"dsComenzi: Cannot perform this operation on a closed dataset."});
        QCOMPARE(fresh.LabelStatus->text(), QStringLiteral("Wait..."));
        QCOMPARE(standin->received().size(), 0);
    }

    void bodiesAreHandBuilt()
    {
        const QString n = orderNumber("wire");
        serve({order("W 1", n)});
        click(w->Button1);
        click(w->Button2);
        QCOMPARE(errors, QStringList());
        QCOMPARE(standin->protocolErrors(), QStringList());
        QCOMPARE(column(1), QStringList{takenText(n) + " (mesaj sters)"});

        const QList<TecNetStandin::Received> got = standin->received();
        QCOMPARE(got.size(), 3);
        // Bodies are form text built by hand, with values inserted as they are and not
        // percent-encoded, so the space and ă appear raw in the UTF-8 bytes. List, fetch and
        // acknowledge come in that order.
        QCOMPARE(got[0].raw.body, QStringLiteral("&username=legacy user&password=parolă 7&http_message_type="
                                                 "HttpMsgListOfMessagesToDownload&retailerId=-666&nonEdiTecnet=true")
                                      .toUtf8());
        QCOMPARE(got[1].raw.body, QStringLiteral("&username=legacy user&password=parolă 7&http_message_type=GeneralHttpMsg"
                                                 "&idMessage=W 1&retailerId=-666&nonEdiTecnet=true&messageType=ORDERS")
                                      .toUtf8());
        QCOMPARE(got[2].raw.body, QStringLiteral("&username=legacy user&password=parolă 7&http_message_type="
                                                 "HttpMsgMessageDownloadedOk&idMessage=W 1&nonEdiTecnet=true&messageType=ORDERS")
                                      .toUtf8());
        // All three requests are POSTs to the same path with the same headers, and Content-Length
        // matches each body.
        for (const auto& r : got) {
            QCOMPARE(r.raw.method, QByteArray("POST"));
            QCOMPARE(r.raw.target, QByteArray("/xml_servlet_download/data"));
            QCOMPARE(r.raw.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
            QCOMPARE(r.raw.header("Accept-Encoding"), QByteArray("UTF-8"));
            QCOMPARE(r.raw.header("Content-Length"), QByteArray::number(r.raw.body.size()));
        }
    }

    // List and fetch replies sent with a content coding are read inflated.
    void compressedRepliesAreRead_data()
    {
        QTest::addColumn<int>("encoding");
        QTest::newRow("gzip") << int(StandinReply::Encoding::Gzip);
        QTest::newRow("deflate") << int(StandinReply::Encoding::Deflate);
    }
    void compressedRepliesAreRead()
    {
        QFETCH(int, encoding);
        const QString n1 = orderNumber("coded"), n2 = orderNumber("coded");
        serve({order("C 1", n1), order("C 2", n2)});
        // List and fetch replies use the row's coding; acknowledgements are still answered
        // plainly.
        const Fault compressed = Fault::compressed(StandinReply::Encoding(encoding));
        standin->failEvery(Request::List, compressed);
        standin->failEvery(Request::Fetch, compressed);

        click(w->Button1);
        click(w->Button2);
        QCOMPARE(errors, QStringList());
        QCOMPARE(column(0), (QStringList{"C 1", "C 2"}));
        QCOMPARE(column(1), (QStringList{takenText(n1) + " (mesaj sters)", takenText(n2) + " (mesaj sters)"}));
        QCOMPARE(standin->acknowledgedIds(), (QStringList{"C 1", "C 2"}));
    }

    void valuesHoldingAmpersandChangeTheFields()
    {
        // the stored password "tn&retailerId=1" is sent unencoded and read by the service as two fields
        serve({order("V-1", orderNumber("amp"))}, QStringLiteral("tn&retailerId=1"));
        click(w->Button1);
        const auto got = standin->received(Request::List);
        QCOMPARE(got.size(), 1);
        // The service reads the password only up to the ampersand, so the login is refused and the
        // list box reports Unauthorized.
        QCOMPARE(got[0].value("password"), QStringLiteral("tn"));
        QCOMPARE(errors, QStringList{kListBox + "err = Apel EDI Tecnet, StatusText=Unauthorized"});
    }

    void rowsCarryTheirOwnOutcome()
    {
        const QString na = orderNumber("row"), ne = orderNumber("row"), nf = orderNumber("row");
        serve({order("A", na), order("B", orderNumber("row")), order("C", orderNumber("row")),
               order("D", orderNumber("row"), "CLI999"), order("E", ne), order("G", orderNumber("row")), order("F", nf)});
        click(w->Button1);
        QCOMPARE(w->LabelStatus->text(), QStringLiteral("Lista de mesaje a fost preluata. nr.=7"));
        // Fault positions count requests of one kind. Fetches run A to G, so the 2nd is B, the 3rd
        // is C and the 6th is G. Acknowledgements follow only taken orders: A, E and F, since D's
        // partner is unknown, so the 2nd is E.
        standin->failRequest(Request::Fetch, Fault::withStatus(404), 2);
        standin->failRequest(Request::Fetch, Fault::nonXml(), 3);
        standin->failRequest(Request::Acknowledge, Fault::withStatus(500), 2);
        standin->failRequest(Request::Fetch, Fault::brokenPayload(), 6);
        click(w->Button2);

        // No box is raised: each failure is written into its own row and the run continues.
        QCOMPARE(errors, QStringList());
        QCOMPARE(w->LabelStatus->text(), QStringLiteral("Comenzile au fost preluate"));
        const QStringList texts = column(1);
        QCOMPARE(texts[0], takenText(na) + " (mesaj sters)");
        QCOMPARE(texts[1], QStringLiteral("Not Found"));
        QCOMPARE(texts[2], QStringLiteral("Text is not allowed outside the document element at line 1: "
                                          "Service temporarily unavailable, please "));
        QCOMPARE(texts[3], QStringLiteral("Partener necunoscut: CLI999"));
        // the acknowledge reply's status is not examined
        QCOMPARE(texts[4], takenText(ne) + " (mesaj sters)");
        QCOMPARE(texts[5], kNoMappingMessage);
        QCOMPARE(texts[6], takenText(nf) + " (mesaj sters)");
        QCOMPARE(standin->acknowledgedIds(), (QStringList{"A", "F"}));
        QCOMPARE(standin->received(Request::Acknowledge).size(), 3);
        QCOMPARE(standin->remainingIds(), (QStringList{"B", "C", "D", "E", "G"}));
    }

    void acknowledgeTransportFailureIsWrittenIntoTheRow()
    {
        const QString n = orderNumber("ackdrop");
        serve({order("T-1", n)});
        click(w->Button1);
        // A dropped acknowledgement connection is a transport error. Its text is appended to the
        // taken text after the errApelMarcheazaSters tag, and the message stays on the server.
        standin->failEvery(Request::Acknowledge, Fault::dropped());
        click(w->Button2);
        QCOMPARE(errors, QStringList());
        const QString text = column(1).value(0);
        const QString prefix = takenText(n) + ", errApelMarcheazaSters";
        QVERIFY2(text.startsWith(prefix) && text.size() > prefix.size(), qPrintable(text));
        QCOMPARE(standin->remainingIds(), QStringList{"T-1"});
        QCOMPARE(w->LabelStatus->text(), QStringLiteral("Comenzile au fost preluate"));
    }

    void listFailureShowsItsBox_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("message");
        // Each row is a fault for the second list request, together with the exact box it must
        // raise.
        QTest::newRow("404") << Fault::withStatus(404) << kListBox + "err = Apel EDI Tecnet, StatusText=Not Found";
        QTest::newRow("503 with its own phrase")
            << Fault::withStatus(503, "Busy Now") << kListBox + "err = Apel EDI Tecnet, StatusText=Busy Now";
        QTest::newRow("not XML") << Fault::nonXml()
                                 << kListBox + "eroare incarcare raspuns XML de la server TECNET=Text is not allowed outside "
                                               "the document element at line 1: Service temporarily unavailable, please ";
        // The body is not valid UTF-8, and the box then carries kNoMappingMessage.
        QTest::newRow("not UTF-8") << Fault::withBody("<L><M id=\"\xE9\" messageType=\"ORDERS\"/></L>")
                                   << kListBox + "eroare incarcare raspuns XML de la server TECNET=" + kNoMappingMessage;
        QTest::newRow("order message without id")
            << Fault::withBody("<L>\n<M messageType=\"ORDERS\"/></L>")
            << kListBox + "Mesajul ORDERS de la linia 2 din lista TecNet nu are atributul id";
    }
    void listFailureShowsItsBox()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, message);
        serve({order("L-1", orderNumber("list")), order("L-2", orderNumber("list"))});
        click(w->Button1);
        // The first list loads two messages; a third is added, and then the failed second list
        // must leave the grid and status with the first two.
        standin->addMessage(order("L-3", orderNumber("list")));
        standin->failRequest(Request::List, fault);
        click(w->Button1);
        QCOMPARE(errors, QStringList{message});
        QCOMPARE(column(0), (QStringList{"L-1", "L-2"}));
        QCOMPARE(w->LabelStatus->text(), QStringLiteral("Lista de mesaje a fost preluata. nr.=2"));
    }

    void listTransportFailureShowsItsBox()
    {
        serve({order("X-1", orderNumber("drop"))});
        standin->failEvery(Request::List, Fault::dropped());
        click(w->Button1);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith(kListBox) && errors[0].size() > kListBox.size(), qPrintable(errors[0]));
        // The status reports however many records dsComenzi holds, including rows left from
        // earlier tests.
        QCOMPARE(w->LabelStatus->text(), "Lista de mesaje a fost preluata. nr.=" + QString::number(w->dsComenzi->recordCount()));
    }

    void serverChallengeIsAnsweredWithTheServiceCredentials()
    {
        // Replies with a basic challenge until a request carries Authorization. The window must
        // answer with the TECNET row's user and password.
        HttpStandin server([](const RecordedRequest& r) {
            if (!r.hasHeader("Authorization"))
                return StandinReply::basicChallenge("tecnet");
            return StandinReply::text("<L><M id=\"auth-1\" messageType=\"ORDERS\"/></L>", "text/xml");
        });
        pointConfigAt("http", QStringLiteral("127.0.0.1:%1").arg(server.port()), kUser, kPass);
        reshow();
        click(w->Button1);
        QCOMPARE(errors, QStringList());
        QCOMPARE(column(0), QStringList{"auth-1"});
        QCOMPARE(server.lastRequest().basicCredentials(), qMakePair(kUser, kPass));
    }

    void onlyTls12IsOffered()
    {
        HttpStandin server([](const RecordedRequest&) { return StandinReply::text("<L/>", "application/xml"); },
                           HttpStandin::Mode::Tls);
        pointConfigAt("https", QStringLiteral("127.0.0.1:%1").arg(server.port()), kUser, kPass);
        reshow();
        click(w->Button1);
        QCOMPARE(errors, QStringList());
        QCOMPARE(server.lastRequest().tlsVersion, QByteArray("TLSv1.2"));
        QCOMPARE(w->LabelStatus->text(), QStringLiteral("Lista de mesaje a fost preluata. nr.=0"));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestEnv env;
    // The CA bundle and dmCon, pointed at the company database as operator OP2, are in place
    // before the test object is built.
    env.writeSettings({{"network/ca_bundle", HttpStandin::caFile()}});
    dmCon = new TdmCon;
    PgCluster::get().pointAtCompany(dmCon->conQel);
    dmCon->glUser = QStringLiteral("OP2");
    TestTecNetLegacyWindow t;
    const int rc = QTest::qExec(&t, argc, argv);
    // dmCon is deleted only after qExec returns, by which time cleanupTestCase has deleted the
    // shared window.
    delete dmCon;
    return rc;
}
#include "test_tecnet_legacy_window.moc"
