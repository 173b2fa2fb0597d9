/*
 * Drives the TZorim_ExpertSupp_PreluareComenzi_REST window end to end, against an
 * ExpertSuppStandin server and the shared company database. initTestCase points the
 * 'ExpertSupp_standard' row of firma_servicii_web at the server over http and routes every
 * ErrorBox text into shown and allShown; cleanupTestCase restores the row and deletes this run's
 * data. The slots run in declared order on one window, and later tests depend on the rows, current
 * record and label that earlier ones leave behind. Each button press goes through click, which
 * waits for the window's background work. Order numbers carry a per-run tag so they stay apart
 * from other runs in the shared database.
 */
#include "BackgroundAction.h"
#include "Error.h"
#include "ErrorBox.h"
#include "ExpertSuppStandin.h"
#include "TestEnv.h"
#include "TextCodec.h"
#include "u_Zorim_ExpertSupp_PreluareComenzi_REST.h"
#include "u_dmCon.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <optional>

using namespace zorel;
using namespace zorel::test;
using Call = ExpertSuppStandin::Call;
using Fault = ExpertSuppStandin::Fault;
using Json = nlohmann::ordered_json;

// Registered as metatypes so they can be QTest data columns.
Q_DECLARE_METATYPE(ExpertSuppStandin::Fault)
Q_DECLARE_METATYPE(std::optional<ExpertSuppStandin::Fault>)
Q_DECLARE_METATYPE(ExpertSuppStandin::Call)

namespace {

// cleanupTestCase checks that no text shown to the operator during the run contains this key.
const QString kKey = QStringLiteral("demo-expertsupp-key");

QString md5Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A null QString becomes SQL null. Any other text is single-quoted with inner quotes doubled, so
// "O'Neil" becomes 'O''Neil' and an empty string becomes ''.
QString sqlLiteral(const QString& text)
{
    return text.isNull() ? QStringLiteral("null") : u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

} // namespace

class TestExpertSuppWindow : public QObject {
    Q_OBJECT

    TZorim_ExpertSupp_PreluareComenzi_REST* w = nullptr;
    std::unique_ptr<ExpertSuppStandin> standin;
    QStringList shown;    // error box texts of the current test
    QStringList allShown; // of the whole run
    QString tag;          // makes this run's order numbers unique in the shared database
    int orderCounter = 0;
    // The address and protocol of the configuration row before the run, restored in
    // cleanupTestCase.
    QString savedAddress;
    QString savedProtocol;

    const PgCluster& pg() const { return PgCluster::get(); }
    // Runs text against the company database and returns its rows as lists of column strings.
    std::vector<QStringList> sql(const QString& text) const { return pg().exec(pg().companyDb, text); }

    // With tag "kx2" this yields "ES-kx2-1", then "ES-kx2-2". The counter is never reset, so
    // numbers never repeat within a run.
    QString nextOrderNumber() { return QStringLiteral("ES-%1-%2").arg(tag).arg(++orderCounter); }

    // ordered_json keeps the key order, so the same number and buyer always dump to the same
    // bytes. Tests rely on this to rebuild a queued body and compute its expected MD5.
    QByteArray order(const QString& number, const QString& buyer = QStringLiteral("CLI001"))
    {
        Json j{{"orderNumber", number.toStdString()},
               {"buyer", buyer.toStdString()},
               {"lines", Json::array({Json{{"item", "ART-1"}, {"quantity", 2}}, Json{{"item", "ART-2"}, {"quantity", 5}}})}};
        return QByteArray::fromStdString(j.dump());
    }

    // Queues a new order and returns its document id (the order number).
    QString queueOrder(const QString& buyer = QStringLiteral("CLI001"), const QByteArray& prefix = {},
                       const QByteArray& contentType = "application/json")
    {
        const QString number = nextOrderNumber();
        standin->addDocument({number, "ORDERS", prefix + order(number, buyer), contentType});
        return number;
    }

    // Counts rows in comanda_client for one order number; 1 means recorded once, 0 means not
    // recorded.
    int ordersRecorded(const QString& number) const
    {
        return sql("select count(*) from comanda_client where nr_comanda_client = " + sqlLiteral(number))
            .at(0)
            .at(0)
            .toInt();
    }

