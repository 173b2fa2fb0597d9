#include "BackgroundAction.h"
#include "Error.h"
#include "ErrorBox.h"
#include "ExpertSuppIntake.h"
#include "ExpertSuppStandin.h"
#include "IntakeEngine.h"
#include "IntakeRunView.h"
#include "JournalSql.h"
#include "QuestionBox.h"
#include "Settings.h"
#include "TecNetConfig.h"
#include "TecNetRestIntake.h"
#include "TecNetStandin.h"
#include "TestEnv.h"
#include "intake_standin.h"
#include "UserAction.h"
#include "test_faults_common.h"
#include "u_Zorel_TecNet_PreluareComenzi.h"
#include "u_Zorim_ExpertSupp_PreluareComenzi_REST.h"
#include "u_Zorim_Menu.h"
#include "u_Zorim_TecNet_PreluareComenzi_REST.h"
#include "u_dmCon.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <QPushButton>
#include <QSemaphore>
#include <QSysInfo>
#include <QTableView>
#include <QThread>
#include <QtTest>

using namespace zorel;
using namespace zorel::test;
using namespace zorel::intake;

namespace {

// The intake being driven: the two TecNet windows and the ExpertSupplier window.
enum class Kind { Rest, Legacy, Expert };
const std::pair<const char*, Kind> kKinds[] = {
    {"TecNet REST", Kind::Rest}, {"TecNet legacy", Kind::Legacy}, {"ExpertSupplier", Kind::Expert}};

const QString kEsKey = IntakeStandin::kEsKey;
const QString kOperator = QStringLiteral("OP1");
const QString kUnknownBuyer = QStringLiteral("CLI999");

OwnCompanyDatabase* db = nullptr;

QString md5Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

StandinFaultFields withStatus(int status)
{
    StandinFaultFields f;
    f.status = status;
    return f;
}

StandinFaultFields dropped()
{
    StandinFaultFields f;
    f.dropConnection = true;
    return f;
}

// Runs f on the window's thread and returns once it has run; called from a stand-in's thread
// while it holds a request, so the run is known to be in the middle of that request.
void onWindowThread(const std::function<void()>& f)
{
    QSemaphore done;
    QMetaObject::invokeMethod(qApp, [&] { f(); done.release(); }, Qt::QueuedConnection);
    if (!done.tryAcquire(1, 60000))
        qFatal("the window's thread did not run the step");
}

StandinFaultFields running(std::function<void()> action)
{
    StandinFaultFields f;
    f.onArrival = std::move(action);
    return f;
}

// Holds one request at the stand-in until the test opens it. Its state outlives the test's
// object, and a test that fails before opening it does not leave the stand-in waiting.
class Gate {
public:
    Gate() : state_(std::make_shared<State>()) {}
    ~Gate() { open(); }
    StandinFaultFields fault() const
    {
        return running([state = state_] {
            state->arrived.release();
            state->opened.tryAcquire(1, 60000);
        });
    }
    bool reached() const { return state_->arrived.available() > 0; }
    void open() { state_->opened.release(); }

private:
    struct State {
        QSemaphore arrived;
        QSemaphore opened;
    };
    std::shared_ptr<State> state_;
};

// The stand-in of a kind's provider, holding orders whose message id is their order number.
class Standin : public IntakeStandin {
public:
    explicit Standin(Kind kind) : IntakeStandin(kind == Kind::Expert, *db, QStringLiteral("ENG-")) {}
};

// One intake window, shown (so it has read the provider's configuration), as the tests use it.
struct Window {
    Kind kind;
    std::unique_ptr<FormWindow> form;
    QPushButton* list = nullptr; // TecNet: "Get Lista Mesaje"; ExpertSupplier lists in its run
    QPushButton* run = nullptr;
    QList<QPushButton*> starts; // every button that starts work
    QLabel* status = nullptr;
    IntakeRunView* view = nullptr;
    QAbstractItemModel* model = nullptr;
    int outcomeColumn = 1;

    explicit Window(Kind k) : kind(k)
    {
        if (k == Kind::Rest) {
            auto* w = new TZorim_TecNet_PreluareComenzi_REST;
            form.reset(w);
            list = w->Button1;
            run = w->Button2;
            starts = {w->Button1, w->Button2, w->Button3};
            status = w->LabelStatus;
            view = w->runView;
            model = w->StringGrid1->model();
        } else if (k == Kind::Legacy) {
            auto* w = new TZorel_TecNet_PreluareComenzi;
            form.reset(w);
            list = w->Button1;
            run = w->Button2;
            starts = {w->Button1, w->Button2};
            status = w->LabelStatus;
            view = w->runView;
            model = w->StringGrid1->model();
        } else {
            auto* w = new TZorim_ExpertSupp_PreluareComenzi_REST;
            form.reset(w);
            run = w->ButtonPreluareCmdC;
            starts = {w->ButtonPreluareCmdC, w->ButtonStergeMesaj};
            status = w->LabelStatus;
            view = w->runView;
            model = w->StringGrid1->model();
            outcomeColumn = 2;
        }
        form->showWindow();
    }

    // Lists (TecNet) and starts a run without waiting for it.
    void start()
    {
        if (list) {
            QTest::mouseClick(list, Qt::LeftButton);
            QVERIFY2(BackgroundAction::waitForAll(300000), "the list did not end");
        }
        QTest::mouseClick(run, Qt::LeftButton);
    }
    // A whole run.
    void take()
    {
        start();
        QVERIFY2(BackgroundAction::waitForAll(300000), "the run did not end");
    }

    QString rowText(const QString& id) const
    {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toString() == id)
                return model->index(r, outcomeColumn).data().toString();
        return QStringLiteral("no row ") + id;
    }
    QString completedText(int count) const
    {
        return kind == Kind::Expert ? QStringLiteral("Numar de documente prelucrate = %1").arg(count)
                                    : QStringLiteral("Comenzile au fost preluate");
    }
};

int ordersNumbered(const QString& number)
{
    return db->value("select count(*) from comanda_client where nr_comanda_client = " + sqlLiteral(number)).toInt();
}

// The row text of an order taken now or by an earlier run, acknowledged.
QString takenText(Kind kind, const QString& number, bool earlier)
{
    const auto rows = db->exec("select data_doc::text, nr_doc from comanda_client where nr_comanda_client = " +
                               sqlLiteral(number));
    if (rows.size() != 1)
        return QStringLiteral("%1 orders numbered %2").arg(rows.size()).arg(number);
    if (kind == Kind::Expert)
        return earlier ? QStringLiteral("Preluat anterior (nr = %1) si sters").arg(rows[0][1])
                       : QStringLiteral("Preluat si sters");
    const QString date = QLocale().toString(QDate::fromString(rows[0][0], Qt::ISODate), QLocale::ShortFormat);
    return QStringLiteral("Comanda preluata %1in QEL, data = %2, nr = %3 (mesaj sters)")
        .arg(earlier ? QStringLiteral("anterior ") : QString(), date, rows[0][1]);
}

