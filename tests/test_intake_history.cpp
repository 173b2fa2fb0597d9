#include "BackgroundAction.h"
#include "DocumentText.h"
#include "Error.h"
#include "ErrorBox.h"
#include "HistoryCsv.h"
#include "HistoryDocumentView.h"
#include "HistoryModel.h"
#include "IntakeEngine.h"
#include "IntakeRunView.h"
#include "ProviderLink.h"
#include "QuestionBox.h"
#include "SaveFileChooser.h"
#include "UserAction.h"
#include "intake_standin.h"
#include "test_faults_common.h"
#include "u_Zorel_IstoricPreluari.h"

#include <QBuffer>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace zorel;
using namespace zorel::test;
using namespace zorel::intake;

namespace {

// Operator name handed to every intake run that takeIn starts.
const QString kOperator = QStringLiteral("OP1");

// Company database shared by every helper; each helper dereferences it, so it must be set before
// the first test runs.
OwnCompanyDatabase* db = nullptr;

// A provider's stand-in that also takes its orders in, as a window's run does.
class Standin : public IntakeStandin {
public:
    explicit Standin(Provider provider)
        : IntakeStandin(provider == Provider::ExpertSupplier, *db, QStringLiteral("HIS-")), provider_(provider)
    {
    }

    // Narrows the base overload to a fault with only its HTTP status set, passing 1 as the base's
    // count argument.
    void failAcknowledge(int status)
    {
        // Every other fault field keeps its default value.
        StandinFaultFields fault;
        fault.status = status;
        IntakeStandin::failAcknowledge(fault, 1);
    }

    // One intake run of everything waiting; the error that ended it, if any.
    QString takeIn() const
    {
        // Kept alive for the whole run, together with the connection below, so the engine works
        // inside one user action.
        UserAction action;
        // A connection of its own for this run, pointed at the same company database.
        DbConnection connection(QStringLiteral("conQelTest"));
        db->point(connection);
        // Never set, so the engine runs until the waiting list is done or an Error ends it.
        std::atomic_bool stop{false};
        try {
            // The link decides both which documents the run works on (its intake) and what counts
            // as waiting (its waiting list).
            auto link = ProviderLink::open(provider_, connection);
            // The final false is passed through as the engine's last run option.
            IntakeEngine engine(link->intake(), connection, {provider_, kOperator, QSysInfo::machineHostName(), false},
                                stop);
            // The callback re-reads what is still waiting at the provider each time the engine
            // asks for it.
            engine.run([&] { return link->waiting(); });
        } catch (const Error& e) {
            // Only zorel Error ends a run quietly; any other exception still propagates to the
            // test.
            return e.message();
        }
        // An empty string means the run ended without an Error.
        return {};
    }

private:
    Provider provider_;
};

// Counts client orders whose number equals the given text; the tests pass a message id, because an
// accepted message produces an order with that number.
int ordersNumbered(const QString& number)
{
    return db->value("select count(*) from comanda_client where nr_comanda_client = " + sqlLiteral(number)).toInt();
}

// A message's journal rows, oldest first, as "outcome/ack state".
QStringList outcomesOf(const QString& id)
{
    // Rows come in insertion order (by id), so a retry or late acknowledge shows up as a new entry
    // after the earlier ones; a NULL ack state reads as "-".
    QStringList out;
    for (const QStringList& row : db->exec("select outcome, coalesce(ack_state, '-') from zorel.intake_journal"
                                           " where message_id = " + sqlLiteral(id) + " order by id"))
        out << row[0] + u'/' + row[1];
    return out;
}

// Runs before every test, so earlier rows cannot leak into the filters or the counts.
void emptyJournal()
{
    // Clears both the journal and the run records in one statement batch.
    db->exec(QStringLiteral("delete from zorel.intake_journal; delete from zorel.intake_run"));
}

// Journal rows in the period the tests look at: 450 of them a minute apart, order dates
// in three values with ties and NULLs, error texts with NULLs, and both providers.
void fillJournal(int rows)
{
    // Row i is traced as follows. Every fourth row is ExpertSupplier. Every fifth row is refused
    // with error text 'E' || i % 3, and the others have no error text. Every seventh row has no
    // order date, and the rest get one of three dates. For example, i = 35 is a refused TecNet row
    // with no order date and error E2.
    db->exec(QStringLiteral(
        "insert into zorel.intake_journal (provider, message_id, received_at, outcome, order_date, order_number,"
        " error_text)"
        " select case when i % 4 = 0 then 'expertsupplier' else 'tecnet' end, 'P-' || lpad(i::text, 4, '0'),"
        "   now() - i * interval '1 minute', case when i % 5 = 0 then 'refused' else 'accepted' end,"
        "   case when i % 7 <> 0 then date '2026-01-01' + i % 3 end, 'N' || (i % 10),"
        "   case when i % 5 = 0 then 'E' || (i % 3) end"
        " from generate_series(1, %1) i").arg(rows));
}

// False if loading is still running after 30 seconds, so a stuck page fails the test instead of
// hanging it.
bool loaded(const HistoryModel& model)
{
    return QTest::qWaitFor([&] { return !model.isLoading(); }, 30000);
}

// Reads every page of the filter through the model, the way the grid scrolls.
QStringList allPages(HistoryModel& model, const QString& field = QStringLiteral("message"))
{
    // On a timeout the result is a one-line list naming the problem, so the QCOMPARE that follows
    // fails with that text.
    if (!loaded(model))
        return {QStringLiteral("the first page did not come")};
    // Keeps fetching until the model reports nothing more, the same way scrolling to the bottom of
    // the grid does.
    while (model.canFetchMore({})) {
        model.fetchMore({});
        if (!loaded(model))
            return {QStringLiteral("a page did not come")};
    }
    // Rows are listed only after every page is in, so the order checked is the model's final row
    // order.
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        const HistoryRow& row = model.entry(r);
        // "id" gives journal ids, used to compare against an SQL order; anything else gives
        // "messageId/outcome".
        out << (field == u"id" ? QString::number(row.id) : row.messageId + u'/' + row.outcome);
    }
    return out;
}