    // Reads the displayed text of every cell of the grid's model, row by row.
    QList<QStringList> gridRows() const
    {
        QList<QStringList> rows;
        const QAbstractItemModel* m = w->StringGrid1->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < m->columnCount(); ++c)
                row << m->index(r, c).data().toString();
            rows << row;
        }
        return rows;
    }

    // Column 2 is qel_msg, the per-document outcome text.
    QStringList outcomes() const
    {
        QStringList texts;
        for (const QStringList& row : gridRows())
            texts << row.at(2);
        return texts;
    }

    void click(QPushButton* button)
    {
        // Cleared first so each test sees only the boxes raised by this click.
        shown.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        // Work started by a button runs in the background; this waits up to 300000 ms for all of
        // it to end before anything is checked.
        QVERIFY2(BackgroundAction::waitForAll(300000), "the window's work did not end");
    }
    void runIntake() { click(w->ButtonPreluareCmdC); }
    void runRemoval() { click(w->ButtonStergeMesaj); }

    // Hiding and showing again repeats the window's showing, which reads the configuration row
    // anew.
    void reshow()
    {
        shown.clear();
        w->hide();
        w->showWindow();
    }

    // Empties the server's queue, faults and recorded requests. It also runs the SQL from
    // forgetIntakeJournalSql for "expertsupplier"; the grid and dsEdiDoc are left as they are.
    void freshQueue()
    {
        standin->clearDocuments();
        standin->clearFaults();
        standin->clearRecords();
        sql(forgetIntakeJournalSql(QStringLiteral("expertsupplier")));
    }