// A message's journal rows, oldest first: column name -> text (NULL as a null QString).
QList<QMap<QString, QString>> journalOf(const QString& id)
{
    const QStringList columns = {"outcome", "ack_state", "operator_code", "host_name", "unattended", "document",
                                 "document_md5", "order_date", "order_type", "order_number", "error_text", "run_id"};
    const auto rows = db->exec(
        "select outcome, ack_state, operator_code, host_name, unattended::text, encode(document, 'hex'), document_md5,"
        " order_date::text, order_type, order_number, error_text, run_id::text from zorel.intake_journal"
        " where message_id = " + sqlLiteral(id) + " order by id");
    QList<QMap<QString, QString>> out;
    for (const QStringList& row : rows) {
        QMap<QString, QString> m;
        for (int c = 0; c < columns.size(); ++c)
            m[columns[c]] = row.value(c);
        out << m;
    }
    return out;
}

QStringList outcomesOf(const QString& id)
{
    QStringList out;
    for (const auto& row : journalOf(id))
        out << row["outcome"] + u'/' + (row["ack_state"].isNull() ? QStringLiteral("-") : row["ack_state"]);
    return out;
}

// What a run driven directly ended with.
struct DrivenRun {
    QString error; // the error that ended it, if any
    RunSummary summary;
    QMap<QString, QString> rowTexts; // by message id
};

struct DriveOptions {
    int parallel = 1;
    QStringList listed;              // the waiting messages the run lists, in this order (all when empty)
    std::function<void()> afterList; // runs once the run has listed, before its first fetch
    QString connection = QStringLiteral("conQelRace");
};

// One run of an engine driven directly on the calling thread, with its own connection and
// provider objects, past the run lease.
DrivenRun drive(Kind kind, const Standin& provider, const DriveOptions& o = {})
{
    UserAction action;
    DbConnection connection(o.connection);
    db->point(connection);
    std::atomic_bool stop{false};
    IntakeRunOptions options;
    options.takeRunLock = false;
    options.parallelRequests = o.parallel;
    const RunIdentity who{kind == Kind::Expert ? intake::Provider::ExpertSupplier : intake::Provider::TecNet, kOperator,
                          QSysInfo::machineHostName(), false};
    DrivenRun out;
    QList<IntakeMessage> messages;
    const auto listed = [&](QList<IntakeMessage> all) {
        if (o.listed.isEmpty())
            messages = all;
        for (const QString& id : o.listed)
            for (const IntakeMessage& m : std::as_const(all))
                if (m.id == id)
                    messages << m;
        if (o.afterList)
            o.afterList();
        return messages;
    };
    const auto runEngine = [&](IntakeProvider& intake, const std::function<QList<IntakeMessage>()>& list) {
        IntakeEngine engine(intake, connection, who, stop, options);
        QObject::connect(&engine, &IntakeEngine::rowText,
                         [&](int row, const QString& text) { out.rowTexts[messages.value(row).id] = text; });
        try {
            out.summary = engine.run(list);
        } catch (const Error& e) {
            out.error = e.message();
            out.summary = engine.summary();
        }
    };
    if (kind == Kind::Expert) {
        ExpertSuppProtocol rest;
        DbQuery procedure(QStringLiteral("o_exp_sup_preluare_cmd_c"), &connection,
                          {QStringLiteral("SELECT * FROM o_exp_sup_preluare_cmd_c(:pemitent, :pcmdc)")});
        ExpertSuppIntake expert(rest, procedure);
        expert.setSettings(provider.baseUrl(), kEsKey);
        runEngine(expert, [&] { return listed(expert.list([] {})); });
    } else {
        RestClient client;
        client.RaiseExceptionOn500 = false;
        RestResponse reply1, reply2;
        RestRequest request1(&client, &reply1), request2(&client, &reply2);
        tecnet::TecNetXmlDocument xml;
        tecnet::TecNetRestIntake tecNet(client, request1, reply1, request2, reply2, xml);
        tecNet.setConfig(provider.tecNetConfig());
        runEngine(tecNet, [&] {
            QList<IntakeMessage> all;
            for (const QString& id : tecNet.list())
                all.append({id, QStringLiteral("ORDERS")});
            tecNet.prepareRun();
            return listed(all);
        });
    }
    return out;
}

QString runPastTheLock(Kind kind, const Standin& provider)
{
    return drive(kind, provider).error;
}

// A row that another run (of another operator and station) journaled for the message now.
void journalOfAnotherRun(Kind kind, const QString& id, const QString& outcome, const QString& ackState = {})
{
    const QString provider = sqlLiteral(kind == Kind::Expert ? QStringLiteral("expertsupplier") : QStringLiteral("tecnet"));
    const QString ack = ackState.isEmpty() ? QStringLiteral("null") : sqlLiteral(ackState);
    db->exec("with r as (insert into zorel.intake_run (provider, operator_code, host_name, backend_pid)"
             " values (" + provider + ", 'OP2', 'alta-statie', 0) returning id)"
             " insert into zorel.intake_journal (run_id, provider, message_id, operator_code, host_name, outcome,"
             "  ack_state, ack_at) select id, " + provider + ", " + sqlLiteral(id) + ", 'OP2', 'alta-statie', " +
             sqlLiteral(outcome) + ", " + ack + ", case when " + ack + " is null then null else now() end from r");
}

// The acknowledge state of the message's accepted row.
QString acceptedAckOf(const QString& id)
{
    return db->value("select ack_state from zorel.intake_journal where outcome = 'accepted' and message_id = " +
                     sqlLiteral(id));
}

// Another order procedure in place of the provider's until the object goes: a PL/pgSQL body
// with the procedure's parameters and outputs (outputs as given), which may call the real one
// under the name "real_procedure".
class ProcedureSwap {
public:
    ProcedureSwap(Kind kind, const QString& body,
                  const QString& outputs = QStringLiteral("out pdatadoc date, out ptipdoc text, out pnrdoc text"))
        : name_(kind == Kind::Expert ? QStringLiteral("o_exp_sup_preluare_cmd_c")
                                     : QStringLiteral("o_preluare_xml_cmd_c_edi_tecnet"))
    {
        db->exec(QStringLiteral("alter function %1(text, text) rename to real_procedure").arg(name_));
        db->exec(QStringLiteral("create function %1(pemitent text, pcmdc text, %2) returns setof record "
                                "language plpgsql as $swap$ begin %3 end $swap$")
                     .arg(name_, outputs, body));
    }
    ~ProcedureSwap()
    {
        db->exec(QStringLiteral("drop function %1(text, text); alter function real_procedure(text, text) rename to %1")
                     .arg(name_));
    }

private:
    QString name_;
};

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(zorel::test::StandinFaultFields)

// The intake engine through the three windows and directly: what a lost acknowledge, a
// second run at the same time, a stop, a closed window and a database without the journal's
// rights do to the orders, the provider's queue and the journal.
class TestIntakeEngine : public QObject {
    Q_OBJECT

    QStringList errors;
    QStringList questions; // asked of the operator where no test answers them

    // A run stopped while the second of ids was being fetched: the first message taken and
    // acknowledged, the second too if its fetch ended before the stop was seen, the rest
    // untouched and still waiting.
    static void checkStoppedAtTheSecond(const Standin& provider, const Window& w, const QStringList& ids)
    {
        const QStringList acknowledged = provider.acknowledged();
        QVERIFY2(acknowledged == ids.mid(0, 1) || acknowledged == ids.mid(0, 2), qPrintable(acknowledged.join(',')));
        QCOMPARE(provider.waiting(), ids.mid(acknowledged.size()));
        for (const QString& id : ids)
            QCOMPARE(ordersNumbered(id), acknowledged.contains(id) ? 1 : 0);
        QCOMPARE(w.status->text(), stoppedRunText(int(acknowledged.size()), int(ids.size())));
    }