// The history window, shown (so it reads the journal of the company logged in).
struct Window {
    // The window under test; its model and widgets are reached directly through this member.
    TZorel_IstoricPreluari w;
    // Returns only after the first page has loaded, so rowOf and select see real rows.
    Window()
    {
        w.showWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!w.model->isLoading(), 30000);
    }
    // Returns -1 when no loaded row matches both the message id and the outcome; only rows already
    // fetched are searched.
    int rowOf(const QString& id, const QString& outcome) const
    {
        for (int r = 0; r < w.model->rowCount(); ++r)
            if (w.model->entry(r).messageId == id && w.model->entry(r).outcome == outcome)
                return r;
        return -1;
    }
    // Replaces the whole selection with the given rows; an empty list leaves nothing selected.
    void select(const QList<int>& rows)
    {
        // Without this clear, rows selected earlier would stay selected and be acted on too.
        w.StringGrid1->clearSelection();
        for (int r : rows)
            w.StringGrid1->selectionModel()->select(w.model->index(r, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Clicks a button, then waits first for its background work and then for the model's reload
    // that follows it.
    void click(QPushButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY2(BackgroundAction::waitForAll(120000), "the work did not end");
        // The reload is started after the work ends, so waiting for it must come second.
        QTRY_VERIFY_WITH_TIMEOUT(!w.model->isLoading(), 30000);
    }
};

// The bytes a hex view shows, read back from its lines (offset, 16 bytes, ASCII).
QByteArray bytesOfHexView(const QString& text)
{
    // Inverse of the hex view. It skips the ten-character offset at the start of each line, takes
    // the next 49 characters as space-separated hex tokens, and ignores the ASCII column after
    // them.
    QByteArray bytes;
    // Empty lines (such as a trailing newline) are skipped.
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
        for (const QString& token : line.mid(10, 49).split(u' ', Qt::SkipEmptyParts))
            bytes.append(char(token.toUInt(nullptr, 16)));
    // Each token becomes one byte, so for a well-formed view the result has the same length as the
    // document.
    return bytes;
}

} // namespace

// These metatype declarations let QTest data columns and QFETCH carry the enum types.
Q_DECLARE_METATYPE(zorel::intake::Provider)
Q_DECLARE_METATYPE(zorel::intake::OutcomeFilter)
Q_DECLARE_METATYPE(zorel::intake::HistoryColumn)

// The intake history against its own company database and the providers' stand-ins: what the
// filters select, paging past the first page in every order, the document exactly as served,
// a refused order taken again, an acknowledge sent late, and the export of every row.
class TestIntakeHistory : public QObject {
    Q_OBJECT

    QStringList errors;
    // Holds saved documents and exports; Qt removes the directory when the test object is
    // destroyed.
    QTemporaryDir files;

    static void addProviders()
    {
        QTest::addColumn<Provider>("provider");
        QTest::newRow("TecNet") << Provider::TecNet;
        QTest::newRow("ExpertSupplier") << Provider::ExpertSupplier;
    }

private slots:
    // Every ErrorBox message is recorded instead of shown, so tests can compare the exact texts an
    // action reported.
    void initTestCase()
    {
        ErrorBox::setRecorder([this](const QString& t) { errors << t; });
    }
    // No save answer is set here, so a test that saves must install its own answer.
    void init()
    {
        errors.clear();
        emptyJournal();
        SaveFileChooser::setAnswer({});
    }

    // The fixed rows in filters cover both providers and every outcome. Their received times are 1
    // minute and 1, 2, 3, 4, 5 and 30 days ago. MSG-E appears twice, first pending and later
    // acknowledged. MSG-D is accepted with a failed acknowledge. MSG-C and MSG-D carry status
    // codes in the error text and the acknowledge error respectively.
    void filters_data()
    {
        QTest::addColumn<int>("fromDaysAgo");
        QTest::addColumn<int>("toDaysAgo");
        // Otherwise holds int(Provider).
        QTest::addColumn<int>("provider"); // -1: all
        QTest::addColumn<OutcomeFilter>("outcome");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        // Newest first by received time. MSG-E already_accepted (1 minute ago) leads, and MSG-A (1
        // day) comes before MSG-D (1 day and 1 minute).
        const QStringList week = {"MSG-E/already_accepted", "MSG-A/accepted", "MSG-D/accepted", "MSG-B/refused",
                                  "MSG-C/failed", "MSG-E/accepted", "MSG-G/deleted"};
        const auto all = OutcomeFilter::All;
        QTest::newRow("last week, newest first") << 7 << 0 << -1 << all << "" << week;
        // Only MSG-H, received 30 days ago, lies between the seventh and the fortieth day back.
        QTest::newRow("forty days") << 40 << 0 << -1 << all << "" << (week + QStringList{"MSG-H/accepted"});
        // From and to on the same date select that whole day; only MSG-B was received two days
        // ago.
        QTest::newRow("one day") << 2 << 2 << -1 << all << "" << QStringList{"MSG-B/refused"};
        QTest::newRow("ExpertSupplier") << 7 << 0 << int(Provider::ExpertSupplier) << all << ""
                                        << QStringList{"MSG-D/accepted", "MSG-C/failed"};
        // The Accepted filter also takes in already_accepted rows.
        QTest::newRow("accepted, earlier ones too")
            << 7 << 0 << -1 << OutcomeFilter::Accepted << ""
            << QStringList{"MSG-E/already_accepted", "MSG-A/accepted", "MSG-D/accepted", "MSG-E/accepted"};
        QTest::newRow("refused") << 7 << 0 << -1 << OutcomeFilter::Refused << "" << QStringList{"MSG-B/refused"};
        QTest::newRow("failed") << 7 << 0 << -1 << OutcomeFilter::Failed << "" << QStringList{"MSG-C/failed"};
        QTest::newRow("deleted") << 7 << 0 << -1 << OutcomeFilter::Deleted << "" << QStringList{"MSG-G/deleted"};
        // E's acknowledge went through on a later row
        QTest::newRow("acknowledge pending")
            << 7 << 0 << -1 << OutcomeFilter::AckPending << "" << QStringList{"MSG-D/accepted"};
        // The search is case-insensitive on the message id.
        QTest::newRow("message id, any case") << 7 << 0 << -1 << all << "msg-b" << QStringList{"MSG-B/refused"};
        // The search text contains '_' and '%', and the expected hits are just the two rows whose
        // order number is that literal text.
        QTest::newRow("order number, wildcards as text")
            << 7 << 0 << -1 << all << "cmd_5%" << QStringList{"MSG-E/already_accepted", "MSG-E/accepted"};
        // One search matches both columns: the error text (MSG-C) and the acknowledge error
        // (MSG-D).
        QTest::newRow("error text and acknowledge error")
            << 7 << 0 << -1 << all << "StatusCode=" << QStringList{"MSG-D/accepted", "MSG-C/failed"};
        // The search term appears only in MSG-B's error, and MSG-B is a TecNet row, so combining
        // it with the provider filter leaves nothing.
        QTest::newRow("search within a provider")
            << 7 << 0 << int(Provider::ExpertSupplier) << all << "necunoscut" << QStringList();
        QTest::newRow("nothing matches") << 7 << 0 << -1 << all << "zzz" << QStringList();
    }
    void filters()
    {
        QFETCH(int, fromDaysAgo);
        QFETCH(int, toDaysAgo);
        QFETCH(int, provider);
        QFETCH(OutcomeFilter, outcome);
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        // Ack state, order number and both error columns are written explicitly here, while
        // fillJournal leaves them mostly empty.
        db->exec(QStringLiteral(
            "insert into zorel.intake_journal (provider, message_id, received_at, outcome, ack_state, order_number,"
            " error_text, ack_error) values"
            " ('tecnet', 'MSG-A', now() - interval '1 day', 'accepted', 'done', 'CMD-1', null, null),"
            " ('tecnet', 'MSG-B', now() - interval '2 days', 'refused', null, null, 'Partener necunoscut: CLI999', null),"
            " ('expertsupplier', 'MSG-C', now() - interval '3 days', 'failed', null, null,"
            "   'Err: Apel EDI ExpertSupp(2), StatusCode=404', null),"
            " ('expertsupplier', 'MSG-D', now() - interval '1 day 1 minute', 'accepted', 'failed', 'CMD-4', null,"
            "   'Err: Apel EDI ExpertSupp(3), StatusCode=500'),"
            " ('tecnet', 'MSG-E', now() - interval '4 days', 'accepted', 'pending', 'CMD_5%', null, null),"
            " ('tecnet', 'MSG-E', now() - interval '1 minute', 'already_accepted', 'done', 'CMD_5%', null, null),"
            " ('tecnet', 'MSG-G', now() - interval '5 days', 'deleted', 'done', null, null, null),"
            " ('tecnet', 'MSG-H', now() - interval '30 days', 'accepted', 'done', 'CMD-8', null, null)"));
        HistoryFilter f;
        // Both bounds are dates counted back from today, so the data rows stay valid on any run
        // day.
        f.from = QDate::currentDate().addDays(-fromDaysAgo);
        f.to = QDate::currentDate().addDays(-toDaysAgo);
        if (provider >= 0)
            f.provider = Provider(provider);
        f.outcome = outcome;
        f.search = search;
        HistoryModel model;
        // Any failed signal during loading makes the test fail, even if the rows come out right.
        QSignalSpy failures(&model, &HistoryModel::failed);
        // The model reads on its own connection, built from the test data module's settings.
        model.setConnection(dmCon->conQel.settings());
        model.setFilter(f);
        // allPages fetches every page, so the filter is checked beyond what the first page alone
        // would show.
        QCOMPARE(allPages(model), shown);
        QCOMPARE(failures.count(), 0);
        // a message acknowledged by a later row shows its accepted row acknowledged
        for (int r = 0; r < model.rowCount(); ++r)
            if (model.entry(r).messageId == u"MSG-E")
                QCOMPARE(model.entry(r).text(HistoryColumn::AckState), QStringLiteral("confirmat"));
    }

    // Each row pairs a model sort with the SQL order it must produce. Every order ends with id as
    // a tie-breaker, so rows that share a value still keep one fixed order across page boundaries.
    void pagingPastTheFirstPage_data()
    {
        QTest::addColumn<HistoryColumn>("column");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QString>("order"); // the same order in SQL
        QTest::newRow("received, newest first") << HistoryColumn::ReceivedAt << true << "received_at desc, id desc";
        QTest::newRow("message id") << HistoryColumn::MessageId << false << "message_id, id";
        // Order dates repeat (three values) and every seventh row has none, so ascending puts
        // those NULL rows first.
        QTest::newRow("order date with ties and NULLs")
            << HistoryColumn::OrderDate << false << "order_date nulls first, id";
        // Descending reverses everything, including the NULL placement and the id tie-breaker.
        QTest::newRow("order date, latest first")
            << HistoryColumn::OrderDate << true << "order_date desc nulls last, id desc";
        // NULL error texts sort as empty strings, which puts them last when sorting descending.
        QTest::newRow("error text, NULLs last") << HistoryColumn::ErrorText << true
                                                 << "coalesce(error_text, '') desc, id desc";
        QTest::newRow("provider") << HistoryColumn::Provider << false << "provider, id";
    }
    void pagingPastTheFirstPage()
    {
        QFETCH(HistoryColumn, column);
        QFETCH(bool, descending);
        QFETCH(QString, order);
        // 450 rows are more than one page, so the later pages must continue the sort exactly where
        // the first page ended.
        fillJournal(450);
        QStringList expected;
        for (const QStringList& row : db->exec("select id from zorel.intake_journal order by " + order))
            expected << row[0];
        HistoryModel model;
        QSignalSpy pages(&model, &HistoryModel::pageLoaded);
        model.setConnection(dmCon->conQel.settings());
        // Sorting starts the first load itself; no filter is set, and the wait below is for that
        // load.
        model.sort(int(column), descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 30000);
        // Only one page is in before fetching more.
        QCOMPARE(model.rowCount(), HistoryModel::kPageRows);
        QCOMPARE(allPages(model, QStringLiteral("id")), expected);
        // All 450 rows arrive in exactly three pageLoaded signals, and after them the model
        // reports its end.
        QCOMPARE(pages.count(), 3);
        QVERIFY(model.atEnd());
    }

    // The document view indents XML and JSON only when they are whole; anything else is
    // shown as the text it is.
    void readableDocumentKinds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind");
        // The check is endsWith, so an empty expected text accepts any output and only the
        // detected kind is compared.
        QTest::addColumn<QString>("text"); // how the shown text ends; empty: not compared
        const int xml = int(DocumentText::Kind::Xml), json = int(DocumentText::Kind::Json),
                  text = int(DocumentText::Kind::Text);
        // Indent is two spaces per level, and the empty object written with a space comes out as
        // {}.
        QTest::newRow("json, nested") << QByteArray("{\"a\":[1, {\"b\":\"x,y\"}],\"c\":{ }}") << json
                                      << "{\n  \"a\": [\n    1,\n    {\n      \"b\": \"x,y\"\n    }\n  ],\n  \"c\": {}\n}";
        // A quote and a bracket inside a string, with the quote escaped, must not be taken as
        // structure.
        QTest::newRow("json, escaped quote and bracket") << QByteArray("[\"\\\"]\"]") << json << "[\n  \"\\\"]\"\n]";
        // Mismatched or unclosed brackets make the whole input fall back to plain text, shown
        // unchanged.
        QTest::newRow("json, object closed as an array") << QByteArray("{]") << text << "{]";
        QTest::newRow("json, empty array closed as an object") << QByteArray("[}") << text << "[}";
        QTest::newRow("json, brackets of the wrong kind inside") << QByteArray("{\"a\":[1}]") << text << "";
        QTest::newRow("json, left open") << QByteArray("{\"a\":[1]") << text << "";
        // These three bytes before the XML do not stop it from being recognised and indented.
        QTest::newRow("xml") << QByteArray("\xEF\xBB\xBF<a><b x=\"1\"/></a>") << xml << "<a>\n  <b x=\"1\"/>\n</a>";
        // Unbalanced tags also fall back to text, shown as given.
        QTest::newRow("xml, not closed") << QByteArray("<a><b></a>") << text << "<a><b></a>";
    }
    void readableDocumentKinds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        QFETCH(QString, text);
        // readableDocument works on raw bytes without a window, so the kind detection is tested on
        // its own here.
        const DocumentText shown = readableDocument(bytes);
        QCOMPARE(int(shown.kind), kind);
        QVERIFY2(shown.text.endsWith(text), qPrintable(shown.text));
    }

    void documentAsReceived_data() { addProviders(); }
    void documentAsReceived()
    {
        QFETCH(Provider, provider);
        Standin standin(provider);
        const QString id = standin.add();
        QCOMPARE(standin.takeIn(), QString());
        const QByteArray served = standin.served(id);
        // The served document starts with these three bytes, so the test can check they are kept
        // in the raw views and left out of the readable one.
        QVERIFY(served.startsWith("\xEF\xBB\xBF"));

        Window w;
        const int row = w.rowOf(id, QStringLiteral("accepted"));
        QVERIFY(row >= 0);
        // Choosing a row loads its document in the background; the compare below waits for it.
        w.w.StringGrid1->setCurrentIndex(w.w.model->index(row, 0));
        // The view's bytes must equal what the provider served, leading bytes included.
        QTRY_COMPARE_WITH_TIMEOUT(w.w.DocumentView->bytes(), served, 30000);
        // The hex view, read back token by token, gives the same bytes again.
        QCOMPARE(bytesOfHexView(w.w.DocumentView->TextHex->toPlainText()), served);
        // The MD5 shown is of the bytes as served.
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(served, QCryptographicHash::Md5).toHex());
        QVERIFY2(w.w.DocumentView->LabelMd5->text().contains(md5), qPrintable(w.w.DocumentView->LabelMd5->text()));
        const QString readable = w.w.DocumentView->TextDocument->toPlainText();
        // Text outside ASCII must come through decoded in the readable view.
        QVERIFY2(readable.contains(standin.nonAscii()), qPrintable(readable));
        // The readable text must not begin with U+FEFF.
        QVERIFY(!readable.startsWith(QChar(0xFEFF)));
        // A TecNet document is expected to be XML and an ExpertSupplier one JSON, so indentation
        // shows as a new line and then either a tag or a quoted key.
        QVERIFY2(readable.contains(provider == Provider::TecNet ? QStringLiteral("\n  <") : QStringLiteral("\n  \"")),
                 "the document is not indented");

        QString offered;
        const QString path = files.filePath(id);
        // The answer records the name offered and saves into the temporary directory, with no
        // dialog shown.
        SaveFileChooser::setAnswer([&](const QString& name) {
            offered = name;
            return path;
        });
        QTest::mouseClick(w.w.DocumentView->ButtonSalveaza, Qt::LeftButton);
        // The name offered is the message id plus an extension chosen by provider.
        QCOMPARE(offered, id + (provider == Provider::TecNet ? QStringLiteral(".xml") : QStringLiteral(".json")));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The saved file holds the bytes as served, not the readable text.
        QCOMPARE(saved.readAll(), served);
        QCOMPARE(errors, QStringList());
    }

    void retryRefusedOrder_data() { addProviders(); }
    void retryRefusedOrder()
    {
        QFETCH(Provider, provider);
        Standin standin(provider);
        // A buyer code unknown to the database, different for each provider, so the first run
        // refuses the order.
        const QString buyer = QStringLiteral("CLINOU%1").arg(int(provider));
        const QString id = standin.add(buyer);
        // A refused message is not acknowledged, so it stays waiting at the provider and can be
        // taken in again.
        standin.takeIn();
        QCOMPARE(outcomesOf(id), QStringList{"refused/-"});
        QCOMPARE(standin.waiting(), QStringList{id});
        // refused once too, but no longer at the provider
        const QString gone = id + QStringLiteral("-GONE");
        db->exec(QStringLiteral("insert into zorel.intake_journal (provider, message_id, outcome, error_text)"
                                " values (%1, %2, 'refused', 'Partener necunoscut')")
                     .arg(sqlLiteral(providerKey(provider)), sqlLiteral(gone)));
        // With the partner now known, the retry of the first message can succeed.
        db->exec(QStringLiteral("insert into partener values (%1, 'Client nou SRL')").arg(sqlLiteral(buyer)));

        Window w;
        // Both refused rows are retried in one click.
        w.select({w.rowOf(id, QStringLiteral("refused")), w.rowOf(gone, QStringLiteral("refused"))});
        w.click(w.w.ButtonReia);
        QCOMPARE(errors, QStringList());
        QCOMPARE(ordersNumbered(id), 1);
        QCOMPARE(standin.acknowledged(), QStringList{id});
        QCOMPARE(standin.waiting(), QStringList());
        // The retry appends a row instead of changing the refused one.
        QCOMPARE(outcomesOf(id), (QStringList{"refused/-", "accepted/done"}));
        QCOMPARE(outcomesOf(gone), QStringList{"refused/-"});
        // The status counts a message missing at the provider on its own, separately from refusals
        // and failures.
        QCOMPARE(w.w.LabelStatus->text(), QStringLiteral("Reluare: preluate = 1, preluate anterior = 0, refuzate = 0, "
                                                         "esuate = 0, negasite la furnizor = 1"));
        // Newest first, so the retry's accepted row tops the reloaded grid.
        QCOMPARE(w.w.model->entry(0).messageId, id);
        QCOMPARE(w.w.model->entry(0).outcome, QStringLiteral("accepted"));
    }

    void acknowledgePending_data()
    {
        QTest::addColumn<Provider>("provider");
        // A status other than 0 makes the late acknowledge fail as well.
        QTest::addColumn<int>("againStatus"); // the late acknowledge's answer: 0 the provider's own
        QTest::addColumn<QStringList>("shownErrors");
        QTest::addColumn<QString>("status");
        // True clears the stored document before the late acknowledge.
        QTest::addColumn<bool>("documentCleared"); // older than the journal keeps documents
        const QString sent = QStringLiteral("Confirmari trimise = 1, esuate = 0, deja confirmate = 0");
        QTest::newRow("TecNet") << Provider::TecNet << 0 << QStringList() << sent << false;
        QTest::newRow("ExpertSupplier") << Provider::ExpertSupplier << 0 << QStringList() << sent << false;
        // the confirmation's checksum is of the document, downloaded again
        QTest::newRow("ExpertSupplier, document cleared")
            << Provider::ExpertSupplier << 0 << QStringList() << sent << true;
        // TecNet stops at a failed acknowledge, as its runs do; ExpertSupplier counts it
        QTest::newRow("TecNet fails again")
            << Provider::TecNet << 503 << QStringList{"Err: Apel EDI Tecnet(2), StatusCode=503."} << "" << false;
        QTest::newRow("ExpertSupplier fails again") << Provider::ExpertSupplier << 503 << QStringList()
                                                    << "Confirmari trimise = 0, esuate = 1, deja confirmate = 0"
                                                    << false;
    }
    void acknowledgePending()
    {
        QFETCH(Provider, provider);
        QFETCH(int, againStatus);
        QFETCH(QStringList, shownErrors);
        QFETCH(QString, status);
        QFETCH(bool, documentCleared);
        Standin standin(provider);
        const QString id = standin.add();
        // The fault is set before the run, so the order is created but its acknowledge fails and
        // the message stays pending.
        standin.failAcknowledge(500);
        standin.takeIn();
        QCOMPARE(outcomesOf(id), QStringList{"accepted/failed"});
        if (documentCleared)
            db->exec("update zorel.intake_journal set document = null where message_id = " + sqlLiteral(id));
        QCOMPARE(standin.acknowledged(), QStringList());
        QCOMPARE(ordersNumbered(id), 1);
        // Total order count before the window, so the test can show that the late acknowledge
        // creates no order at all.
        const QString ordersBefore = db->value("select count(*) from comanda_client");

        Window w;
        // Choosing a result filter by its item data reloads the model; the wait below is for that
        // reload.
        w.w.ComboRezultat->setCurrentIndex(w.w.ComboRezultat->findData(int(OutcomeFilter::AckPending)));
        QTRY_VERIFY_WITH_TIMEOUT(!w.w.model->isLoading(), 30000);
        QCOMPARE(w.w.model->rowCount(), 1);
        QCOMPARE(w.w.model->entry(0).messageId, id);
        // Set only after the window has loaded, so just the late acknowledge meets this fault.
        if (againStatus)
            standin.failAcknowledge(againStatus);
        w.select({0});
        w.click(w.w.ButtonConfirma);
        QCOMPARE(errors, shownErrors);
        if (!status.isEmpty())
            QCOMPARE(w.w.LabelStatus->text(), status);
        // no second procedure call: the one order, and nothing else new
        QCOMPARE(ordersNumbered(id), 1);
        QCOMPARE(db->value("select count(*) from comanda_client"), ordersBefore);
        if (againStatus) {
            QCOMPARE(standin.acknowledged(), QStringList());
            // A failed late acknowledge still writes an already_accepted row, marked failed, and
            // its ack_error keeps the status code.
            QCOMPARE(outcomesOf(id), (QStringList{"accepted/failed", "already_accepted/failed"}));
            QVERIFY2(db->value("select ack_error from zorel.intake_journal where outcome = 'already_accepted'"
                               " and message_id = " + sqlLiteral(id))
                         .contains(QStringLiteral("StatusCode=%1").arg(againStatus)),
                     "the journal does not say why the acknowledge failed");
            // The message still counts as pending, so the filter keeps showing it.
            QCOMPARE(w.w.model->rowCount(), 1); // still pending
        } else {
            QCOMPARE(standin.acknowledged(), QStringList{id});
            QCOMPARE(outcomesOf(id), (QStringList{"accepted/failed", "already_accepted/done"}));
            // Once acknowledged, the message leaves the pending filter.
            QCOMPARE(w.w.model->rowCount(), 0);
        }
    }

    // A late confirmation whose document was cleared downloads it again: a document the
    // provider replaced meanwhile is a conflict, not confirmed.
    void lateAcknowledgeOfAReplacedDocument_data() { addProviders(); }
    void lateAcknowledgeOfAReplacedDocument()
    {
        QFETCH(Provider, provider);
        Standin standin(provider);
        const QString id = standin.add();
        standin.failAcknowledge(500);
        standin.takeIn();
        // With the stored document gone, a late confirmation has to download the document again to
        // get its checksum.
        db->exec("update zorel.intake_journal set document = null where message_id = " + sqlLiteral(id));
        // The provider now serves different content under the same id.
        standin.changeContent(id);

        Window w;
        w.w.ComboRezultat->setCurrentIndex(w.w.ComboRezultat->findData(int(OutcomeFilter::AckPending)));
        QTRY_VERIFY_WITH_TIMEOUT(!w.w.model->isLoading(), 30000);
        QCOMPARE(w.w.model->rowCount(), 1);
        w.select({0});
        w.click(w.w.ButtonConfirma);
        QCOMPARE(errors, QStringList());
        // A replaced document is counted as a conflict, and nothing is sent to the provider.
        QCOMPARE(w.w.LabelStatus->text(),
                 QStringLiteral("Confirmari trimise = 0, esuate = 0, deja confirmate = 0, cu alt continut = 1"));
        QCOMPARE(standin.acknowledged(), QStringList());
        QCOMPARE(outcomesOf(id), (QStringList{"accepted/failed", "conflict/-"}));
        // The conflict row stores the new bytes as the provider now serves them.
        QCOMPARE(db->value("select encode(document, 'hex') from zorel.intake_journal where outcome = 'conflict'"
                           " and message_id = " + sqlLiteral(id)),
                 QString::fromLatin1(standin.served(id).toHex()));
    }

    // A conflict, decided in the history: taken in as a new document (the procedure, then its
    // acknowledge), or acknowledged without being taken in.
    void conflictDecided_data()
    {
        QTest::addColumn<Provider>("provider");
        QTest::addColumn<bool>("takeAsNew");
        QTest::newRow("TecNet, taken as new") << Provider::TecNet << true;
        QTest::newRow("ExpertSupplier, taken as new") << Provider::ExpertSupplier << true;
        QTest::newRow("TecNet, acknowledged only") << Provider::TecNet << false;
        QTest::newRow("ExpertSupplier, acknowledged only") << Provider::ExpertSupplier << false;
    }
    void conflictDecided()
    {
        QFETCH(Provider, provider);
        QFETCH(bool, takeAsNew);
        Standin standin(provider);
        const QString id = standin.add();
        standin.failAcknowledge(500);
        // The first run accepts the order while its acknowledge fails.
        standin.takeIn();
        standin.changeContent(id);
        // The second run finds the same id with new content and records a conflict instead of an
        // Error.
        QCOMPARE(standin.takeIn(), QString());
        QCOMPARE(outcomesOf(id), (QStringList{"accepted/failed", "conflict/-"}));

        Window w;
        w.w.ComboRezultat->setCurrentIndex(w.w.ComboRezultat->findData(int(OutcomeFilter::Conflict)));
        QTRY_VERIFY_WITH_TIMEOUT(!w.w.model->isLoading(), 30000);
        QCOMPARE(w.w.model->rowCount(), 1);
        w.select({0});
        // Either button ends in an acknowledge at the provider; only "take as new" creates an
        // order.
        w.click(takeAsNew ? w.w.ButtonPreiaNou : w.w.ButtonConfirmaFara);
        QCOMPARE(errors, QStringList());
        QCOMPARE(standin.acknowledged(), QStringList{id});
        QCOMPARE(standin.waiting(), QStringList());
        if (takeAsNew) {
            QCOMPARE(outcomesOf(id), (QStringList{"accepted/failed", "conflict/-", "accepted/done"}));
            // Taking it as new adds a second order with the same number.
            QCOMPARE(ordersNumbered(id), 2);
            // The two accepted rows carry generations 0 and 1, in insertion order.
            QCOMPARE(db->value("select string_agg(generation::text, ',' order by id) from zorel.intake_journal"
                               " where outcome = 'accepted' and message_id = " + sqlLiteral(id)),
                     QStringLiteral("0,1"));
            // The new generation stores the MD5 of the content served now.
            QCOMPARE(db->value("select document_md5 from zorel.intake_journal where generation = 1 and message_id = " +
                               sqlLiteral(id)),
                     QString::fromLatin1(QCryptographicHash::hash(standin.served(id), QCryptographicHash::Md5).toHex()));
        } else {
            // Acknowledging without taking in is journaled as deleted/done.
            QCOMPARE(outcomesOf(id), (QStringList{"accepted/failed", "conflict/-", "deleted/done"}));
            QCOMPARE(ordersNumbered(id), 1);
        }
        // nothing is left to decide, and a second click finds nothing
        errors.clear();
        // With no selection, the action reports the error below instead of working.
        w.select({});
        w.click(w.w.ButtonPreiaNou);
        QCOMPARE(errors, QStringList{"Selectati mesaje preluate anterior cu alt continut."});
    }

    // An ExpertSupplier document that cannot be decoded, kept by the journal, removed at the
    // provider after the operator confirms it.
    void removeUndecodableAtTheProvider_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("confirmed") << true;
        QTest::newRow("not confirmed") << false;
    }
    void removeUndecodableAtTheProvider()
    {
        QFETCH(bool, confirmed);
        Standin standin(Provider::ExpertSupplier);
        const QString id = standin.add();
        const QByteArray bytes = "{\"note\": \"\xBA\xFE\xE3\"}";
        standin.serveBytes(id, bytes);
        // The run must end with an Error and journal the message as failed.
        QVERIFY(!standin.takeIn().isEmpty());
        QCOMPARE(outcomesOf(id), QStringList{"failed/-"});

        Window w;
        w.w.ComboRezultat->setCurrentIndex(w.w.ComboRezultat->findData(int(OutcomeFilter::Failed)));
        QTRY_VERIFY_WITH_TIMEOUT(!w.w.model->isLoading(), 30000);
        QCOMPARE(w.w.model->rowCount(), 1);
        QStringList asked;
        // The question is answered without a dialog and recorded, so its exact text can be
        // compared.
        QuestionBox::setResponder([&](const QString& text) {
            asked << text;
            return confirmed;
        });
        // Puts the responder back even when a failed check leaves the test early.
        const auto restore = qScopeGuard([] { QuestionBox::setResponder({}); });
        w.select({0});
        w.click(w.w.ButtonScoate);
        QCOMPARE(errors, QStringList());
        QCOMPARE(asked, QStringList{"Mesajele selectate (1) vor fi confirmate la furnizor fara a fi preluate si nu "
                                    "vor mai fi oferite. Continuati?"});
        if (!confirmed) {
            // When the question is declined, nothing changes at the provider or in the journal.
            QCOMPARE(standin.waiting(), QStringList{id});
            QCOMPARE(outcomesOf(id), QStringList{"failed/-"});
            return;
        }
        QCOMPARE(standin.acknowledged(), QStringList{id});
        QCOMPARE(standin.waiting(), QStringList());
        QCOMPARE(outcomesOf(id), (QStringList{"failed/-", "deleted/done"}));
        // The deleted row keeps the undecodable bytes exactly as served.
        QCOMPARE(db->value("select encode(document, 'hex') from zorel.intake_journal where outcome = 'deleted'"
                           " and message_id = " + sqlLiteral(id)),
                 QString::fromLatin1(bytes.toHex()));
    }

    void exportEveryRow_data()
    {
        // Non-zero values call exportHistoryCsv directly with that page size.
        QTest::addColumn<int>("pageRows"); // 0: through the window
        QTest::newRow("window") << 0;
        QTest::newRow("pages of 100") << 100;
    }
    void exportEveryRow()
    {
        QFETCH(int, pageRows);
        fillJournal(450);
        // One row with quotes and letters outside ASCII in its error text checks the CSV quoting
        // and encoding.
        db->exec(QStringLiteral("insert into zorel.intake_journal (provider, message_id, outcome, error_text)"
                                " values ('tecnet', 'Q-1', 'refused', 'Eroare \"grava\", ăîșț')"));
        QStringList ids{"Q-1"};
        // The expected order puts Q-1 first and then the filled rows newest first.
        for (const QStringList& row :
             db->exec("select message_id from zorel.intake_journal where message_id <> 'Q-1' order by received_at desc"))
            ids << row[0];
        const QString path = files.filePath(QStringLiteral("export-%1.csv").arg(pageRows));
        if (pageRows == 0) {
            Window w;
            // Only one page is loaded in the grid, yet all 451 rows are exported, so the export
            // reads the journal itself rather than the model.
            QCOMPARE(w.w.model->rowCount(), HistoryModel::kPageRows);
            SaveFileChooser::setAnswer([&](const QString&) { return path; });
            w.click(w.w.ButtonExport);
            QCOMPARE(w.w.LabelStatus->text(), QStringLiteral("Inregistrari exportate = 451 in ") + path);
        } else {
            UserAction action;
            DbConnection connection(QStringLiteral("conQelTest"));
            db->point(connection);
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            std::atomic_bool stop{false};
            QList<qint64> progress;
            // Last week's filter with the default sort; the filled rows are at most 450 minutes
            // old, so all of them fall inside it.
            const HistoryPageQuery query(HistoryFilter::lastWeek(QDate::currentDate()), {});
            // The returned count is the number of rows written.
            QCOMPARE(exportHistoryCsv(connection, query, out, [&](qint64 done, qint64) { progress << done; }, stop,
                                      pageRows),
                     qint64(451));
            // Progress is reported once before the first page and then after each page: 0, then
            // 100 to 400, then 451 after the fifth, partial page.
            QCOMPARE(progress, (QList<qint64>{0, 100, 200, 300, 400, 451}));
        }
        QCOMPARE(errors, QStringList());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The file starts with the three bytes and a header of quoted column names.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF\"Primit la\",\"Furnizor\",\"Id mesaj\","));
        // Records end with CRLF; the first three bytes are dropped before decoding.
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // The header plus 451 rows.
        QCOMPARE(lines.size(), 452);
        QStringList exported;
        // section splits on every comma, which works here because the first three fields hold no
        // commas.
        for (const QString& line : lines.mid(1))
            exported << line.section(u',', 2, 2).remove(u'"');
        QCOMPARE(exported, ids);
        // Quotes inside the field are doubled, and the three fields after it are empty.
        QVERIFY2(lines[1].endsWith(QStringLiteral(",\"Eroare \"\"grava\"\", ăîșț\",\"\",\"\",\"\"")), qPrintable(lines[1]));
    }

    // A text that a spreadsheet would take as a formula gets an apostrophe inside its quotes;
    // every other text is written as it is.
    void exportNeutralisesFormulas_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written"); // the field as the file holds it
        // Leading =, +, -, @, tab and carriage return each get an apostrophe after the opening
        // quote; inner quotes are still doubled.
        QTest::newRow("equals") << "=HYPERLINK(\"http://x/\")" << "\"'=HYPERLINK(\"\"http://x/\"\")\"";
        QTest::newRow("plus") << "+40 21 000" << "\"'+40 21 000\"";
        QTest::newRow("minus") << "-2+3" << "\"'-2+3\"";
        QTest::newRow("at") << "@SUM(A1)" << "\"'@SUM(A1)\"";
        QTest::newRow("tab") << "\t=1" << "\"'\t=1\"";
        QTest::newRow("carriage return") << "\r=1" << "\"'\r=1\"";
        // Only the first character counts, so a sign later in the text or after a leading space is
        // left as written.
        QTest::newRow("formula sign inside") << "a=b-c" << "\"a=b-c\"";
        QTest::newRow("leading space") << " =1" << "\" =1\"";
        // A text that already starts with an apostrophe is not given a second one.
        QTest::newRow("apostrophe already") << "'=1" << "\"'=1\"";
        QTest::newRow("empty") << "" << "\"\"";
        QTest::newRow("diacritics") << "ăîșț" << "\"ăîșț\"";
    }
    void exportNeutralisesFormulas()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        HistoryRow row;
        row.provider = QStringLiteral("tecnet");
        row.messageId = text;
        row.errorText = text;
        row.orderNumber = QStringLiteral("N-1");
        QBuffer out;
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The writer puts its header into the buffer on construction; the header's size is taken
        // next, so only the one row is compared.
        HistoryCsvWriter csv(out);
        const qsizetype header = out.data().size();
        csv.writeRow(row);
        const QString line = QString::fromUtf8(out.data().mid(header));
        // The text is expected in both the message id (third field) and the error text (ninth
        // field), and the provider key appears as "TecNet". Fields never set come out as empty
        // quoted strings.
        const QString expected = QStringLiteral("\"\",\"TecNet\",%1,\"\",\"\",\"\",\"\",\"N-1\",%1,\"\",\"\",\"\"\r\n")
                                     .arg(written);
        QCOMPARE(line, expected);
    }
};

int main(int argc, char** argv)
{
    // The test class, the suite name and the shared db pointer are all handed to
    // runIntakeFaultTests.
    return runIntakeFaultTests<TestIntakeHistory>(argc, argv, QStringLiteral("history"), db);
}

#include "test_intake_history.moc"