private slots:
    void initTestCase()
    {
        // The recorder is installed before the window is first shown, so boxes raised while
        // showing are caught too.
        ErrorBox::setRecorder([this](const QString& text) {
            shown << text;
            allShown << text;
        });
        // A base-36 millisecond timestamp, so each run gets a distinct tag.
        tag = QString::number(QDateTime::currentMSecsSinceEpoch(), 36);
        standin = std::make_unique<ExpertSuppStandin>(kKey);
        // The server must be started before its address can be written into the configuration row.
        standin->start();

        const auto row = sql("select adresa_ip, protocol_transmisie from firma_servicii_web "
                             "where firma = 'ExpertSupp_standard'");
        // Exactly one 'ExpertSupp_standard' row must exist before it is redirected, so the saved
        // address and protocol are unambiguous.
        QCOMPARE(int(row.size()), 1);
        savedAddress = row[0][0];
        savedProtocol = row[0][1];
        sql("update firma_servicii_web set adresa_ip = " + sqlLiteral(standin->baseAddress()) +
            ", protocol_transmisie = 'http' where firma = 'ExpertSupp_standard'");

        w = new TZorim_ExpertSupp_PreluareComenzi_REST;
        Zorim_ExpertSupp_PreluareComenzi_REST = w;
        w->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(shown, QStringList());
    }

    void cleanupTestCase()
    {
        delete w;
        Zorim_ExpertSupp_PreluareComenzi_REST = nullptr;
        // The configuration row is restored before the rows inserted under client_id 'T-<tag>' and
        // this run's orders are deleted.
        sql("update firma_servicii_web set adresa_ip = " + sqlLiteral(savedAddress) +
            ", protocol_transmisie = " + sqlLiteral(savedProtocol) + " where firma = 'ExpertSupp_standard'");
        sql("delete from firma_servicii_web where firma in ('ExpertSupp_standard', 'ExpertSupp') and client_id = 'T-" +
            tag + "'");
        sql("delete from comanda_client where nr_comanda_client like " + sqlLiteral("ES-" + tag + "-%"));
        ErrorBox::setRecorder({});
        // the service key is never part of what the operator is shown
        for (const QString& text : allShown)
            QVERIFY2(!text.contains(kKey), qPrintable(text));
    }

    // The grid fills the space between the 81-pixel top panel and the 27-pixel status panel: 480 -
    // 81 - 27 = 372 pixels high, starting at y 81.
    void layout()
    {
        QCOMPARE(w->windowTitle(), QStringLiteral("Zorim_ExpertSupp_PreluareComenzi_REST"));
        QCOMPARE(w->size(), QSize(934, 480));
        QCOMPARE(w->Layout1->geometry(), QRect(0, 0, 934, 81));
        QCOMPARE(w->LabelNumeForma->text(), QStringLiteral("Preluare comenzi clienti ExpertSupp(REST)"));
        QCOMPARE(w->LabelNumeForma->geometry(), QRect(8, 8, 385, 23));
        QCOMPARE(w->ButtonPreluareCmdC->text(), QStringLiteral("Preluare Comenzi"));
        QCOMPARE(w->ButtonPreluareCmdC->geometry(), QRect(8, 32, 161, 44));
        QCOMPARE(w->ButtonStergeMesaj->text(), QStringLiteral("Sterge Mesaj"));
        QCOMPARE(w->ButtonStergeMesaj->geometry(), QRect(344, 32, 161, 44));
        QCOMPARE(w->Layout2->geometry(), QRect(0, 480 - 27, 934, 27));
        QCOMPARE(w->LabelStatus->geometry(), QRect(0, 0, 934, 27));
        QCOMPARE(w->StringGrid1->geometry(), QRect(0, 81, 934, 480 - 81 - 27));
        QCOMPARE(w->findChild<QTableView*>("StringGrid1"), w->StringGrid1);

        QTableView* grid = w->StringGrid1;
        const QAbstractItemModel* m = grid->model();
        QCOMPARE(m->columnCount(), 3);
        const QStringList headers = {"document_id", "document_type", "qel_msg"};
        const QList<int> widths = {150, 150, 700};
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(m->headerData(c, Qt::Horizontal).toString(), headers[c]);
            QCOMPARE(grid->columnWidth(c), widths[c]);
        }
        QVERIFY(grid->horizontalHeader()->isVisible());
        QVERIFY(grid->alternatingRowColors());
        QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(grid->horizontalHeader()->sectionsMovable());
        QCOMPARE(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
        // Editing is enabled; outcomeCanBeEditedInPlace depends on it.
        QVERIFY(grid->editTriggers() != QAbstractItemView::NoEditTriggers);
    }

    // Before any intake dsEdiDoc is still closed, so removal only reports that there are no
    // documents and sends no request.
    void removalBeforeAnyRun()
    {
        runRemoval();
        QCOMPARE(shown, QStringList{"Nu exista documente."});
        QVERIFY(!w->dsEdiDoc.isOpen());
        QCOMPARE(standin->requests().size(), 0);
    }

    void configurationMustBeExactlyOneRow()
    {
        // a row of the old name is not the service's row
        sql("insert into firma_servicii_web (firma, client_id, user_name, user_pass, adresa_ip, protocol_transmisie) "
            "values ('ExpertSupp', 'T-" + tag + "', 'x', 'other-key', '127.0.0.1:1/api/v2', 'http')");
        reshow();
        QCOMPARE(shown, QStringList());

        sql("insert into firma_servicii_web (firma, client_id, user_name, user_pass, adresa_ip, protocol_transmisie) "
            "values ('ExpertSupp_standard', 'T-" + tag + "', 'x', 'other-key', '127.0.0.1:1/api/v2', 'http')");
        // Now two 'ExpertSupp_standard' rows exist, so each showing reports the service as not
        // configured. The window stays visible and the connection is left closed.
        reshow();
        QCOMPARE(shown, QStringList{"Serviciul Edi ExpertSupp nu este configurat."});
        QVERIFY(w->isVisible());
        reshow();
        QCOMPARE(shown, QStringList{"Serviciul Edi ExpertSupp nu este configurat."});
        QVERIFY(!dmCon->conQel.isOpen());

        // the address and key of the last successful showing stay in use
        freshQueue();
        // With the broken configuration still in place, intake uses the earlier good
        // configuration; the list request carries kKey, not 'other-key'.
        runIntake();
        QCOMPARE(shown, QStringList{"nu sunt comenzi noi."});
        QCOMPARE(standin->requests(Call::List).size(), 1);
        QCOMPARE(standin->requests(Call::List).at(0).formFields().value("key"), kKey);

        // Deleting the inserted rows restores one configuration row, and showing raises no box
        // again.
        sql("delete from firma_servicii_web where client_id = 'T-" + tag + "'");
        reshow();
        QCOMPARE(shown, QStringList());
    }

    void fullIntake()
    {
        freshQueue();
        // Three orders and one DESADV document. Order b is served as octet-stream with a leading
        // byte order mark.
        const QString a = queueOrder("CLI001");
        const QString b = queueOrder("CLI002", "\xEF\xBB\xBF", "application/octet-stream");
        standin->addDocument({"DESADV-" + tag, "DESADV", "{\"despatch\": 1}", "application/json"});
        const QString c = queueOrder("CLI003");
        // Intake must replace this earlier text with the count of documents handled.
        w->LabelStatus->setText("earlier text");

        runIntake();
        QCOMPARE(shown, QStringList());
        QCOMPARE(gridRows(), QList<QStringList>({{a, "ORDERS", "Preluat si sters"},
                                                 {b, "ORDERS", "Preluat si sters"},
                                                 {c, "ORDERS", "Preluat si sters"}}));
        QCOMPARE(w->LabelStatus->text(), QStringLiteral("Numar de documente prelucrate = 3"));
        // After a full run, the last record is current both in dsEdiDoc and in the grid.
        QCOMPARE(w->dsEdiDoc.recNo(), 2);
        QCOMPARE(w->StringGrid1->currentIndex().row(), 2);

        // every order reached the order book, the byte order mark with it
        for (const QString& number : {a, b, c})
            QCOMPARE(ordersRecorded(number), 1);
        const auto recorded = sql("select partener, sursa, emitent, (select count(*) from comanda_client_linie l "
                                  "where l.comanda_id = c.id), left(document, 1) = U&'\\FEFF' "
                                  "from comanda_client c where nr_comanda_client = " +
                                  sqlLiteral(b));
        // The recorded order of b has buyer CLI002, source EXPERTSUPP, issuer OP1 (the glUser set
        // in main) and 2 lines. Its stored document still starts with U+FEFF; "t" is the
        // database's text for true.
        QCOMPARE(recorded.at(0), QStringList({"CLI002", "EXPERTSUPP", "OP1", "2", "t"}));

        // each confirmation carried the MD5 of the body as downloaded, byte order mark included
        const QList<ExpertSuppStandin::Confirmation> confirmed = standin->confirmations();
        QCOMPARE(confirmed.size(), 3);
        // Bodies are rebuilt through order() with the buyers used when queueing; a and c need no
        // byte order mark.
        const QByteArray bodies[] = {order(a), "\xEF\xBB\xBF" + order(b, "CLI002"), order(c, "CLI003")};
        const QString ids[] = {a, b, c};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(confirmed[i].documentId, ids[i]);
            QCOMPARE(confirmed[i].md5, md5Of(bodies[i]));
            QVERIFY(confirmed[i].accepted);
        }
        // Only ORDERS documents are listed, so the DESADV document stays at the service.
        QCOMPARE(standin->remainingIds(), QStringList{"DESADV-" + tag});
        const QList<RecordedRequest> requests = standin->requests();
        // 7 = one list + three pairs of download and confirmation.
        QCOMPARE(requests.size(), 7);
        QCOMPARE(requests.at(0).body, QByteArray("key=demo-expertsupp-key&documentType=ORDERS"));
        // download and confirm take turns, one document after the other
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(requests.at(1 + 2 * i).target, QByteArray("/api/v2/DownloadDocument"));
            QCOMPARE(requests.at(1 + 2 * i).formFields().value("documentId"), ids[i]);
            QCOMPARE(requests.at(2 + 2 * i).target, QByteArray("/api/v2/ConfirmDocument"));
        }
    }

    // This depends on the rows fullIntake left in the grid; freshQueue empties only the server.
    // Removing row 0 downloads it again, and the service answers 404 because it was confirmed, so
    // the row text stays and no confirmation is sent.
    void removalOfAHandledRowAsksTheServiceAgain()
    {
        freshQueue();
        w->dsEdiDoc.setRecNo(0);
        QCOMPARE(w->StringGrid1->currentIndex().row(), 0);
        runRemoval();
        QCOMPARE(shown, QStringList{"Err: Apel EDI ExpertSupp(2), StatusCode=404."});
        QCOMPARE(outcomes(), QStringList({"Preluat si sters", "Preluat si sters", "Preluat si sters"}));
        QCOMPARE(standin->requests(Call::Confirm).size(), 0);
    }

    void listFailures_data()
    {
        // message is compared after withFullStop, or as a prefix when it ends in '*'.
        // emptiesTheTable marks faults raised after the result table was emptied.
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("emptiesTheTable");

        const QByteArray json = "application/json";
        // Wraps the lambdas so each converts to the std::function that Fault::reshaped takes.
        const auto reshaped = [](std::function<void(Json&)> edit) { return Fault::reshaped(std::move(edit)); };
        QTest::newRow("html with 404") << Fault::withStatus(404, "<html><body>Not here</body></html>", "text/html")
                                       << "Response content is not valid JSON" << false;
        QTest::newRow("text with 200") << Fault::withBody("Service busy", "text/plain")
                                       << "Response content is not valid JSON" << false;
        // Here a 5xx status shows its status line, while the 401 and 201 rows show the window's
        // own message with the status code.
        QTest::newRow("500 with JSON") << Fault::withStatus(500, "{\"error\": true, \"errorMessage\": \"db\"}", json)
                                       << "HTTP/1.1 500 Internal Server Error" << false;
        QTest::newRow("503 empty") << Fault::withStatus(503) << "HTTP/1.1 503 Service Unavailable" << false;
        QTest::newRow("401 with error true")
            << Fault::withStatus(401, "{\"error\": true, \"errorMessage\": \"Cheie invalida\"}", json)
            << "Err: Apel EDI ExpertSupp(1.ListDocuments), StatusCode=401" << false;
        QTest::newRow("201") << Fault::withStatus(201, "{\"error\": false, \"count\": 1}", json)
                             << "Err: Apel EDI ExpertSupp(1.ListDocuments), StatusCode=201" << false;
        // An empty 200 reply fails on the first member read, 'error'.
        QTest::newRow("200 empty") << Fault::withStatus(200) << "FDMemTableDocList: Field 'error' not found" << false;
        QTest::newRow("error true") << reshaped([](Json& j) {
            j["error"] = true;
            j["errorMessage"] = "Cheie invalida";
            j["count"] = 2;
        }) << "Err: mesaj de eroare EDI ExpertSupp(1.1 ListDocuments)=Cheie invalida"
                                    << false;
        QTest::newRow("error yes") << reshaped([](Json& j) {
            j["error"] = "yes";
            j["errorMessage"] = "Serviciu suspendat";
        }) << "Err: mesaj de eroare EDI ExpertSupp(1.1 ListDocuments)=Serviciu suspendat"
                                   << false;
        QTest::newRow("error missing") << reshaped([](Json& j) { j.erase("error"); })
                                       << "FDMemTableDocList: Field 'error' not found" << false;
        QTest::newRow("errorMessage missing") << reshaped([](Json& j) {
            j["error"] = true;
            j.erase("errorMessage");
        }) << "FDMemTableDocList: Field 'errorMessage' not found"
                                              << false;
        // A count of 0 ends the run with the no-new-orders message, which is not an error.
        QTest::newRow("count 0") << reshaped([](Json& j) { j["count"] = 0; }) << "nu sunt comenzi noi" << false;
        // A null count reaches the integer conversion as empty text.
        QTest::newRow("count null") << reshaped([](Json& j) { j["count"] = nullptr; })
                                    << "'' is not a valid integer value" << false;
        QTest::newRow("count text") << reshaped([](Json& j) { j["count"] = "trei"; })
                                    << "'trei' is not a valid integer value" << false;
        QTest::newRow("count missing") << reshaped([](Json& j) { j.erase("count"); })
                                       << "FDMemTableDocList: Field 'count' not found" << false;
        QTest::newRow("dropped") << Fault::dropped() << "Error receiving data: *" << false;
        // past the count test the result table has been emptied
        QTest::newRow("documents missing") << reshaped([](Json& j) {
            j["count"] = 2;
            j.erase("documents");
        }) << "Adapter RootElement, \"documents\", is not a valid path for the response JSON"
                                           << true;
        QTest::newRow("documents empty") << reshaped([](Json& j) {
            j["count"] = 3;
            j["documents"] = Json::array();
        }) << "FDMemTableDocList: Cannot perform this operation on a closed dataset"
                                         << true;
    }
    // Runs in row order on the same window. Rows before "documents missing" keep the grid filled
    // from earlier runs; the last two rows empty it.
    void listFailures()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, message);
        QFETCH(bool, emptiesTheTable);

        freshQueue();
        queueOrder();
        // The grid must hold rows beforehand, so leaving it unchanged is a real check; only rows
        // that empty the table may start empty.
        QVERIFY(w->dsEdiDoc.recordCount() > 0 || emptiesTheTable);
        const QList<QStringList> rowsBefore = gridRows();
        const QString labelBefore = w->LabelStatus->text();
        // Every list call fails the same way for this row.
        standin->failEvery(Call::List, fault);

        runIntake();
        QCOMPARE(shown.size(), 1);
        if (message.endsWith(u'*'))
            QVERIFY2(shown[0].startsWith(message.chopped(1)), qPrintable(shown[0]));
        else
            QCOMPARE(shown[0], withFullStop(message));
        QCOMPARE(gridRows(), emptiesTheTable ? QList<QStringList>() : rowsBefore);
        QCOMPARE(w->LabelStatus->text(), labelBefore);
        // A failed list ends the run before any download or confirmation.
        QCOMPARE(standin->requests(Call::Download).size(), 0);
        QCOMPARE(standin->confirmations().size(), 0);
    }

    // This depends on the last listFailures row, which leaves dsEdiDoc open but empty.
    void removalWithAnEmptyTable()
    {
        QVERIFY(w->dsEdiDoc.isOpen());
        QCOMPARE(w->dsEdiDoc.recordCount(), 0);
        runRemoval();
        QCOMPARE(shown, QStringList{"Nu exista documente."});
    }

    // The second document fails either through a download fault or through a body in ISO-8859-2
    // served with one of three content types. Every message ends with a full stop.
    void secondDocumentEndsTheRun_data()
    {
        QTest::addColumn<std::optional<Fault>>("downloadFault");
        QTest::addColumn<QByteArray>("secondBody");
        QTest::addColumn<QByteArray>("secondContentType");
        QTest::addColumn<QString>("message");

        const QByteArray iso = "{\"orderNumber\": \"X\", \"buyer\": \"CLI001\", \"city\": \"Ia\xBAi\"}";
        const QString noMapping = kNoMappingMessage + u'.';
        QTest::newRow("404") << std::optional(Fault::withStatus(404)) << QByteArray() << QByteArray()
                             << "Err: Apel EDI ExpertSupp(2), StatusCode=404.";
        QTest::newRow("500") << std::optional(Fault::withStatus(500, "{}", "application/json")) << QByteArray()
                             << QByteArray() << "HTTP/1.1 500 Internal Server Error.";
        QTest::newRow("iso-8859-2 declared") << std::optional<Fault>() << iso
                                             << QByteArray("text/plain; charset=iso-8859-2") << noMapping;
        QTest::newRow("iso-8859-2 as text") << std::optional<Fault>() << iso << QByteArray("text/plain") << noMapping;
        QTest::newRow("iso-8859-2 as bytes") << std::optional<Fault>() << iso
                                             << QByteArray("application/octet-stream") << noMapping;
    }
    void secondDocumentEndsTheRun()
    {
        QFETCH(std::optional<Fault>, downloadFault);
        QFETCH(QByteArray, secondBody);
        QFETCH(QByteArray, secondContentType);
        QFETCH(QString, message);

        freshQueue();
        const QString first = queueOrder();
        QString second;
        if (secondBody.isEmpty()) {
            second = queueOrder();
        } else {
            second = nextOrderNumber();
            standin->addDocument({second, "ORDERS", secondBody, secondContentType});
        }
        const QString third = queueOrder();
        if (downloadFault)
            standin->failCall(Call::Download, *downloadFault, 2);
        w->LabelStatus->setText("before the run");

        runIntake();
        // Whatever the cause, the run stops at the second document. The first is taken, the later
        // rows have no outcome and the second row stays current.
        QCOMPARE(shown, QStringList{message});
        QCOMPARE(gridRows(), QList<QStringList>({{first, "ORDERS", "Preluat si sters"},
                                                 {second, "ORDERS", ""},
                                                 {third, "ORDERS", ""}}));
        QCOMPARE(w->dsEdiDoc.recNo(), 1);
        QCOMPARE(w->StringGrid1->currentIndex().row(), 1);
        // A run that stops early leaves the status label as it was.
        QCOMPARE(w->LabelStatus->text(), QStringLiteral("before the run"));
        QCOMPARE(standin->remainingIds(), QStringList({second, third}));
        QCOMPARE(ordersRecorded(first), 1);
        // Only two downloads are sent, so the third document is never tried.
        QCOMPARE(standin->requests(Call::Download).size(), 2);
    }

    // An unknown buyer is refused by the intake procedure. The reason is written in the row with
    // no error box, the run goes on, the label counts both rows, and the refused order is neither
    // recorded nor confirmed.
    void procedureFailureStaysInItsRow()
    {
        freshQueue();
        const QString refused = queueOrder("CLI999");
        const QString taken = queueOrder("CLI002");

        runIntake();
        QCOMPARE(shown, QStringList());
        QCOMPARE(outcomes(), QStringList({"Partener necunoscut: CLI999", "Preluat si sters"}));
        QCOMPARE(w->LabelStatus->text(), QStringLiteral("Numar de documente prelucrate = 2"));
        QCOMPARE(standin->remainingIds(), QStringList{refused});
        QCOMPARE(standin->confirmations().size(), 1);
        QCOMPARE(ordersRecorded(refused), 0);
        QCOMPARE(ordersRecorded(taken), 1);
    }

    void refusedConfirmationStaysInItsRow()
    {
        freshQueue();
        const QString a = queueOrder();
        const QString b = queueOrder();
        // Only the first confirmation is refused with 503. Its row shows the status, while the
        // order has already been recorded.
        standin->failCall(Call::Confirm, Fault::withStatus(503, "busy", "text/plain"));

        runIntake();
        QCOMPARE(shown, QStringList());
        QCOMPARE(outcomes(), QStringList({"Err: Apel EDI ExpertSupp(3), StatusCode=503", "Preluat si sters"}));
        QCOMPARE(w->LabelStatus->text(), QStringLiteral("Numar de documente prelucrate = 2"));
        // recorded but not confirmed: the service offers it again
        QCOMPARE(ordersRecorded(a), 1);
        QCOMPARE(standin->remainingIds(), QStringList{a});

        // the removal confirms it without taking it in again
        w->dsEdiDoc.setRecNo(0);
        // Old requests are cleared so the check below sees only the removal's download.
        standin->clearRecords();
        // Removing row 0 downloads and confirms the document without recording the order a second
        // time; its row then reads "sters".
        runRemoval();
        QCOMPARE(shown, QStringList());
        QCOMPARE(outcomes(), QStringList({"sters", "Preluat si sters"}));
        QCOMPARE(ordersRecorded(a), 1);
        QCOMPARE(standin->remainingIds(), QStringList());
        QCOMPARE(standin->confirmations().size(), 1);
        QCOMPARE(standin->confirmations().at(0).md5, md5Of(order(a)));
        // The order number holds only characters that need no percent-encoding, so it appears in
        // the body unchanged.
        QCOMPARE(standin->requests(Call::Download).at(0).body,
                 QByteArray("key=demo-expertsupp-key&documentId=") + a.toUtf8());
    }

    void removalFailuresLeaveTheRow_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("message");
        // In these messages (2) marks the download and (3) the confirmation.
        QTest::newRow("download 403") << Call::Download << Fault::withStatus(403)
                                      << "Err: Apel EDI ExpertSupp(2), StatusCode=403.";
        QTest::newRow("confirm 500") << Call::Confirm << Fault::withStatus(500)
                                     << "Err: Apel EDI ExpertSupp(3), StatusCode=500.";
        QTest::newRow("confirm dropped") << Call::Confirm << Fault::dropped() << "Error receiving data: *";
    }
    // A refused row is made by an intake first. Removal then fails at the chosen call: the error
    // box shows the message exactly, the row text stays and the document remains at the service.
    void removalFailuresLeaveTheRow()
    {
        QFETCH(Call, call);
        QFETCH(Fault, fault);
        QFETCH(QString, message);

        freshQueue();
        const QString refused = queueOrder("CLI999");
        runIntake();
        QCOMPARE(outcomes(), QStringList{"Partener necunoscut: CLI999"});

        standin->failEvery(call, fault);
        runRemoval();
        QCOMPARE(shown.size(), 1);
        if (message.endsWith(u'*'))
            QVERIFY2(shown[0].startsWith(message.chopped(1)), qPrintable(shown[0]));
        else
            QCOMPARE(shown[0], message);
        QCOMPARE(outcomes(), QStringList{"Partener necunoscut: CLI999"});
        QCOMPARE(standin->remainingIds(), QStringList{refused});
    }

    // A download sent with a content coding is taken as the inflated document: the order is
    // recorded and the confirmation carries the inflated document's MD5.
    void compressedDownloadsAreTaken_data()
    {
        QTest::addColumn<int>("encoding");
        QTest::newRow("gzip") << int(StandinReply::Encoding::Gzip);
        QTest::newRow("deflate") << int(StandinReply::Encoding::Deflate);
    }
    void compressedDownloadsAreTaken()
    {
        QFETCH(int, encoding);
        freshQueue();
        const QString a = queueOrder("CLI001", "\xEF\xBB\xBF", "application/octet-stream");
        const QString b = queueOrder("CLI002");
        // Every download is sent compressed, although the client never asks for a content coding.
        standin->failEvery(Call::Download, Fault::compressed(StandinReply::Encoding(encoding)));

        runIntake();
        QCOMPARE(shown, QStringList());
        QCOMPARE(outcomes(), (QStringList{"Preluat si sters", "Preluat si sters"}));
        QCOMPARE(ordersRecorded(a), 1);
        QCOMPARE(ordersRecorded(b), 1);
        const QList<ExpertSuppStandin::Confirmation> confirmed = standin->confirmations();
        QCOMPARE(confirmed.size(), 2);
        // The first checksum covers the inflated body with its byte order mark.
        QCOMPARE(confirmed[0].md5, md5Of("\xEF\xBB\xBF" + order(a)));
        QCOMPARE(confirmed[1].md5, md5Of(order(b, "CLI002")));
        QVERIFY(confirmed[0].accepted && confirmed[1].accepted);
        QCOMPARE(standin->remainingIds(), QStringList());
        for (const RecordedRequest& r : standin->requests(Call::Download))
            QVERIFY(!r.hasHeader("Accept-Encoding")); // the coding was never asked for
    }

    // An empty body is unreadable as an order, so the reason goes into the row with no error box.
    // Removal then confirms it with the same digest expertSuppChecksum gives for an empty string.
    void emptyDocumentAndItsChecksum()
    {
        freshQueue();
        standin->addDocument({"EMPTY-" + tag, "ORDERS", QByteArray(), "application/octet-stream"});
        runIntake();
        QCOMPARE(shown, QStringList());
        QCOMPARE(w->dsEdiDoc.recordCount(), 1);
        QVERIFY2(outcomes().at(0).startsWith("Comanda ExpertSupp ilizibila: "), qPrintable(outcomes().at(0)));

        runRemoval();
        QCOMPARE(shown, QStringList());
        QCOMPARE(outcomes(), QStringList{"sters"});
        QCOMPARE(standin->confirmations().at(0).md5, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
        QVERIFY(standin->confirmations().at(0).accepted);
    }

    void longIdentifierIsCutBeforeItIsSent()
    {
        freshQueue();
        const QString longId = QStringLiteral("ES-%1-L-").arg(tag) + QString(300, u'9');
        // The id is much longer than 100 characters; only its first 100 are sent.
        standin->addDocument({longId, "ORDERS", order(nextOrderNumber()), "application/json"});
        // the service answers the shortened identifier with a document of its own
        const QString cut = longId.left(100);
        const QString number = nextOrderNumber();
        // Under the cut id the server holds a different document, of type OTHER, whose body
        // carries the order number.
        standin->addDocument({cut, "OTHER", order(number, "CLI003"), "application/json"});

        runIntake();
        QCOMPARE(shown, QStringList());
        // The grid shows the cut id with the type from the list. The order recorded is the one in
        // the downloaded body, and the long-id document stays at the service.
        QCOMPARE(gridRows(), QList<QStringList>({{cut, "ORDERS", "Preluat si sters"}}));
        QCOMPARE(standin->requests(Call::Download).at(0).formFields().value("documentId"), cut);
        QCOMPARE(standin->confirmations().at(0).documentId, cut);
        QCOMPARE(standin->remainingIds(), QStringList{longId});
        QCOMPARE(ordersRecorded(number), 1);
    }

    void longErrorMessageIsCutInTheRow()
    {
        freshQueue();
        // A 12000-character buyer makes the refusal text longer than the 10000 characters kept in
        // qel_msg.
        const QString buyer = QString(12000, u'Z');
        queueOrder(buyer);
        runIntake();
        QCOMPARE(shown, QStringList());
        const QString expected = QStringLiteral("Partener necunoscut: ") + buyer;
        QCOMPARE(w->dsEdiDoc.asString("qel_msg"), expected.left(10000));
    }

    // Works on the row longErrorMessageIsCutInTheRow left. An edit through the grid's model is
    // written into dsEdiDoc, and the table returns to Browse state.
    void outcomeCanBeEditedInPlace()
    {
        QAbstractItemModel* m = w->StringGrid1->model();
        QVERIFY(m->flags(m->index(0, 2)) & Qt::ItemIsEditable);
        QVERIFY(m->setData(m->index(0, 2), QStringLiteral("verificat manual")));
        QCOMPARE(w->dsEdiDoc.asString("qel_msg"), QStringLiteral("verificat manual"));
        QCOMPARE(w->dsEdiDoc.state(), MemTable::State::Browse);
    }

    void sampleDocumentsOfTheDemo()
    {
        freshQueue();
        const QList<ExpertSuppStandin::Document> samples = expertSuppSampleDocuments();
        for (const auto& d : samples)
            standin->addDocument(d);
        // The highest id before the run marks which sample orders are new, because their PO-
        // numbers carry no run tag.
        const QString lastId = sql("select coalesce(max(id), 0) from comanda_client").at(0).at(0);

        runIntake();
        QCOMPARE(shown, QStringList());
        const QStringList texts = outcomes();
        QCOMPARE(texts.count("Preluat si sters"), 3);
        QCOMPARE(texts.filter("Partener necunoscut: ").size(), 1);
        QCOMPARE(texts.size(), 4);
        // left at the service: the refused order and the document of another type
        QCOMPARE(standin->remainingIds().size(), 2);
        const QString ours = " from comanda_client where id > " + lastId +
                             " and sursa = 'EXPERTSUPP' and nr_comanda_client like 'PO-%'";
        const auto added = sql("select count(*)" + ours);
        // The rows are deleted before the count is checked, so they are gone even if the
        // comparison fails; cleanupTestCase only removes ES-<tag> numbers.
        sql("delete" + ours);
        QCOMPARE(added.at(0).at(0), QStringLiteral("3"));
    }

    // Closing and showing again keeps the grid rows and the status label and raises no box.
    void closedWindowKeepsItsRows()
    {
        const QList<QStringList> rows = gridRows();
        const QString label = w->LabelStatus->text();
        w->close();
        QVERIFY(!w->isVisible());
        reshow();
        QCOMPARE(shown, QStringList());
        QCOMPARE(gridRows(), rows);
        QCOMPARE(w->LabelStatus->text(), label);
    }
};

int main(int argc, char** argv)
{
    // QApplication is needed because the test drives widgets.
    QApplication app(argc, argv);
    TestEnv env;
    // dmCon is global. It is pointed at the company database, and its glUser becomes the issuer on
    // recorded orders.
    dmCon = new TdmCon;
    PgCluster::get().pointAtCompany(dmCon->conQel);
    dmCon->glUser = QStringLiteral("OP1");
    int result = 0;
    {
        TestExpertSuppWindow t;
        result = QTest::qExec(&t, argc, argv);
    }
    delete dmCon;
    dmCon = nullptr;
    return result;
}
#include "test_expertsupp_window.moc"