    // The provider, the requests in flight, what another run did, and the error expected (empty:
    // the message ends as taken elsewhere).
    static void addRaceColumns()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("parallel");
        QTest::addColumn<QString>("otherRun");
        QTest::addColumn<QString>("error");
    }

    static void addKinds()
    {
        QTest::addColumn<Kind>("kind");
        for (const auto& [name, kind] : kKinds)
            QTest::newRow(name) << kind;
    }

private slots:
    void initTestCase()
    {
        ErrorBox::setRecorder([this](const QString& t) { errors << t; });
    }
    void init()
    {
        errors.clear();
        questions.clear();
        QuestionBox::setResponder([this](const QString& text) {
            questions << text;
            return false;
        });
    }
    void cleanup()
    {
        QCOMPARE(BackgroundAction::runningCount(), 0);
        QCOMPARE(questions, QStringList());
    }
    void cleanupTestCase()
    {
        ErrorBox::setRecorder({});
        QuestionBox::setResponder({});
    }

    // The acknowledge or confirmation fails after the database accepted the order; the next
    // run only acknowledges it.
    void lostAcknowledgeIsOnlyAcknowledgedNextRun_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<StandinFaultFields>("fault");
        for (const auto& [name, kind] : kKinds) {
            QTest::addRow("%s, dropped", name) << kind << dropped();
            QTest::addRow("%s, refused", name) << kind << withStatus(500);
        }
    }
    void lostAcknowledgeIsOnlyAcknowledgedNextRun()
    {
        QFETCH(Kind, kind);
        QFETCH(StandinFaultFields, fault);
        Standin provider(kind);
        const QString id = provider.add();
        Window w(kind);
        provider.failAcknowledge(fault, 1);

        w.take();
        QCOMPARE(int(errors.size()), kind == Kind::Rest ? 1 : 0); // only the REST window stops on it
        QCOMPARE(ordersNumbered(id), 1);
        QCOMPARE(provider.waiting(), QStringList{id});
        QCOMPARE(outcomesOf(id), QStringList{"accepted/failed"});

        errors.clear();
        w.take();
        QCOMPARE(errors, QStringList());
        QCOMPARE(ordersNumbered(id), 1);
        QCOMPARE(provider.acknowledged(), QStringList{id});
        QCOMPARE(provider.waiting(), QStringList());
        QCOMPARE(w.rowText(id), takenText(kind, id, true));
        QCOMPARE(outcomesOf(id), (QStringList{"accepted/done", "already_accepted/done"}));
        const auto rows = journalOf(id);
        QCOMPARE(rows[1]["order_number"], rows[0]["order_number"]);
        QCOMPARE(rows[1]["document"], QString::fromLatin1(provider.served(id).toHex()));
    }

    // The run writes the ExpertSupplier grid's rows: the operator cannot edit them meanwhile,
    // and can again once the run has ended, whichever way it ended.
    void expertSupplierGridIsReadOnlyDuringARun_data()
    {
        QTest::addColumn<bool>("endsInError");
        QTest::newRow("run completes") << false;
        QTest::newRow("run ends on a download error") << true;
    }
    void expertSupplierGridIsReadOnlyDuringARun()
    {
        QFETCH(bool, endsInError);
        Standin provider(Kind::Expert);
        provider.add(2);
        Window w(Kind::Expert);
        QTableView* grid = static_cast<TZorim_ExpertSupp_PreluareComenzi_REST*>(w.form.get())->StringGrid1;
        Gate gate;
        provider.failFetch(gate.fault(), 1);
        if (endsInError)
            provider.failFetch(withStatus(404), 2);
        w.start();
        QTRY_VERIFY_WITH_TIMEOUT(gate.reached(), 60000);
        QTRY_COMPARE(w.model->rowCount(), 2);
        const QModelIndex cell = w.model->index(0, w.outcomeColumn);
        grid->setCurrentIndex(cell);
        grid->edit(cell);
        QVERIFY(!grid->indexWidget(cell)); // no editor opened
        QVERIFY(!w.model->setData(cell, QStringLiteral("editat")));
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);

        gate.open();
        QVERIFY(BackgroundAction::waitForAll(300000));
        QCOMPARE(int(errors.size()), endsInError ? 1 : 0);
        grid->edit(cell);
        QVERIFY(grid->indexWidget(cell));
        QVERIFY(w.model->setData(cell, QStringLiteral("editat")));
        QCOMPARE(cell.data().toString(), QStringLiteral("editat"));
    }

    // "Sterge Mesaj" after the provider took the acknowledge, when the journal cannot take its
    // row: the window says so above the grid, as a run does, and no error box follows.
    void removalJournalFailureIsANotice_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("TecNet REST") << Kind::Rest;
        QTest::newRow("ExpertSupplier") << Kind::Expert;
    }
    void removalJournalFailureIsANotice()
    {
        QFETCH(Kind, kind);
        Standin provider(kind);
        const QString id = provider.add(kUnknownBuyer);
        Window w(kind);
        if (kind == Kind::Expert)
            w.take(); // refused: the row stays, the document waits
        else
            QTest::mouseClick(w.list, Qt::LeftButton);
        QVERIFY(BackgroundAction::waitForAll(300000));
        QCOMPARE(errors, QStringList());
        db->exec(QStringLiteral("create function zorel.refuse_deleted_rows() returns trigger language plpgsql as "
                                "$$ begin raise exception 'jurnal blocat'; end $$;"
                                "create trigger refuse_deleted_rows before insert on zorel.intake_journal for each row "
                                "when (new.outcome = 'deleted') execute function zorel.refuse_deleted_rows()"));
        const auto restore = qScopeGuard([] {
            db->exec(QStringLiteral("drop trigger refuse_deleted_rows on zorel.intake_journal;"
                                    "drop function zorel.refuse_deleted_rows()"));
        });

        auto* remove = w.starts.last(); // "Sterge Mesaj"
        QTest::mouseClick(remove, Qt::LeftButton);
        QVERIFY(BackgroundAction::waitForAll(300000));
        QCOMPARE(errors, QStringList());
        QCOMPARE(w.view->LabelJurnal->text(), journalWriteFailedNotice(1));
        QCOMPARE(provider.acknowledged(), QStringList{id});
        if (kind == Kind::Expert)
            QCOMPARE(w.rowText(id), QStringLiteral("sters"));
        else
            QCOMPARE(w.status->text(), QStringLiteral("Comanda %1, a fost marcata ca preluata.").arg(id));
        QCOMPARE(db->value("select count(*) from zorel.intake_journal where outcome = 'deleted' and message_id = " +
                           sqlLiteral(id)),
                 QStringLiteral("0"));
    }

    // A second window starts while the first one's run holds the provider's lock.
    void secondRunIsRefusedWhileOneRuns_data()
    {
        QTest::addColumn<Kind>("first");
        QTest::addColumn<Kind>("second");
        QTest::newRow("TecNet REST twice") << Kind::Rest << Kind::Rest;
        QTest::newRow("TecNet REST and legacy") << Kind::Rest << Kind::Legacy;
        QTest::newRow("ExpertSupplier twice") << Kind::Expert << Kind::Expert;
    }
    void secondRunIsRefusedWhileOneRuns()
    {
        QFETCH(Kind, first);
        QFETCH(Kind, second);
        Standin provider(first);
        const QStringList ids = provider.add(3);
        Window a(first), b(second);
        if (b.list) {
            QTest::mouseClick(b.list, Qt::LeftButton);
            QVERIFY(BackgroundAction::waitForAll(300000));
        }
        Gate gate;
        provider.failFetch(gate.fault(), 1);
        a.start();
        QTRY_VERIFY_WITH_TIMEOUT(gate.reached(), 60000);

        QVERIFY(a.view->isRunning());
        for (QPushButton* button : a.starts)
            QVERIFY(!button->isEnabled());
        QVERIFY(a.view->ButtonOpreste->isVisible());
        QVERIFY(a.view->ProgressBarPreluare->isVisible());

        QTest::mouseClick(b.run, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!b.view->isRunning(), 60000);
        QCOMPARE(int(errors.size()), 1);
        const QString caption = first == Kind::Expert ? QStringLiteral("ExpertSupplier") : QStringLiteral("TecNet");
        const QString holder = QStringLiteral("Preluarea comenzilor %1 este deja in curs (operator %2, statia %3, din ")
                                   .arg(caption, kOperator, QSysInfo::machineHostName());
        QVERIFY2(errors[0].startsWith(holder) && errors[0].endsWith(QStringLiteral(").")), qPrintable(errors[0]));
        QVERIFY(b.run->isEnabled());
        QVERIFY(a.view->isRunning());

        gate.open();
        QVERIFY(BackgroundAction::waitForAll(300000));
        QCOMPARE(int(errors.size()), 1);
        QCOMPARE(a.status->text(), a.completedText(3));
        for (const QString& id : ids)
            QCOMPARE(ordersNumbered(id), 1);
        QCOMPARE(provider.acknowledged(), ids);

        // nothing of the refused run waits to start: the window runs as soon as it is asked
        QCOMPARE(BackgroundAction::runningCount(), 0);
        const QString later = provider.add();
        b.take();
        QCOMPARE(int(errors.size()), 1);
        QCOMPARE(b.rowText(later), takenText(second, later, false));
        QCOMPARE(ordersNumbered(later), 1);
    }

    // Two runs that do not take the lock, on two threads, over the same messages.
    void runsPastTheLockTakeEachOrderOnce_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("TecNet REST") << Kind::Rest;
        QTest::newRow("ExpertSupplier") << Kind::Expert;
    }
    void runsPastTheLockTakeEachOrderOnce()
    {
        QFETCH(Kind, kind);
        Standin provider(kind);
        const QStringList ids = provider.add(6);
        QString runErrors[2];
        QThread* threads[2];
        {
            // Both runs meet in the order procedure of the first message: each has found no
            // accepted row and waits for the orders table, which this session holds.
            UserAction action;
            DbConnection holder(QStringLiteral("conQelHolder"));
            db->point(holder);
            runSql(holder, QStringLiteral("begin"));
            runSql(holder, QStringLiteral("lock table comanda_client in exclusive mode"));
            for (int i = 0; i < 2; ++i) {
                threads[i] = QThread::create([&, i] { runErrors[i] = runPastTheLock(kind, provider); });
                threads[i]->start();
            }
            QTRY_COMPARE_WITH_TIMEOUT(db->value(QStringLiteral("select count(*) from pg_stat_activity where datname = "
                                                               "current_database() and wait_event_type = 'Lock'")),
                                      QStringLiteral("2"), 60000);
            runSql(holder, QStringLiteral("commit"));
        }
        for (QThread* t : threads) {
            QVERIFY(t->wait(300000));
            delete t;
        }
        for (const QString& error : runErrors) {
            // a run may only fail on a message that the other run removed meanwhile
            QVERIFY2(error.isEmpty() || error.contains(QStringLiteral("StatusCode=404")), qPrintable(error));
        }
        // the loser of the first message rolled its order back and only acknowledged it
        QCOMPARE(outcomesOf(ids[0]).replaceInStrings(QRegularExpression("/.*"), QString()),
                 (QStringList{"accepted", "already_accepted"}));
        if (!provider.waiting().isEmpty()) {
            Window w(kind);
            w.take();
            QCOMPARE(errors, QStringList());
        }
        QCOMPARE(provider.waiting(), QStringList());
        for (const QString& id : ids) {
            QCOMPARE(ordersNumbered(id), 1);
            QVERIFY2(provider.acknowledged().contains(id), qPrintable(id));
            // at most one accepted row (the unique index), and this message has one
            const auto rows = journalOf(id);
            const auto accepted = [](const auto& r) { return r["outcome"] == u"accepted"; };
            QCOMPARE(std::count_if(rows.begin(), rows.end(), accepted), 1);
        }
    }

    // A fetch answered 404 because another run took the message meanwhile ends that message, not
    // the run; a 404 that the journal does not explain so stops the run as any other status.
    void fetchOfAMessageAnotherRunTook_data()
    {
        addRaceColumns(); // otherRun: what another run did with the second message; error: what stops the run
        for (const int k : {1, 4}) {
            for (const auto& [name, kind, fetchError] :
                 {std::tuple{"TecNet REST", Kind::Rest, "Err: Apel EDI Tecnet(1), StatusCode=404"},
                  std::tuple{"ExpertSupplier", Kind::Expert, "Err: Apel EDI ExpertSupp(2), StatusCode=404"}}) {
                QTest::addRow("%s, K = %d, taken by another run", name, k) << kind << k << "taken" << "";
                QTest::addRow("%s, K = %d, refused by another run", name, k) << kind << k << "refused" << fetchError;
                QTest::addRow("%s, K = %d, no other run", name, k) << kind << k << "" << fetchError;
                // listed twice: the second fetch finds it gone, taken by this very run (with requests
                // in flight the second fetch goes out before the first acknowledge)
                if (k == 1)
                    QTest::addRow("%s, K = %d, listed twice", name, k) << kind << k << "twice" << fetchError;
            }
        }
    }
    void fetchOfAMessageAnotherRunTook()
    {
        QFETCH(Kind, kind);
        QFETCH(int, parallel);
        QFETCH(QString, otherRun);
        QFETCH(QString, error);
        Standin provider(kind);
        const QStringList ids = provider.add(3);
        DrivenRun other;
        DriveOptions options;
        options.parallel = parallel;
        if (otherRun == u"taken") {
            // between this run's list and its fetches, another run takes the second message whole
            options.afterList = [&] {
                DriveOptions only;
                only.listed = QStringList{ids[1]};
                only.connection = QStringLiteral("conQelOther");
                other = drive(kind, provider, only);
            };
        } else if (otherRun == u"twice") {
            options.listed = QStringList{ids[0], ids[1], ids[1], ids[2]};
        } else {
            provider.failFetchOf(ids[1], withStatus(404));
            if (otherRun == u"refused")
                options.afterList = [&] { journalOfAnotherRun(kind, ids[1], QStringLiteral("refused")); };
        }
        const DrivenRun run = drive(kind, provider, options);

        QCOMPARE(other.error, QString());
        QCOMPARE(run.error, error);
        QCOMPARE(ordersNumbered(ids[0]), 1);
        const bool taken = otherRun == u"taken" || otherRun == u"twice";
        QCOMPARE(ordersNumbered(ids[1]), taken ? 1 : 0);
        const auto rows = journalOf(ids[1]);
        QCOMPARE(rows.last()["outcome"], QStringLiteral("failed"));
        QCOMPARE(rows.last()["run_id"], journalOf(ids[0]).last()["run_id"]);
        if (error.isEmpty()) {
            QCOMPARE(run.rowTexts.value(ids[1]), kTakenElsewhereText);
            QCOMPARE(rows.last()["error_text"], kTakenElsewhereText);
            QCOMPARE(outcomesOf(ids[1]), (QStringList{"accepted/done", "failed/-"}));
            QCOMPARE(run.summary.handled, 3);
            QCOMPARE(run.summary.accepted, 2);
            QCOMPARE(run.summary.elsewhere, 1);
            QCOMPARE(run.summary.failed, 0);
            // the run went on to the next message
            QCOMPARE(ordersNumbered(ids[2]), 1);
            QCOMPARE(provider.waiting(), QStringList());
        } else {
            QCOMPARE(rows.last()["error_text"], error);
            QCOMPARE(run.summary.handled, taken ? 2 : 1);
            QCOMPARE(run.summary.elsewhere, 0);
            QCOMPARE(ordersNumbered(ids[2]), 0);
            QCOMPARE(provider.waiting(), ids.mid(taken ? 2 : 1));
        }
    }

    // An acknowledge answered 404 because another run acknowledged the message after this run
    // started ends that message as handled elsewhere; otherwise it fails as it always has (the
    // TecNet run stops, the ExpertSupplier row shows the error).
    void acknowledgeOfAMessageAnotherRunAcknowledged_data()
    {
        addRaceColumns(); // otherRun: when another run acknowledged the second message; error: the acknowledge's
        for (const int k : {1, 4}) {
            for (const auto& [name, kind, ackError] :
                 {std::tuple{"TecNet REST", Kind::Rest, "Err: Apel EDI Tecnet(2), StatusCode=404"},
                  std::tuple{"ExpertSupplier", Kind::Expert, "Err: Apel EDI ExpertSupp(3), StatusCode=404"}}) {
                QTest::addRow("%s, K = %d, acknowledged meanwhile", name, k) << kind << k << "meanwhile" << "";
                QTest::addRow("%s, K = %d, acknowledged before the run", name, k) << kind << k << "before" << ackError;
                QTest::addRow("%s, K = %d, by no other run", name, k) << kind << k << "" << ackError;
            }
        }
    }
    void acknowledgeOfAMessageAnotherRunAcknowledged()
    {
        QFETCH(Kind, kind);
        QFETCH(int, parallel);
        QFETCH(QString, otherRun);
        QFETCH(QString, error);
        Standin provider(kind);
        const QStringList ids = provider.add(3);
        if (otherRun == u"before")
            journalOfAnotherRun(kind, ids[1], QStringLiteral("already_accepted"), QStringLiteral("done"));
        StandinFaultFields gone = withStatus(404);
        if (otherRun == u"meanwhile") {
            // the other run found our order, acknowledged it and journaled so just before ours arrives
            gone.onArrival = [kind, id = ids[1]] {
                journalOfAnotherRun(kind, id, QStringLiteral("already_accepted"), QStringLiteral("done"));
            };
        }
        provider.failAcknowledgeOf(ids[1], gone);
        DriveOptions options;
        options.parallel = parallel;
        const DrivenRun run = drive(kind, provider, options);

        QCOMPARE(ordersNumbered(ids[1]), 1);
        const bool stops = !error.isEmpty() && kind == Kind::Rest;
        QCOMPARE(run.error, stops ? error : QString());
        QCOMPARE(acceptedAckOf(ids[1]), error.isEmpty() ? QStringLiteral("done") : QStringLiteral("failed"));
        if (error.isEmpty())
            QCOMPARE(run.rowTexts.value(ids[1]), kTakenElsewhereText);
        else if (!stops)
            QCOMPARE(run.rowTexts.value(ids[1]), error);
        QCOMPARE(run.summary.handled, stops ? 1 : 3);
        QCOMPARE(run.summary.accepted, stops ? 2 : 3);
        QCOMPARE(ordersNumbered(ids[2]), stops ? 0 : 1);
        QCOMPARE(provider.acknowledged().contains(ids[2]), !stops);
    }

    // The operator stops the run while the second document to arrive is being fetched. With
    // requests in flight, the documents fetched ahead are abandoned: whatever the first messages
    // reached, the acknowledged ones are a prefix of the list, each with its one order, and the
    // rest untouched and still waiting.
    void stopEndsTheRunBetweenMessages_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("inFlight");
        for (const auto& [name, kind] : kKinds) {
            QTest::newRow(name) << kind << 1;
            QTest::addRow("%s, 4 in flight", name) << kind << 4;
        }
    }
    void stopEndsTheRunBetweenMessages()
    {
        QFETCH(Kind, kind);
        QFETCH(int, inFlight);
        Settings settings = Settings::load();
        const int before = settings.parallelRequests;
        settings.parallelRequests = inFlight;
        Settings::save(settings);
        const auto restore = qScopeGuard([&] {
            settings.parallelRequests = before;
            Settings::save(settings);
        });
        Standin provider(kind);
        const QStringList ids = provider.add(4);
        Window w(kind);
        bool startsDisabled = false, stopShown = false, progressShown = false;
        provider.failFetch(running([&] {
                               onWindowThread([&] {
                                   startsDisabled = std::none_of(w.starts.begin(), w.starts.end(),
                                                                 [](QPushButton* b) { return b->isEnabled(); });
                                   stopShown = w.view->ButtonOpreste->isVisible();
                                   progressShown = w.view->ProgressBarPreluare->isVisible();
                                   w.view->ButtonOpreste->click();
                               });
                           }),
                           2);
        w.take();
        QVERIFY(startsDisabled);
        QVERIFY(stopShown);
        QVERIFY(progressShown);

        QCOMPARE(errors, QStringList());
        if (inFlight == 1) {
            checkStoppedAtTheSecond(provider, w, ids);
        } else {
            const QStringList acknowledged = provider.acknowledged();
            QVERIFY2(acknowledged.size() < ids.size() && acknowledged == ids.mid(0, acknowledged.size()),
                     qPrintable(acknowledged.join(',')));
            QCOMPARE(provider.waiting(), ids.mid(acknowledged.size()));
            for (const QString& id : ids)
                QCOMPARE(ordersNumbered(id), acknowledged.contains(id) ? 1 : 0);
            QCOMPARE(w.status->text(), stoppedRunText(int(acknowledged.size()), int(ids.size())));
        }
        QCOMPARE(BackgroundAction::runningCount(), 0);
        QVERIFY(!w.view->ButtonOpreste->isVisible());
        QVERIFY(!w.view->ProgressBarPreluare->isVisible());
        for (QPushButton* b : w.starts)
            QVERIFY(b->isEnabled());
    }

    // The operator closes the window while the second document is being fetched.
    void closingTheWindowDuringARun_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("stop");
        for (const auto& [name, kind] : kKinds) {
            QTest::addRow("%s, stopped", name) << kind << true;
            QTest::addRow("%s, kept running", name) << kind << false;
        }
    }
    void closingTheWindowDuringARun()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, stop);
        Standin provider(kind);
        const QStringList ids = provider.add(4);
        Window w(kind);
        QStringList asked;
        QuestionBox::setResponder([&](const QString& text) {
            asked << text;
            return stop;
        });
        provider.failFetch(running([&] { onWindowThread([&] { w.form->close(); }); }), 2);
        w.take();

        QCOMPARE(asked, QStringList{kCloseDuringRunQuestion});
        QCOMPARE(w.form->isVisible(), !stop);
        QCOMPARE(errors, QStringList());
        QCOMPARE(BackgroundAction::runningCount(), 0);
        if (stop) {
            checkStoppedAtTheSecond(provider, w, ids);
        } else {
            QCOMPARE(provider.acknowledged(), ids);
            for (const QString& id : ids)
                QCOMPARE(ordersNumbered(id), 1);
            QCOMPARE(w.status->text(), w.completedText(4));
        }
    }

    // Closing the main menu during a run and answering no keeps the menu and the run.
    void menuKeptOpenKeepsTheRun()
    {
        Standin provider(Kind::Rest);
        const QStringList ids = provider.add(2);
        Window w(Kind::Rest);
        TZorim_Menu menu;
        menu.show();
        QStringList asked;
        QuestionBox::setResponder([&](const QString& text) {
            asked << text;
            return false;
        });
        Gate gate;
        provider.failFetch(gate.fault(), 1);
        w.start();
        QTRY_VERIFY_WITH_TIMEOUT(gate.reached(), 60000);
        menu.close();
        QCOMPARE(asked, QStringList{kCloseDuringRunQuestion});
        QVERIFY(menu.isVisible());
        QVERIFY(w.view->isRunning());
        gate.open();
        QVERIFY(BackgroundAction::waitForAll(300000));
        QCOMPARE(provider.acknowledged(), ids);
        QCOMPARE(w.status->text(), w.completedText(2));
    }

    // One accepted, one refused by the order procedure, one failed before the database.
    void journalOfARun_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("failure"); // the failed row's journal text
        QTest::newRow("TecNet REST") << Kind::Rest << "Err: Apel EDI Tecnet(1), StatusCode=404";
        QTest::newRow("TecNet legacy") << Kind::Legacy << "Not Found";
        QTest::newRow("ExpertSupplier") << Kind::Expert << "Err: Apel EDI ExpertSupp(2), StatusCode=404";
    }
    void journalOfARun()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, failure);
        Standin provider(kind);
        const QString accepted = provider.add();
        const QString refused = provider.add(kUnknownBuyer);
        const QString failed = provider.add();
        provider.failFetch(withStatus(404), 3);
        Window w(kind);
        w.take();
        // the REST windows stop on a failed fetch; the legacy one shows it in its row
        QCOMPARE(errors, kind == Kind::Legacy ? QStringList() : QStringList{failure + u'.'});
        if (kind == Kind::Legacy)
            QCOMPARE(w.rowText(failed), failure);

        const auto order = db->exec("select data_doc::text, tip_doc, nr_doc from comanda_client"
                                    " where nr_comanda_client = " + sqlLiteral(accepted));
        QCOMPARE(int(order.size()), 1);
        QCOMPARE(ordersNumbered(refused) + ordersNumbered(failed), 0);

        const auto a = journalOf(accepted), r = journalOf(refused), f = journalOf(failed);
        QCOMPARE(int(a.size()), 1);
        QCOMPARE(int(r.size()), 1);
        QCOMPARE(int(f.size()), 1);
        for (const auto& row : {a[0], r[0], f[0]}) {
            QCOMPARE(row["operator_code"], kOperator);
            QCOMPARE(row["host_name"], QSysInfo::machineHostName());
            QCOMPARE(row["unattended"], QStringLiteral("false"));
            QCOMPARE(row["run_id"], a[0]["run_id"]);
        }
        QCOMPARE(a[0]["outcome"], QStringLiteral("accepted"));
        QCOMPARE(a[0]["ack_state"], QStringLiteral("done"));
        QCOMPARE(a[0]["document"], QString::fromLatin1(provider.served(accepted).toHex()));
        QCOMPARE(a[0]["document_md5"], md5Hex(provider.served(accepted)));
        QCOMPARE(a[0]["order_date"], order[0][0]);
        QCOMPARE(a[0]["order_type"], order[0][1]);
        QCOMPARE(a[0]["order_number"], order[0][2]);
        QVERIFY(a[0]["error_text"].isNull());

        QCOMPARE(r[0]["outcome"], QStringLiteral("refused"));
        QVERIFY(r[0]["ack_state"].isNull());
        QCOMPARE(r[0]["document"], QString::fromLatin1(provider.served(refused).toHex()));
        QCOMPARE(r[0]["document_md5"], md5Hex(provider.served(refused)));
        QCOMPARE(r[0]["error_text"], w.rowText(refused));
        QVERIFY2(r[0]["error_text"].contains(QStringLiteral("Partener necunoscut: ") + kUnknownBuyer),
                 qPrintable(r[0]["error_text"]));
        QVERIFY(r[0]["order_number"].isNull());

        QCOMPARE(f[0]["outcome"], QStringLiteral("failed"));
        QVERIFY(f[0]["ack_state"].isNull());
        QVERIFY(f[0]["document"].isNull());
        QVERIFY(f[0]["document_md5"].isNull());
        QCOMPARE(f[0]["error_text"], failure);

        const auto run = db->exec("select operator_code, host_name, ended_at is not null from zorel.intake_run"
                                  " where id = " + a[0]["run_id"]);
        QCOMPARE(run.at(0), (QStringList{kOperator, QSysInfo::machineHostName(), "t"}));
        QCOMPARE(provider.acknowledged(), QStringList{accepted});
        QCOMPARE(provider.waiting(), (QStringList{refused, failed}));
    }

    // A message accepted before comes back under its id with other content (its acknowledge
    // had failed, and the provider replaced the document): neither taken nor acknowledged.
    void conflictIsNeitherTakenNorAcknowledged_data() { addKinds(); }
    void conflictIsNeitherTakenNorAcknowledged()
    {
        QFETCH(Kind, kind);
        Standin provider(kind);
        const QString id = provider.add();
        provider.failAcknowledgeOf(id, withStatus(500));
        Window w(kind);
        w.take();
        errors.clear();
        const QByteArray accepted = provider.served(id);
        provider.changeContent(id);
        QVERIFY(provider.served(id) != accepted);

        w.take();
        QCOMPARE(errors, QStringList());
        QCOMPARE(w.rowText(id), kConflictText);
        QCOMPARE(w.status->text(), w.completedText(1));
        QCOMPARE(ordersNumbered(id), 1);
        QCOMPARE(provider.waiting(), QStringList{id});
        QVERIFY(!provider.acknowledged().contains(id));
        QCOMPARE(outcomesOf(id), (QStringList{"accepted/failed", "conflict/-"}));
        const auto rows = journalOf(id);
        QCOMPARE(rows[1]["document"], QString::fromLatin1(provider.served(id).toHex()));
        QCOMPARE(rows[1]["document_md5"], md5Hex(provider.served(id)));
        QCOMPARE(rows[1]["order_number"], rows[0]["order_number"]);
        QCOMPARE(rows[1]["error_text"], kConflictText);
        QCOMPARE(rows[0]["document_md5"], md5Hex(accepted));
    }

    // A list that names one message twice, the second time with other content: as before, the
    // second is the message this run took, only acknowledged again, never a conflict.
    void messageListedTwiceIsOneMessage()
    {
        Standin provider(Kind::Rest);
        const QString id = provider.add();
        provider.addAgainWithOtherContent(id);
        Window w(Kind::Rest);
        w.take();
        QCOMPARE(errors, QStringList());
        QCOMPARE(outcomesOf(id), (QStringList{"accepted/done", "already_accepted/done"}));
        QCOMPARE(ordersNumbered(id), 1);
        QCOMPARE(provider.acknowledged(), (QStringList{id, id}));
        QCOMPARE(provider.waiting(), QStringList());
    }

    // A document that cannot be read stops the run where it stops, its bytes journaled; the
    // window's "Sterge Mesaj" (ExpertSupplier) removes it with the MD5 of those bytes.
    void undecodableDocumentIsKept_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("TecNet REST, payload not UTF-8") << Kind::Rest;
        QTest::newRow("ExpertSupplier, ISO-8859-2") << Kind::Expert;
    }
    void undecodableDocumentIsKept()
    {
        QFETCH(Kind, kind);
        Standin provider(kind);
        const QString first = provider.add();
        const QString broken = provider.add();
        const QString last = provider.add();
        QByteArray bytes;
        if (kind == Kind::Expert) {
            bytes = QByteArray("{\"orderNumber\": \"") + broken.toLatin1() + "\", \"note\": \"Comand\xE3 \xBA" "i \xFE" "ap\"}";
            provider.serveBytes(broken, bytes);
        } else {
            provider.failFetchOf(broken, TecNetStandin::Fault::brokenPayload());
        }
        Window w(kind);
        w.take();
        QCOMPARE(int(errors.size()), 1);
        QCOMPARE(provider.acknowledged(), QStringList{first});
        QCOMPARE(w.rowText(last), QString());
        const auto rows = journalOf(broken);
        QCOMPARE(int(rows.size()), 1);
        QCOMPARE(rows[0]["outcome"], QStringLiteral("failed"));
        QVERIFY2(rows[0]["error_text"].endsWith(errors[0].chopped(1)), qPrintable(rows[0]["error_text"]));
        QVERIFY(!rows[0]["document"].isEmpty());
        if (kind == Kind::Expert) {
            QCOMPARE(rows[0]["document"], QString::fromLatin1(bytes.toHex()));
            QCOMPARE(rows[0]["document_md5"], md5Hex(bytes));
            // the run stopped on it: it is the current row
            errors.clear();
            auto* window = static_cast<TZorim_ExpertSupp_PreluareComenzi_REST*>(w.form.get());
            QTest::mouseClick(window->ButtonStergeMesaj, Qt::LeftButton);
            QVERIFY(BackgroundAction::waitForAll(300000));
            QCOMPARE(errors, QStringList());
            QCOMPARE(w.rowText(broken), QStringLiteral("sters"));
            QCOMPARE(provider.acknowledged(), (QStringList{first, broken}));
            QCOMPARE(outcomesOf(broken), (QStringList{"failed/-", "deleted/done"}));
            QCOMPARE(journalOf(broken)[1]["document"], QString::fromLatin1(bytes.toHex()));
        }
    }

    // Once the acceptance statement returned, the order exists: outputs that cannot be read
    // go into the row and onto the accepted row, and the acknowledge goes out.
    void unreadableOutputsAreStillAccepted_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("TecNet REST") << Kind::Rest;
        QTest::newRow("TecNet legacy") << Kind::Legacy;
    }
    void unreadableOutputsAreStillAccepted()
    {
        QFETCH(Kind, kind);
        Standin provider(kind);
        const QString id = provider.add();
        Window w(kind);
        {
            ProcedureSwap swap(kind,
                               QStringLiteral("return query select r.pdatadoc, r.ptipdoc, 7 "
                                              "from real_procedure(pemitent, pcmdc) r;"),
                               QStringLiteral("out pdatadoc date, out ptipdoc text, out pnrdoc integer"));
            w.take();
        }
        QCOMPARE(errors, QStringList());
        const QString error = QStringLiteral(
            "o_preluare_xml_cmd_c_edi_tecnet: Type mismatch for field 'pnrdoc', expecting: text actual: integer");
        QCOMPARE(w.rowText(id), unreadableOutputsText(error, QStringLiteral("Comanda preluata in QEL, data = , nr = ")) +
                                    QStringLiteral(" (mesaj sters)"));
        QCOMPARE(ordersNumbered(id), 1);
        QCOMPARE(provider.acknowledged(), QStringList{id});
        QCOMPARE(outcomesOf(id), QStringList{"accepted/done"});
        QCOMPARE(journalOf(id)[0]["error_text"], error);
    }

    // A procedure call that returns no row is refused and not acknowledged, with no accepted row.
    void procedureWithoutARowIsRefused_data() { addKinds(); }
    void procedureWithoutARowIsRefused()
    {
        QFETCH(Kind, kind);
        Standin provider(kind);
        const QString id = provider.add();
        Window w(kind);
        {
            ProcedureSwap swap(kind, QStringLiteral("return;"));
            w.take();
        }
        QCOMPARE(errors, QStringList());
        QCOMPARE(w.rowText(id), kNoProcedureRowText);
        QCOMPARE(w.status->text(), w.completedText(1));
        QCOMPARE(provider.acknowledged(), QStringList());
        QCOMPARE(provider.waiting(), QStringList{id});
        QCOMPARE(outcomesOf(id), QStringList{"refused/-"});

        w.take();
        QCOMPARE(w.rowText(id), takenText(kind, id, false));
        QCOMPARE(outcomesOf(id), (QStringList{"refused/-", "accepted/done"}));
    }

    // The connection is lost while the acceptance statement runs: nobody knows whether it
    // committed, so the message is journaled unknown and not acknowledged; the next run
    // settles it from the journal: not committed, it is taken; committed (its accepted row
    // written here as the lost commit would have), it is only acknowledged.
    void connectionLostDuringAcceptanceIsUnknown_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("committed");
        QTest::newRow("TecNet REST") << Kind::Rest << false;
        QTest::newRow("ExpertSupplier") << Kind::Expert << false;
        QTest::newRow("TecNet REST, committed") << Kind::Rest << true;
        QTest::newRow("ExpertSupplier, committed") << Kind::Expert << true;
    }
    void connectionLostDuringAcceptanceIsUnknown()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, committed);
        Standin provider(kind);
        const QString id = provider.add();
        const QString next = provider.add();
        Window w(kind);
        {
            ProcedureSwap swap(kind, QStringLiteral("perform pg_sleep(60); return query select * from real_procedure(pemitent, pcmdc);"));
            w.start();
            const QString sleeping = QStringLiteral(
                "select pid from pg_stat_activity where datname = current_database() and wait_event = 'PgSleep'");
            QTRY_VERIFY_WITH_TIMEOUT(!db->value(sleeping).isNull(), 60000);
            db->exec(QStringLiteral("select pg_terminate_backend(%1)").arg(db->value(sleeping)));
            // the next message meets the same procedure: it sleeps too, and is cut off as well
            QTRY_VERIFY_WITH_TIMEOUT(outcomesOf(id) == QStringList{"unknown/-"}, 60000);
            QTRY_VERIFY_WITH_TIMEOUT(!db->value(sleeping).isNull(), 60000);
            db->exec(QStringLiteral("select pg_terminate_backend(%1)").arg(db->value(sleeping)));
            QVERIFY(BackgroundAction::waitForAll(300000));
        }
        QCOMPARE(errors, QStringList());
        QVERIFY2(w.rowText(id).startsWith(kReplyLostText), qPrintable(w.rowText(id)));
        QCOMPARE(provider.acknowledged(), QStringList());
        QCOMPARE(ordersNumbered(id), 0);
        if (committed)
            db->exec(QStringLiteral("insert into zorel.intake_journal (provider, message_id, document, document_md5,"
                                    " outcome, order_number, ack_state) values (%1, %2, decode(%3, 'hex'), %4,"
                                    " 'accepted', 'LOST-1', 'pending')")
                         .arg(sqlLiteral(kind == Kind::Expert ? "expertsupplier" : "tecnet"), sqlLiteral(id),
                              sqlLiteral(QString::fromLatin1(provider.served(id).toHex())),
                              sqlLiteral(md5Hex(provider.served(id)))));

        w.take();
        QCOMPARE(errors, QStringList());
        if (committed) {
            QVERIFY2(w.rowText(id).contains(QStringLiteral("LOST-1")), qPrintable(w.rowText(id)));
            QCOMPARE(outcomesOf(id), (QStringList{"unknown/-", "accepted/done", "already_accepted/done"}));
            QCOMPARE(ordersNumbered(id), 0); // no second procedure call
        } else {
            QCOMPARE(w.rowText(id), takenText(kind, id, false));
            QCOMPARE(outcomesOf(id), (QStringList{"unknown/-", "accepted/done"}));
        }
        QCOMPARE(provider.acknowledged(), (QStringList{id, next}));
    }

    // A TecNet REST acknowledge that fails stops the run on its own row at any number of
    // requests in flight: "Sterge Mesaj" then acknowledges that message, not the next.
    void runStopsOnTheFailedAcknowledgesRow_data()
    {
        QTest::addColumn<int>("inFlight");
        QTest::newRow("one after another") << 1;
        QTest::newRow("4 in flight") << 4;
    }
    void runStopsOnTheFailedAcknowledgesRow()
    {
        QFETCH(int, inFlight);
        const ParallelRequests k(inFlight);
        Standin provider(Kind::Rest);
        const QStringList ids = provider.add(4);
        provider.failAcknowledgeOf(ids[1], withStatus(500));
        Window w(Kind::Rest);
        w.take();
        QCOMPARE(errors, QStringList{"Err: Apel EDI Tecnet(2), StatusCode=500."});
        QCOMPARE(provider.acknowledged(), QStringList{ids[0]});
        QCOMPARE(ordersNumbered(ids[2]), 0);

        errors.clear();
        auto* window = static_cast<TZorim_TecNet_PreluareComenzi_REST*>(w.form.get());
        QTest::mouseClick(window->Button3, Qt::LeftButton);
        QVERIFY(BackgroundAction::waitForAll(300000));
        QCOMPARE(errors, QStringList());
        QCOMPARE(provider.acknowledged(), (QStringList{ids[0], ids[1]}));
        QCOMPARE(provider.waiting(), ids.mid(2));
        QCOMPARE(window->LabelStatus->text(), QStringLiteral("Comanda %1, a fost marcata ca preluata.").arg(ids[1]));
    }

    // The acceptance statement makes its own commit durable when the database's default is not
    // (a setting of its transaction only: nothing of it stays on a pooled connection). A trigger
    // on the journal sees what the accepted row's insert runs under.
    void acceptanceCommitsDurably()
    {
        db->exec(QStringLiteral(
            "create table seen_commit (outcome text, setting text);"
            "create function note_commit() returns trigger language plpgsql as $t$ begin "
            "insert into seen_commit values (new.outcome, current_setting('synchronous_commit')); return new; end $t$;"
            "create trigger note_commit before insert on zorel.intake_journal for each row execute function note_commit();"
            "alter database %1 set synchronous_commit = off")
                     .arg(db->name()));
        const auto restore = qScopeGuard([] {
            db->exec(QStringLiteral("alter database %1 reset synchronous_commit;"
                                    "drop trigger note_commit on zorel.intake_journal; drop function note_commit();"
                                    "drop table seen_commit")
                         .arg(db->name()));
        });
        Standin provider(Kind::Rest);
        const QString id = provider.add();
        Window w(Kind::Rest);
        w.take();
        QCOMPARE(errors, QStringList());
        QCOMPARE(w.rowText(id), takenText(Kind::Rest, id, false));
        QCOMPARE(db->exec(QStringLiteral("select outcome, setting from seen_commit")),
                 (std::vector<QStringList>{{"accepted", "on"}}));
        QCOMPARE(db->value(QStringLiteral("select setting from pg_settings where name = 'synchronous_commit'")),
                 QStringLiteral("off"));
    }

    // A company database where the program's user may not create the journal's schema.
    void runWithoutTheJournal_data() { addKinds(); }
    void runWithoutTheJournal()
    {
        QFETCH(Kind, kind);
        const PgCluster& pg = PgCluster::get();
        const QString name = db->name() + QStringLiteral("_nojournal");
        pg.exec(QStringLiteral("postgres"), QStringLiteral("create database %1").arg(name));
        struct Restore {
            QString name;
            ~Restore()
            {
                db->point(dmCon->conQel);
                PgCluster::get().exec(QStringLiteral("postgres"),
                                      QStringLiteral("drop database if exists %1 with (force)").arg(name));
            }
        } restore{name};
        // an administrator's database: the tables are the superuser's, qel may only use them
        pg.exec(name, QString::fromUtf8(sampleCompanySql()));
        // the sample schema brings the journal along: this database must start without it
        pg.exec(name, QStringLiteral("drop schema zorel cascade"));
        pg.exec(name, QStringLiteral("grant select, insert, update, delete on all tables in schema public to qel;"
                                     "grant usage, select on all sequences in schema public to qel"));
        QCOMPARE(pg.exec(name, QStringLiteral("select has_database_privilege('qel', current_database(), 'CREATE')"))
                     .at(0)
                     .at(0),
                 QStringLiteral("f"));

        Standin provider(kind); // points the own database's row; copy it over
        const auto config =
            db->exec(QStringLiteral("select firma, adresa_ip, user_name, user_pass from firma_servicii_web"));
        for (const QStringList& row : config)
            pg.exec(name, QStringLiteral("update firma_servicii_web set protocol_transmisie = 'http', adresa_ip = %1, "
                                         "user_name = %2, user_pass = %3 where firma = %4")
                              .arg(sqlLiteral(row[1]), sqlLiteral(row[2]), sqlLiteral(row[3]), sqlLiteral(row[0])));
        const QStringList ids = provider.add(2);
        dmCon->conQel.setDatabase(name);
        Window w(kind);
        w.take();

        QCOMPARE(errors, QStringList());
        QCOMPARE(w.view->LabelJurnal->text(), kJournalUnavailableNotice);
        QCOMPARE(provider.acknowledged(), ids);
        for (const QString& id : ids) {
            const QString count = "select count(*) from comanda_client where nr_comanda_client = " + sqlLiteral(id);
            QCOMPARE(pg.exec(name, count).at(0).at(0), QStringLiteral("1"));
        }
        QCOMPARE(w.status->text(), w.completedText(2));
        QCOMPARE(pg.exec(name, QStringLiteral("select count(*) from pg_namespace where nspname = 'zorel'")).at(0).at(0),
                 QStringLiteral("0"));
    }
};

int main(int argc, char** argv)
{
    return runIntakeFaultTests<TestIntakeEngine>(argc, argv, QStringLiteral("engine"), db);
}

#include "test_intake_engine.moc"
