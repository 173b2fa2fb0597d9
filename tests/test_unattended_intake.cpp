// zorel-intake as a scheduler runs it: a separate process against the test cluster and the
// providers' stand-ins, judged by its exit status, its lines and what it left behind.
#include "ExpertSuppStandin.h"
#include "TecNetStandin.h"
#include "TestEnv.h"
#include "intake_process.h"
#include "test_faults_common.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <optional>
#include <unistd.h>
#include <nlohmann/json.hpp>

using namespace zorel;
using namespace zorel::test;

namespace {

// Operator password that runs pass by default through intakeEnvironment. passwordSources also
// writes it into password files, then checks that neither it nor "gresita" ever shows up in a
// run's output.
const QString kPassword = QStringLiteral("parola1");
// A buyer code the cases expect the intake to refuse. Each row that queues it expects the outcome
// "refused" and at least exit 1.
const QString kUnknownBuyer = QStringLiteral("CLI999");
// The uid and gid that the foreign-owner password case chowns the file to. That row only runs as
// root and is skipped otherwise.
const uid_t kNobody = 65534;

// Set in main before qExec and cleared after it. Every helper below that reads the journal, runs
// or order book dereferences it, so they work only inside test slots.
OwnCompanyDatabase* db = nullptr;
// ShortLease and noSessionBusNoWarning rewrite the settings through it. writeSettings() with no
// pairs is what each of them calls to put the settings back.
TestEnv* testEnv = nullptr;
// main builds it from the test process's pid, so each test process registers and later deletes its
// own row in m_firma.
QString company; // the directory's name for db

// The directory points the company at the pgbouncer in front of the cluster while it lives.
class ThroughPooler {
public:
    // Repoints on construction. The destructor always points back at the direct port, so a QVERIFY
    // that returns early from a test still leaves the directory unpooled for the next test.
    explicit ThroughPooler(bool pooled) { point(pooled); }
    ~ThroughPooler() { point(false); }

private:
    // Only the row's port changes, to pg.portVia(pooled). Host and database name stay as main
    // inserted them. The statement runs in the qel_mob database, not in the company's own.
    static void point(bool pooled)
    {
        const PgCluster& pg = PgCluster::get();
        pg.exec(QStringLiteral("qel_mob"), QStringLiteral("update m_firma set port = %1 where nume_firma = %2")
                                               .arg(pg.portVia(pooled))
                                               .arg(sqlLiteral(company)));
    }
};

// A short lease term for the test's runs while it lives.
class ShortLease {
public:
    // Writes journal/lease_seconds for the runs started while this object lives.
    // killedRunsLeaseIsTakenOver uses 2 seconds, so its 20-second retry loop outlasts the dead
    // run's lease.
    explicit ShortLease(int seconds) { testEnv->writeSettings({{"journal/lease_seconds", QString::number(seconds)}}); }
    ~ShortLease() { testEnv->writeSettings(); }
};

// Binds the providers' queues to the company database. Tests reach the tecnet side through tn and
// the expertsupplier side through es to queue messages, hold replies and make calls fail.
class Providers : public IntakeProviders {
public:
    Providers() : IntakeProviders(*db, QStringLiteral("UN")) {}
};

using Run = IntakeRun;

// Defaults come first and extra is appended. For example, ("all", {"--list-only"}) gives --company
// <company> --operator OP1 --provider all --list-only. exitStatus overwrites defaults in place by
// finding the option name in this list.
QStringList intakeArguments(const QString& provider, const QStringList& extra = {})
{
    return QStringList{"--company", company, "--operator", "OP1", "--provider", provider} + extra;
}

// Starts the process without waiting for it. passwordSources passes std::nullopt for its "<unset>"
// rows, and the "neither" row then expects the variable's name in the error text.
void start(QProcess& p, const QStringList& arguments, const std::optional<QString>& password = kPassword)
{
    startIntake(p, arguments, intakeEnvironment(password));
}

// Waits for a process started with start() and collects its exit code and output into a Run.
Run finish(QProcess& p)
{
    return finishIntake(p);
}

// Starts and finishes in one call. Used when nothing has to happen while the process runs.
Run intake(const QStringList& arguments, const std::optional<QString>& password = kPassword)
{
    return runIntake(arguments, intakeEnvironment(password));
}

// Waits (spinning the event loop) until the hold has a reply waiting.
bool reached(const ReplyHold& hold, int timeoutMs = 60000)
{
    // Polls every 10 ms until the deadline, 60 s by default. Returns false on timeout, and callers
    // wrap it in QVERIFY so a run that never reaches the held call fails the row instead of
    // hanging.
    QDeadlineTimer deadline(timeoutMs);
    while (hold.arrivals() == 0 && !deadline.hasExpired())
        QTest::qWait(10);
    return hold.arrivals() > 0;
}

// The text lines' messages: provider, id, text unescaped.
struct Line {
    // All three fields hold the unescaped text. id and text go through unescaped(); provider is
    // taken as printed.
    QString provider, id, text;
};

// Reverses the output's backslash escapes. "\t", "\n" and "\r" become tab, newline and carriage
// return, and any other escaped character stands for itself, so a doubled backslash gives one
// backslash. A backslash at the very end is kept as is.
QString unescaped(const QString& field)
{
    QString s;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Plain characters, and a lone trailing backslash (i + 1 == size), are copied unchanged.
        if (field[i] != u'\\' || i + 1 == field.size()) {
            s += field[i];
            continue;
        }
        // Consumes the character after the backslash, so the loop's ++i moves past both. For
        // example, the four characters a, backslash, t, b become a, tab, b.
        const QChar c = field[++i];
        s += c == u't' ? QChar(u'\t') : c == u'n' ? QChar(u'\n') : c == u'r' ? QChar(u'\r') : c;
    }
    return s;
}

// A message line is exactly three tab-separated fields whose first field is not "summary". Tabs
// inside the text are escaped, so they cannot add fields. JSON lines are not three fields, so a
// --json run yields no message lines.
QList<Line> messageLines(const Run& r)
{
    QList<Line> lines;
    for (const QString& l : r.lines()) {
        const QStringList f = l.split(u'\t');
        // Three-field lines starting with "summary" are left to summaryOf.
        if (f.size() == 3 && f[0] != u"summary")
            lines.append({f[0], unescaped(f[1]), unescaped(f[2])});
    }
    return lines;
}

// The summary line's fields, key=value.
QMap<QString, QString> summaryOf(const Run& r, const QString& provider)
{
    // Reads a line such as "summary\ttecnet\twaiting=2 status=0" into {waiting: "2", status: "0"}.
    // section(u'=', 1) keeps everything after the first '='. If the provider has no summary line,
    // the map is empty.
    QMap<QString, QString> fields;
    for (const QString& l : r.lines()) {
        const QStringList f = l.split(u'\t');
        if (f.size() == 3 && f[0] == u"summary" && f[1] == provider)
            for (const QString& kv : f[2].split(u' '))
                fields[kv.section(u'=', 0, 0)] = kv.section(u'=', 1);
    }
    return fields;
}

// The journal's outcomes of these messages, in message order.
QStringList journalOutcomes(const QStringList& ids)
{
    // One entry per id, in the order of ids. string_agg joins several rows of one message in id
    // order, for example "accepted,failed" when another run's row precedes this run's. The
    // expected lists use an empty string for a message with no journal rows.
    QStringList outcomes;
    for (const QString& id : ids)
        outcomes << db->value(QStringLiteral("select string_agg(outcome, ',' order by id) from zorel.intake_journal "
                                             "where message_id = %1")
                                  .arg(sqlLiteral(id)));
    return outcomes;
}

QString ordersOf(const QString& id)
{
    // The count comes back as text, so tests compare it with "0" or "1".
    return db->value(QStringLiteral("select count(*) from comanda_client where nr_comanda_client = %1").arg(sqlLiteral(id)));
}

// Each test starts from an empty order book and journal, so texts and numbers repeat.
void resetCompany()
{
    // Restarting the order sequence makes each test's first order get the same number.
    // logsInAsTheWindowAndJournalsUnattended matches CMD000001 in the message text because of
    // this.
    db->exec(QStringLiteral("delete from comanda_client; alter sequence comanda_client_nr_seq restart; "
                            "delete from zorel.intake_journal; delete from zorel.intake_run"));
}

} // namespace

// QtTest calls init before every test function and before each data row, so every row starts from
// an emptied order book, journal and run table.
class TestUnattendedIntake : public QObject {
    Q_OBJECT
private slots:
    void init() { resetCompany(); }

    void exitStatus_data();
    void exitStatus();
    void logsInAsTheWindowAndJournalsUnattended();
    void passwordSources_data();
    void passwordSources();
    void noSessionBusNoWarning_data();
    void noSessionBusNoWarning();
    void passwordLeavesTheEnvironment_data();
    void passwordLeavesTheEnvironment();
    void busyLock_data();
    void busyLock();
    void stopSignal_data();
    void stopSignal();
    void jsonHoldsTheTextOutcomes_data();
    void jsonHoldsTheTextOutcomes();
    void listOnly();
    void journalRequired_data();
    void journalRequired();
    void killedRunsLeaseIsTakenOver_data();
    void killedRunsLeaseIsTakenOver();
    void racingRunsThroughThePooler();
    void conflictIsNotTaken_data();
    void conflictIsNotTaken();
    void summaryOfAFailedRun();
    void runWhoseLeaseIsTakenOverStops_data();
    void runWhoseLeaseIsTakenOverStops();
};

// The fault a case sets up at the providers before the run.
// TakenByAnotherRun: the first message's fetch is answered 404, and the journal holds another
// run's accepted row for it.
enum class Fault { None, TecNetListDown, EsDownloadDown, EsConfirmRefused, TakenByAnotherRun };

// Across the rows, exit 0 means everything was taken or nothing waited, and 1 means a refusal or
// refused confirmation. 2 means a provider, company or journal failure, and 64 means a usage
// error.
void TestUnattendedIntake::exitStatus_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QStringList>("tecnetBuyers");
    QTest::addColumn<QStringList>("esBuyers");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("stderrHolds");
    QTest::addColumn<QStringList>("outcomes"); // journal outcomes of the queued messages, tecnet first

    const QStringList none;
    const QStringList two{"CLI001", "CLI002"};
    // Faults travel as int because the data column is declared int; exitStatus casts them back.
    const auto F = [](Fault f) { return int(f); };
    QTest::newRow("tecnet, all taken") << "tecnet" << two << none << F(Fault::None) << none << 0 << ""
                                       << QStringList{"accepted", "accepted"};
    QTest::newRow("expertsupplier, all taken") << "expertsupplier" << none << two << F(Fault::None) << none << 0 << ""
                                               << QStringList{"accepted", "accepted"};
    QTest::newRow("tecnet, none waiting") << "tecnet" << none << none << F(Fault::None) << none << 0 << "" << none;
    // the window says "nu sunt comenzi noi" in an error box; unattended that is simply nothing to do
    QTest::newRow("expertsupplier, none waiting") << "expertsupplier" << none << none << F(Fault::None) << none << 0 << ""
                                                  << none;
    // The second tecnet message has the unknown buyer, so it is journaled refused and not put in
    // the order book.
    QTest::newRow("tecnet, one refused") << "tecnet" << QStringList{"CLI001", kUnknownBuyer} << none << F(Fault::None)
                                         << none << 1 << "" << QStringList{"accepted", "refused"};
    QTest::newRow("all, refused at expertsupplier only")
        << "all" << two << QStringList{kUnknownBuyer} << F(Fault::None) << none << 1 << ""
        << QStringList{"accepted", "accepted", "refused"};
    QTest::newRow("expertsupplier, confirmation refused")
        << "expertsupplier" << none << QStringList{"CLI001"} << F(Fault::EsConfirmRefused) << none << 1 << ""
        << QStringList{"accepted"};
    // a message another run took ends alone, with nothing left to do
    QTest::newRow("tecnet, first taken by another run, through pgbouncer")
        << "tecnet" << two << none << F(Fault::TakenByAnotherRun) << none << 0 << ""
        << QStringList{"accepted,failed", "accepted"};
    QTest::newRow("expertsupplier, first taken by another run")
        << "expertsupplier" << none << two << F(Fault::TakenByAnotherRun) << none << 0 << ""
        << QStringList{"accepted,failed", "accepted"};
    // The list call fails before any message is fetched, so neither queued message gets a journal
    // row.
    QTest::newRow("tecnet, list fails") << "tecnet" << two << none << F(Fault::TecNetListDown) << none << 2
                                        << "Err: Apel EDI Tecnet, StatusCode=503" << QStringList{"", ""};
    QTest::newRow("expertsupplier, download fails")
        << "expertsupplier" << none << QStringList{"CLI001"} << F(Fault::EsDownloadDown) << none << 2
        << "Err: Apel EDI ExpertSupp(2), StatusCode=404" << QStringList{"failed"};
    // a failure is worse than a refusal: "all" exits with the worst of both
    QTest::newRow("all, tecnet fails, expertsupplier refuses")
        << "all" << two << QStringList{kUnknownBuyer} << F(Fault::TecNetListDown) << none << 2
        << "Err: Apel EDI Tecnet, StatusCode=503" << QStringList{"", "", "refused"};
    // The extra pair replaces the default --company value rather than adding a second --company.
    QTest::newRow("unknown company") << "tecnet" << two << none << F(Fault::None)
                                     << QStringList{"--company", "Nu Exista SRL"} << 2 << "Companie inexistenta"
                                     << QStringList{"", ""};
    QTest::newRow("unknown provider") << "tecnet" << two << none << F(Fault::None)
                                      << QStringList{"--provider", "edifact"} << 64
                                      << "Furnizor necunoscut: edifact" << QStringList{"", ""};
    // "--password" is not among the default options, so the pair is appended and rejected as
    // unknown.
    QTest::newRow("unknown option") << "tecnet" << two << none << F(Fault::None) << QStringList{"--password", "x"} << 64
                                    << "Unknown option 'password'" << QStringList{"", ""};
    // A single extra element is never matched by the pairwise loop, so it is appended as a stray
    // argument.
    QTest::newRow("stray argument") << "tecnet" << two << none << F(Fault::None) << QStringList{"parola1"} << 64
                                    << "Argument neasteptat: parola1" << QStringList{"", ""};
}

void TestUnattendedIntake::exitStatus()
{
    QFETCH(QString, provider);
    QFETCH(QStringList, tecnetBuyers);
    QFETCH(QStringList, esBuyers);
    QFETCH(int, fault);
    QFETCH(QStringList, extra);
    QFETCH(int, expected);
    QFETCH(QString, stderrHolds);
    QFETCH(QStringList, outcomes);

    Providers providers;
    // Engaged only in the tecnet taken-by-another-run case. Its destructor then repoints the
    // directory at the direct port when the row ends.
    std::optional<ThroughPooler> pooler;
    QStringList ids;
    // ids holds tecnet messages first, then expertsupplier, which is the order the outcomes column
    // lists them in.
    for (const QString& b : tecnetBuyers)
        ids << providers.add(QStringLiteral("tecnet"), b);
    for (const QString& b : esBuyers)
        ids << providers.add(QStringLiteral("expertsupplier"), b);
    switch (Fault(fault)) {
    case Fault::None: break;
    case Fault::TecNetListDown:
        // failEvery makes every call of that kind fail for the whole run.
        providers.tn.failEvery(TecNetStandin::Request::List, TecNetStandin::Fault::withStatus(503));
        break;
    case Fault::EsDownloadDown:
        providers.es.failEvery(ExpertSuppStandin::Call::Download, ExpertSuppStandin::Fault::withStatus(404));
        break;
    case Fault::EsConfirmRefused:
        providers.es.failEvery(ExpertSuppStandin::Call::Confirm, ExpertSuppStandin::Fault::withStatus(500));
        break;
    case Fault::TakenByAnotherRun: {
        // the journal's look at the other run's rows holds through the pooler too
        if (!tecnetBuyers.isEmpty())
            pooler.emplace(true);
        // The other run's journal row belongs to the provider that holds ids[0]: tecnet when any
        // tecnet buyer is queued, else expertsupplier.
        const QString key = tecnetBuyers.isEmpty() ? QStringLiteral("expertsupplier") : QStringLiteral("tecnet");
        if (tecnetBuyers.isEmpty())
            providers.es.failCallFor(ExpertSuppStandin::Call::Download, ids[0], ExpertSuppStandin::Fault::withStatus(404));
        else
            providers.tn.failRequestFor(TecNetStandin::Request::Fetch, ids[0], TecNetStandin::Fault::withStatus(404));
        // Creates a run from another operator and host with backend_pid 0, plus a done, accepted
        // journal row for ids[0]. The run under test must then see the first message as taken
        // elsewhere. Its 404 fetch adds the "failed" row seen in "accepted,failed", yet the
        // summary counts it elsewhere, not failed.
        db->exec(QStringLiteral("with r as (insert into zorel.intake_run (provider, operator_code, host_name, backend_pid)"
                                " values (%1, 'OP2', 'alta-statie', 0) returning id)"
                                " insert into zorel.intake_journal (run_id, provider, message_id, outcome, ack_state)"
                                " select id, %1, %2, 'accepted', 'done' from r")
                     .arg(sqlLiteral(key), sqlLiteral(ids[0])));
        break;
    }
    }

    // later options win over the defaults given first
    QStringList arguments = intakeArguments(provider);
    // Walks extra in pairs. When the option already appears in arguments, its value is overwritten
    // and the pair is removed, and i -= 2 revisits the elements that shifted down. {"--company",
    // "Nu Exista SRL"} leaves extra empty, while {"parola1"} never enters the loop (0 + 1 < 1 is
    // false).
    for (qsizetype i = 0; i + 1 < extra.size(); i += 2) {
        const qsizetype at = arguments.indexOf(extra[i]);
        if (at >= 0) {
            arguments[at + 1] = extra[i + 1];
            extra.remove(i, 2);
            i -= 2;
        }
    }
    const Run r = intake(arguments + extra);
    // The failure message carries the exit code, stdout and stderr, so a wrong status shows what
    // the run printed.
    QVERIFY2(r.exitCode == expected, qPrintable(QStringLiteral("exit %1\n%2%3").arg(r.exitCode).arg(r.out, r.err)));
    // An empty stderrHolds means the run must report no error at all. Otherwise only the start of
    // the error text is checked.
    if (stderrHolds.isEmpty())
        QCOMPARE(r.errors(), QString());
    else
        QVERIFY2(r.errors().startsWith(stderrHolds), qPrintable(r.err));
    QCOMPARE(journalOutcomes(ids), outcomes);
    // every accepted message is in the order book once, and no other
    for (int i = 0; i < ids.size(); ++i)
        QCOMPARE(ordersOf(ids[i]), outcomes[i] == u"accepted" ? QStringLiteral("1") : QStringLiteral("0"));
    // Only runs that exit 0 or 1 went through every message. A status of 2 can cut the run short,
    // so line counts are not checked then.
    if (expected == 0 || expected == 1) {
        // one line per message, then the summary with the same status
        QCOMPARE(messageLines(r).size(), ids.size());
        // With "all", each provider prints its own summary line.
        for (const QString& p : provider == u"all" ? QStringList{"tecnet", "expertsupplier"} : QStringList{provider})
            QVERIFY2(summaryOf(r, p).contains(QStringLiteral("status")), qPrintable(r.out));
    }
    // The message taken by another run is counted as elsewhere, and the failed count stays 0 even
    // though the journal holds a "failed" row for it.
    if (Fault(fault) == Fault::TakenByAnotherRun) {
        QCOMPARE(summaryOf(r, provider).value(QStringLiteral("elsewhere")), QStringLiteral("1"));
        QCOMPARE(summaryOf(r, provider).value(QStringLiteral("failed")), QStringLiteral("0"));
    }
    // Usage errors print nothing on stdout, not even a summary.
    if (expected == 64)
        QCOMPARE(r.out, QString());
}

void TestUnattendedIntake::logsInAsTheWindowAndJournalsUnattended()
{
    Providers providers;
    const QString id = providers.add(QStringLiteral("tecnet"));
    // Counts OP1's "in" rows in the login log. A wrong password must add none; a good run adds
    // exactly one.
    const QString logCount = QStringLiteral("select count(*) from super_login_log_apl "
                                            "where utiliz = 'OP1' and aplic = 'Zorel' and actiune = 'in'");
    const int before = db->value(logCount).toInt();

    // Passes the wrong password through the environment. Login fails with exit 2 before any
    // message is touched.
    const Run refused = intake(intakeArguments(QStringLiteral("tecnet")), QStringLiteral("gresita"));
    QCOMPARE(refused.exitCode, 2);
    QCOMPARE(refused.errors(), QStringLiteral("User, Password eronate"));
    QCOMPARE(db->value(logCount).toInt(), before);

    const Run r = intake(intakeArguments(QStringLiteral("tecnet")));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(db->value(logCount).toInt(), before + 1);
    // the row shows what the window's row would: the order's date and number, then the acknowledge
    const QList<Line> lines = messageLines(r);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].id, id);
    // CMD000001 holds because init restarted the order sequence. The text must end with the
    // acknowledge marker the window also shows.
    QVERIFY2(QRegularExpression(QStringLiteral("^.*CMD000001.* \\(mesaj sters\\)$")).match(lines[0].text).hasMatch(),
             qPrintable(lines[0].text));
    QCOMPARE(providers.acknowledged(QStringLiteral("tecnet")), QStringList{id});
    // One intake_run row is expected. Booleans come back as "t" and "f", and messages_handled
    // counts the single message.
    const auto run = db->exec(QStringLiteral("select unattended, host_name, operator_code, messages_handled, stopped "
                                             "from zorel.intake_run"));
    QCOMPARE(run.size(), size_t(1));
    QCOMPARE(run[0], (QStringList{"t", QSysInfo::machineHostName(), "OP1", "1", "f"}));
    // With a single journal row, string_agg yields just "true" followed by this machine's host
    // name.
    QCOMPARE(db->value(QStringLiteral("select string_agg(unattended::text || host_name, ',') from zorel.intake_journal")),
             QStringLiteral("true") + QSysInfo::machineHostName());
}

void TestUnattendedIntake::passwordSources_data()
{
    // The mode column is only used when a file is written. Rows without a file pass 0.
    QTest::addColumn<QString>("fileContent"); // empty: no --password-file
    QTest::addColumn<int>("mode");            // octal permissions of the file
    QTest::addColumn<bool>("fileMissing");
    QTest::addColumn<bool>("foreignOwner");   // the file belongs to another user (nobody)
    QTest::addColumn<QString>("environment"); // "<unset>": not set
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("stderrHolds");

    const QString unset = QStringLiteral("<unset>");
    // Modes 0600 and 0400 are accepted. Group or other read bits point the operator at chmod 600,
    // and write bits at chmod go-w.
    QTest::newRow("file 600") << "parola1\n" << 0600 << false << false << unset << 0 << "";
    QTest::newRow("file 400, CRLF") << "parola1\r\n" << 0400 << false << false << unset << 0 << "";
    // The file holds the right password, without a trailing newline, and the environment holds a
    // wrong one. Exit 0 shows the file is the one used.
    QTest::newRow("file 600 wins over the environment") << "parola1" << 0600 << false << false << "gresita" << 0 << "";
    QTest::newRow("file readable by the group") << "parola1\n" << 0640 << false << false << unset << 64 << "chmod 600";
    QTest::newRow("file readable by others") << "parola1\n" << 0604 << false << false << unset << 64 << "chmod 600";
    QTest::newRow("file writable by the group") << "parola1\n" << 0620 << false << false << unset << 64 << "chmod go-w";
    QTest::newRow("file writable by others") << "parola1\n" << 0602 << false << false << unset << 64 << "chmod go-w";
    QTest::newRow("file of another user") << "parola1\n" << 0600 << false << true << unset << 64 << "chown ";
    // The path is passed but the file is never created.
    QTest::newRow("file missing") << "parola1\n" << 0600 << true << false << unset << 64 << "nu poate fi citit";
    QTest::newRow("file with a wrong password") << "gresita\n" << 0600 << false << false << unset << 2
                                                << "User, Password eronate";
    // An empty fileContent means no --password-file, so only the environment supplies the
    // password.
    QTest::newRow("environment") << "" << 0 << false << false << "parola1" << 0 << "";
    QTest::newRow("environment, wrong") << "" << 0 << false << false << "gresita" << 2 << "User, Password eronate";
    QTest::newRow("neither") << "" << 0 << false << false << unset << 64 << "ZOREL_OPERATOR_PASSWORD";
}

void TestUnattendedIntake::passwordSources()
{
    QFETCH(QString, fileContent);
    QFETCH(int, mode);
    QFETCH(bool, fileMissing);
    QFETCH(bool, foreignOwner);
    QFETCH(QString, environment);
    QFETCH(int, expected);
    QFETCH(QString, stderrHolds);

    Providers providers;
    providers.add(QStringLiteral("tecnet"));
    QTemporaryDir dir;
    QStringList arguments = intakeArguments(QStringLiteral("tecnet"));
    // fileMissing still adds the option with the path, so the run must report the unreadable file.
    if (!fileContent.isEmpty()) {
        const QString path = dir.filePath(QStringLiteral("parola"));
        if (!fileMissing) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(fileContent.toUtf8());
            f.close();
            // Maps each octal bit onto Qt's permission flags, because setPermissions takes flags
            // rather than a mode. 0640, for example, becomes ReadOwner | WriteOwner | ReadGroup.
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(
                                                    (mode & 0400 ? QFile::ReadOwner : QFile::Permissions()) |
                                                    (mode & 0200 ? QFile::WriteOwner : QFile::Permissions()) |
                                                    (mode & 0040 ? QFile::ReadGroup : QFile::Permissions()) |
                                                    (mode & 0020 ? QFile::WriteGroup : QFile::Permissions()) |
                                                    (mode & 0004 ? QFile::ReadOther : QFile::Permissions()) |
                                                    (mode & 0002 ? QFile::WriteOther : QFile::Permissions()))));
            // chown to another user needs root. QSKIP ends just this row otherwise.
            if (foreignOwner) {
                if (::getuid() != 0)
                    QSKIP("only root can give a file to another user");
                QCOMPARE(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
            }
        }
        arguments << QStringLiteral("--password-file") << path;
    }
    // "<unset>" becomes std::nullopt, so no password is put in the environment at all.
    const Run r = intake(arguments, environment == u"<unset>" ? std::nullopt : std::optional<QString>(environment));
    QVERIFY2(r.exitCode == expected, qPrintable(QStringLiteral("exit %1\n%2").arg(r.exitCode).arg(r.err)));
    if (stderrHolds.isEmpty())
        QCOMPARE(r.errors(), QString());
    else
        QVERIFY2(r.errors().contains(stderrHolds), qPrintable(r.err));
    // the password is never printed, whatever happened
    for (const QString& secret : {QStringLiteral("parola1"), QStringLiteral("gresita")}) {
        QVERIFY(!r.out.contains(secret));
        QVERIFY(!r.err.contains(secret));
    }
    // The queued message is taken only on exit 0. Every refused password or usage error leaves it
    // waiting.
    QCOMPARE(providers.waiting(QStringLiteral("tecnet")).isEmpty(), expected == 0);
}

void TestUnattendedIntake::noSessionBusNoWarning_data()
{
    QTest::addColumn<QString>("busAddress"); // empty: unset
    QTest::addColumn<bool>("libpqPasswordFile"); // else the settings file holds the password
    // Both no-address rows point XDG_RUNTIME_DIR at an empty folder, so no bus socket can be found
    // there.
    QTest::newRow("no address, no bus in the runtime folder") << "" << false;
    QTest::newRow("address of a socket that is not there") << "unix:path=/nonexistent/zorel-test-bus" << false;
    QTest::newRow("no address, libpq's password file") << "" << true;
}

// A service runs without a session bus: the database password comes from the settings file
// or libpq's password file without a word on the standard error.
void TestUnattendedIntake::noSessionBusNoWarning()
{
    QFETCH(QString, busAddress);
    QFETCH(bool, libpqPasswordFile);

    Providers providers;
    const QString id = providers.add(QStringLiteral("tecnet"));
    QTemporaryDir dir;
    // A fresh owner-only folder serves as XDG_RUNTIME_DIR with nothing in it.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment env = intakeEnvironment(kPassword);
    // Both variables are removed so the process runs as it would under a service manager, with no
    // session or display.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    if (!busAddress.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    // The scope guard restores the settings file when the test ends, even on an early QVERIFY
    // return, because the pgpass row deletes the database password from it.
    const auto restore = qScopeGuard([] { testEnv->writeSettings(); });
    if (libpqPasswordFile) {
        // The temporary QSettings is destroyed at the end of this statement, which writes the
        // removal to the file before the process starts.
        QSettings(testEnv->configFile(), QSettings::IniFormat).remove(QStringLiteral("database/password"));
        QFile pgpass(dir.filePath(QStringLiteral("pgpass")));
        QVERIFY(pgpass.open(QIODevice::WriteOnly));
        // Matches any host, port and database for user qel, with the cluster's password.
        pgpass.write("*:*:*:qel:" + PgCluster::get().password.toUtf8() + "\n");
        pgpass.close();
        // libpq ignores a password file that group or others can read, so the file is made
        // owner-only.
        QVERIFY(pgpass.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        env.insert(QStringLiteral("PGPASSFILE"), pgpass.fileName());
    }
    QProcess p;
    p.setProcessEnvironment(env);
    // Started directly, not through start(), because start() builds its own environment from
    // intakeEnvironment and would drop the changes made above.
    p.start(QStringLiteral(ZOREL_INTAKE_PROGRAM), intakeArguments(QStringLiteral("tecnet")));
    QVERIFY2(p.waitForStarted(10000), qPrintable(p.errorString()));
    const Run r = finish(p);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // The whole stderr must be empty, which is stricter than errors(), so even warnings fail this
    // test.
    QCOMPARE(r.err, QString());
    QCOMPARE(providers.acknowledged(QStringLiteral("tecnet")), QStringList{id});
}

void TestUnattendedIntake::passwordLeavesTheEnvironment_data()
{
    QTest::addColumn<QString>("environment");
    QTest::addColumn<bool>("passwordFile");
    QTest::newRow("read from the environment") << kPassword << false;
    // The environment carries a wrong password and the file the right one. The run must still
    // succeed and leave neither in its environment block.
    QTest::newRow("file given, environment set too") << QStringLiteral("gresita") << true;
}

// Once the run has started, the process's environment as others see it (/proc/<pid>/environ)
// no longer holds the password, whichever source gave it.
void TestUnattendedIntake::passwordLeavesTheEnvironment()
{
    QFETCH(QString, environment);
    QFETCH(bool, passwordFile);

    Providers providers;
    const QString id = providers.add(QStringLiteral("tecnet"));
    // Holds the first fetch's reply, pausing the run after login so its environment can be read
    // while it is alive.
    const auto hold = providers.holdFetch(QStringLiteral("tecnet"), 1);
    QTemporaryDir dir;
    QStringList arguments = intakeArguments(QStringLiteral("tecnet"));
    if (passwordFile) {
        QFile f(dir.filePath(QStringLiteral("parola")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kPassword.toUtf8());
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        arguments << QStringLiteral("--password-file") << f.fileName();
    }
    QProcess p;
    start(p, arguments, environment);
    QVERIFY(reached(*hold));
    // Reads the child's environment block through /proc on Linux while the run is paused at the
    // hold.
    QFile block(QStringLiteral("/proc/%1/environ").arg(p.processId()));
    QVERIFY(block.open(QIODevice::ReadOnly));
    const QByteArray seen = block.readAll();
    // Released only after the block is read, so the read sees the running process and not an
    // exited one.
    hold->release();
    const Run r = finish(p);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // Guards the two negative checks below: an empty read would pass them trivially.
    QVERIFY(seen.contains("PATH=")); // the block was read
    QVERIFY(!seen.contains(environment.toUtf8()));
    QVERIFY(!seen.contains("ZOREL_OPERATOR_PASSWORD"));
    QCOMPARE(providers.acknowledged(QStringLiteral("tecnet")), QStringList{id});
}

void TestUnattendedIntake::busyLock_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("busyText");
    QTest::newRow("tecnet") << "tecnet" << "Preluarea comenzilor TecNet este deja in curs (operator OP1, statia ";
    QTest::newRow("expertsupplier") << "expertsupplier"
                                    << "Preluarea comenzilor ExpertSupplier este deja in curs (operator OP1, statia ";
}

// A second process for the same company and provider is refused while the first runs; the
// first goes on and takes every order once.
void TestUnattendedIntake::busyLock()
{
    QFETCH(QString, provider);
    QFETCH(QString, busyText);

    Providers providers;
    const QStringList ids{providers.add(provider), providers.add(provider)};
    // Holding the first fetch keeps the first process running, and holding the lock, while the
    // second one starts.
    const auto hold = providers.holdFetch(provider, 1);
    QProcess first;
    start(first, intakeArguments(provider));
    QVERIFY(reached(*hold));

    // The second process asks for JSON. Its stdout is then a single summary object whose status is
    // 3, the same as its exit code.
    const Run second = intake(intakeArguments(provider, {"--json"}));
    QCOMPARE(second.exitCode, 3);
    QVERIFY2(second.errors().startsWith(busyText), qPrintable(second.err));
    QVERIFY(second.err.contains(QSysInfo::machineHostName()));
    const nlohmann::json summary = nlohmann::json::parse(second.out.trimmed().toStdString());
    QCOMPARE(summary["summary"]["status"].get<int>(), 3);

    hold->release();
    const Run r = finish(first);
    QCOMPARE(r.exitCode, 0);
    // Both messages are acknowledged by the first process, once each and in queue order.
    QCOMPARE(providers.acknowledged(provider), ids);
    QCOMPARE(journalOutcomes(ids), (QStringList{"accepted", "accepted"}));
}

void TestUnattendedIntake::stopSignal_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("duringAcknowledge"); // else during the second message's fetch
    for (const char* provider : {"tecnet", "expertsupplier"}) {
        // Each provider gets a stop during the held first acknowledge and a stop during the held
        // second fetch. Tecnet also gets a SIGTERM-during-fetch row.
        QTest::addRow("%s, SIGTERM while the first acknowledge is held", provider) << provider << SIGTERM << true;
        QTest::addRow("%s, SIGINT while the second fetch is held", provider) << provider << SIGINT << false;
    }
    QTest::newRow("tecnet, SIGTERM while the second fetch is held") << "tecnet" << SIGTERM << false;
}

// The stop comes between messages: the accepted order is acknowledged first, the rest stays
// waiting, untouched, and the program exits with 128 + the signal.
void TestUnattendedIntake::stopSignal()
{
    QFETCH(QString, provider);
    QFETCH(int, signal);
    QFETCH(bool, duringAcknowledge);

    Providers providers;
    const QStringList ids{providers.add(provider), providers.add(provider), providers.add(provider)};
    // holdAcknowledge(provider, 1) pauses on the first message's acknowledge. holdFetch(provider,
    // 2) pauses after the first message was taken and acknowledged.
    const auto hold = duringAcknowledge ? providers.holdAcknowledge(provider, 1) : providers.holdFetch(provider, 2);
    QProcess p;
    start(p, intakeArguments(provider));
    QVERIFY(reached(*hold));
    QCOMPARE(::kill(pid_t(p.processId()), signal), 0);
    // the fetch in flight is abandoned without its reply; a held acknowledge is answered
    if (duringAcknowledge)
        hold->release();
    const Run r = finish(p);
    // Frees the hold once the process has exited, so the abandoned fetch's reply goes to nobody.
    hold->release();

    // The exit is 128 plus the signal number: 143 for SIGTERM (15), 130 for SIGINT (2).
    QVERIFY2(r.exitCode == 128 + signal, qPrintable(QStringLiteral("exit %1\n%2%3").arg(r.exitCode).arg(r.out, r.err)));
    QCOMPARE(providers.acknowledged(provider), QStringList{ids[0]});
    // The second and third messages stay queued, in order, with no journal rows.
    QCOMPARE(providers.waiting(provider), ids.mid(1));
    QCOMPARE(journalOutcomes(ids), (QStringList{"accepted", "", ""}));
    QCOMPARE(messageLines(r).size(), 1);
    const QMap<QString, QString> summary = summaryOf(r, provider);
    QCOMPARE(summary.value("stopped"), QStringLiteral("yes"));
    QCOMPARE(summary.value("total"), QStringLiteral("3"));
    QCOMPARE(summary.value("accepted"), QStringLiteral("1"));
    // Concatenating an integer and a boolean gives text such as "1 true".
    QCOMPARE(db->value(QStringLiteral("select messages_handled || ' ' || stopped from zorel.intake_run")),
             QStringLiteral("1 true"));
}

void TestUnattendedIntake::jsonHoldsTheTextOutcomes_data()
{
    QTest::addColumn<QString>("provider");
    QTest::newRow("tecnet") << "tecnet";
    QTest::newRow("expertsupplier") << "expertsupplier";
    QTest::newRow("all") << "all";
}

// The same queue taken twice, once printed as text and once as JSON, from the same start.
void TestUnattendedIntake::jsonHoldsTheTextOutcomes()
{
    QFETCH(QString, provider);

    const QStringList providerNames =
        provider == u"all" ? QStringList{"tecnet", "expertsupplier"} : QStringList{provider};
    // runs[0] is the text run and runs[1] the JSON run. idsOf is declared but the comparison below
    // goes by row position only.
    Run runs[2];
    QStringList idsOf[2];
    for (int mode = 0; mode < 2; ++mode) {
        // Each mode needs the same start, including order numbers. init runs only once per data
        // row, so the company is reset here before each mode.
        resetCompany();
        Providers providers;
        for (const QString& p : providerNames) {
            // Each provider queues accepted, refused, accepted. So within each provider's block of
            // three, row % 3 == 1 is the refusal.
            providers.add(p);
            providers.add(p, kUnknownBuyer);
            providers.add(p);
        }
        // the confirmation of the last one is refused: taken, not acknowledged
        providers.es.failCall(ExpertSuppStandin::Call::Confirm, ExpertSuppStandin::Fault::withStatus(503), 2);
        runs[mode] = intake(intakeArguments(provider, mode ? QStringList{"--json"} : QStringList{}));
        // Every provider's queue holds a refusal, so both modes exit 1.
        QCOMPARE(runs[mode].exitCode, 1);
    }
    const QList<Line> text = messageLines(runs[0]);
    const QStringList json = runs[1].lines();
    // The JSON output has one line per message plus one summary per provider. For "all" that is 6
    // + 2 = 8.
    QCOMPARE(json.size(), text.size() + providerNames.size());
    int summaries = 0;
    int row = 0;
    for (const QString& l : json) {
        // ordered_json keeps the keys in printed order, which the key-order comparison below
        // relies on.
        const nlohmann::ordered_json j = nlohmann::ordered_json::parse(l.toStdString());
        const QString p = QString::fromStdString(j.at("provider").get<std::string>());
        if (j.contains("summary")) {
            const QMap<QString, QString> s = summaryOf(runs[0], p);
            for (const auto& [key, value] : j.at("summary").items()) {
                // JSON booleans match the text summary's yes/no and other values its integers;
                // stopped=no, for example, matches false.
                const QString v = value.is_boolean() ? (value.get<bool>() ? QStringLiteral("yes") : QStringLiteral("no"))
                                                     : QString::number(value.get<int>());
                QCOMPARE(v, s.value(QString::fromStdString(key)));
            }
            ++summaries;
            continue;
        }
        std::vector<std::string> keys;
        for (const auto& item : j.items())
            keys.push_back(item.key());
        QCOMPARE(keys, (std::vector<std::string>{"provider", "message", "outcome", "acknowledged", "text"}));
        const Line& t = text.at(row);
        QCOMPARE(p, t.provider);
        QCOMPARE(QString::fromStdString(j.at("text").get<std::string>()), t.text);
        const std::string outcome = j.at("outcome").get<std::string>();
        // row counts across providers in output order. For "all", rows 0–2 are tecnet and 3–5
        // expertsupplier, so row 5 (5 % 3 == 2) is the expertsupplier message whose confirmation
        // was refused.
        const bool lastEs = p == u"expertsupplier" && row % 3 == 2;
        QCOMPARE(outcome, row % 3 == 1 ? std::string("refused") : std::string("accepted"));
        QCOMPARE(j.at("acknowledged").get<bool>(), outcome == "accepted" && !lastEs);
        ++row;
    }
    QCOMPARE(summaries, providerNames.size());
    QCOMPARE(row, text.size());
}

void TestUnattendedIntake::listOnly()
{
    Providers providers;
    const QStringList tn{providers.add(QStringLiteral("tecnet")), providers.add(QStringLiteral("tecnet"), kUnknownBuyer)};
    const QString es = providers.add(QStringLiteral("expertsupplier"));
    // --list-only prints each waiting message with its type and a summary of how many wait. The
    // unknown buyer's message is listed like any other.
    const Run r = intake(intakeArguments(QStringLiteral("all"), {"--list-only"}));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.lines(), (QStringList{"tecnet\t" + tn[0] + "\tORDERS", "tecnet\t" + tn[1] + "\tORDERS",
                                     "summary\ttecnet\twaiting=2 status=0", "expertsupplier\t" + es + "\tORDERS",
                                     "summary\texpertsupplier\twaiting=1 status=0"}));
    // nothing taken, nothing acknowledged, nothing journaled
    QCOMPARE(providers.waiting(QStringLiteral("tecnet")), tn);
    QCOMPARE(providers.waiting(QStringLiteral("expertsupplier")), QStringList{es});
    QCOMPARE(db->value(QStringLiteral("select count(*) from zorel.intake_journal")), QStringLiteral("0"));
    QCOMPARE(db->value(QStringLiteral("select count(*) from comanda_client")), QStringLiteral("0"));
}

void TestUnattendedIntake::journalRequired_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("expected");
    // Without the option, a journal that cannot be used stops the run with status 2 before any
    // provider call.
    QTest::newRow("refused") << QStringList() << 2;
    QTest::newRow("--without-journal") << QStringList{"--without-journal"} << 0;
}

// Without the journal there is no lease and no single accepted row per message: the
// unattended intake takes nothing unless told to run at least once rather than exactly once.
void TestUnattendedIntake::journalRequired()
{
    QFETCH(QStringList, extra);
    QFETCH(int, expected);
    Providers providers;
    const QString id = providers.add(QStringLiteral("tecnet"));
    // the database user may no longer use the journal's schema
    const PgCluster& pg = PgCluster::get();
    // Revokes the user's rights on the journal's schema in the company database. The cluster's own
    // connection does this, not the user being tested.
    pg.exec(db->name(), QStringLiteral("revoke all on schema zorel from qel"));
    const Run r = intake(intakeArguments(QStringLiteral("tecnet"), extra));
    // Granted back right after the run and before any check, so a failing check cannot leave the
    // schema closed for later tests.
    pg.exec(db->name(), QStringLiteral("grant all on schema zorel to qel"));

    QVERIFY2(r.exitCode == expected, qPrintable(QStringLiteral("exit %1\n%2%3").arg(r.exitCode).arg(r.out, r.err)));
    // The summary is printed even when the run stops at the journal check, and its status equals
    // the exit code.
    QCOMPARE(summaryOf(r, QStringLiteral("tecnet")).value("status"), QString::number(expected));
    if (expected == 2) {
        QCOMPARE(r.errors(), QStringLiteral("Jurnalul preluarilor nu este disponibil (utilizatorul nu poate crea schema "
                                            "zorel); fara jurnal preluarea porneste doar cu --without-journal"));
        QCOMPARE(providers.waiting(QStringLiteral("tecnet")), QStringList{id});
        // The tecnet side received no request at all.
        QVERIFY(providers.tn.received().isEmpty());
        QCOMPARE(ordersOf(id), QStringLiteral("0"));
    } else {
        QVERIFY2(r.err.contains(QStringLiteral("warning: Jurnalul preluarilor nu este disponibil")), qPrintable(r.err));
        QCOMPARE(providers.acknowledged(QStringLiteral("tecnet")), QStringList{id});
        QCOMPARE(ordersOf(id), QStringLiteral("1"));
    }
    // Either way the journal holds no row for the message.
    QCOMPARE(journalOutcomes({id}), QStringList{QString()});
}

void TestUnattendedIntake::killedRunsLeaseIsTakenOver_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<bool>("pooled");
    QTest::newRow("tecnet, direct") << "tecnet" << false;
    QTest::newRow("tecnet, through pgbouncer") << "tecnet" << true;
    QTest::newRow("expertsupplier, through pgbouncer") << "expertsupplier" << true;
}

// A run killed with SIGKILL cannot release its lease: the next runs are refused as busy until
// the lease's term passes without renewal, then one takes it over and takes every order once.
void TestUnattendedIntake::killedRunsLeaseIsTakenOver()
{
    QFETCH(QString, provider);
    QFETCH(bool, pooled);
    // Declared first, so the directory is repointed before any run starts and restored last.
    // ShortLease shortens the lease the same way.
    ThroughPooler via(pooled);
    ShortLease lease(2);
    Providers providers;
    const QStringList ids{providers.add(provider), providers.add(provider)};
    // Holding the second fetch means the first message was taken before the kill, and the run dies
    // while it holds the lease.
    const auto hold = providers.holdFetch(provider, 2);
    QProcess killed;
    start(killed, intakeArguments(provider));
    QVERIFY(reached(*hold));
    QCOMPARE(::kill(pid_t(killed.processId()), SIGKILL), 0);
    // Reaps the killed process. Its lease stays in the database because SIGKILL gives it no chance
    // to release.
    finish(killed);
    // Freed only after the kill, so the run never saw the reply.
    hold->release();

    // Started at once, while the dead run's lease has not yet run out, so it is refused as busy
    // with exit 3.
    const Run refused = intake(intakeArguments(provider));
    QCOMPARE(refused.exitCode, 3);
    QVERIFY2(refused.errors().contains(QStringLiteral("este deja in curs (operator OP1, statia ") +
                                       QSysInfo::machineHostName()),
             qPrintable(refused.err));
    Run r;
    // Retries every 200 ms for up to 20 s, as long as runs are refused as busy. Any other exit
    // ends the loop and is checked below.
    QDeadlineTimer deadline(20000);
    do {
        QTest::qWait(200);
        r = intake(intakeArguments(provider));
    } while (r.exitCode == 3 && !deadline.hasExpired());
    QVERIFY2(r.exitCode == 0, qPrintable(QStringLiteral("exit %1\n%2%3").arg(r.exitCode).arg(r.out, r.err)));
    // Both messages end in the order book once, so the first, taken by the killed run, is not
    // taken again.
    QCOMPARE(providers.waiting(provider), QStringList());
    for (const QString& id : ids)
        QCOMPARE(ordersOf(id), QStringLiteral("1"));
    QCOMPARE(providers.acknowledged(provider), ids);
    // the run that took it over released it
    QCOMPARE(db->value(QStringLiteral("select holder_run is null from zorel.run_lease where provider = %1")
                           .arg(sqlLiteral(provider))),
             QStringLiteral("t"));
}

// Several processes at once through a pooler in transaction mode: one runs, the others are
// refused as busy, and every order is taken and acknowledged once.
void TestUnattendedIntake::racingRunsThroughThePooler()
{
    ThroughPooler via(true);
    Providers providers;
    QStringList ids;
    // Four messages per provider, interleaved in ids. Only acknowledge counts are compared below,
    // so that order does not matter.
    for (int i = 0; i < 4; ++i)
        ids << providers.add(QStringLiteral("tecnet")) << providers.add(QStringLiteral("expertsupplier"));
    std::vector<std::unique_ptr<QProcess>> racers;
    for (int i = 0; i < 4; ++i) {
        racers.push_back(std::make_unique<QProcess>());
        // All four processes are started before any is waited for, so they race for each
        // provider's lease.
        start(*racers.back(), intakeArguments(QStringLiteral("all")));
    }
    QList<int> exits;
    for (auto& p : racers)
        exits << finish(*p).exitCode;
    for (int code : std::as_const(exits))
        QVERIFY2(code == 0 || code == 3, qPrintable(QString::number(code)));
    // what a busy run left waiting, the next run takes
    if (!providers.waiting(QStringLiteral("tecnet")).isEmpty() || !providers.waiting(QStringLiteral("expertsupplier")).isEmpty())
        QCOMPARE(intake(intakeArguments(QStringLiteral("all"))).exitCode, 0);
    for (const QString& id : std::as_const(ids))
        QCOMPARE(ordersOf(id), QStringLiteral("1"));
    // The journal holds exactly one accepted row per message, whichever process took it.
    QCOMPARE(db->value(QStringLiteral("select count(*) from zorel.intake_journal where outcome = 'accepted'")),
             QString::number(ids.size()));
    QCOMPARE(providers.acknowledged(QStringLiteral("tecnet")).size() + providers.acknowledged(QStringLiteral("expertsupplier")).size(),
             ids.size());
}

// A message accepted before whose acknowledge failed comes back with other content: neither
// taken nor acknowledged, shown and counted as a conflict, exit 1.
void TestUnattendedIntake::conflictIsNotTaken_data()
{
    QTest::addColumn<QString>("provider");
    QTest::newRow("tecnet") << "tecnet";
    QTest::newRow("expertsupplier") << "expertsupplier";
}

void TestUnattendedIntake::conflictIsNotTaken()
{
    QFETCH(QString, provider);
    Providers providers;
    const QString id = providers.add(provider);
    if (provider == u"tecnet")
        providers.tn.failRequest(TecNetStandin::Request::Acknowledge, TecNetStandin::Fault::withStatus(500));
    else
        providers.es.failCall(ExpertSuppStandin::Call::Confirm, ExpertSuppStandin::Fault::withStatus(500));
    const Run first = intake(intakeArguments(provider));
    QCOMPARE(first.exitCode, provider == u"tecnet" ? 2 : 1);
    if (provider == u"tecnet")
        providers.tn.replaceOrder(id, tecNetOrderXml(id, QStringLiteral("CLI001"), {{QStringLiteral("ART-1"), QStringLiteral("999")}}));
    else
        providers.es.replaceBody(id, QStringLiteral(R"({"orderNumber": "%1", "buyer": "CLI001", "lines": [{"item": "ART-1", "quantity": 999}]})")
                                         .arg(id)
                                         .toUtf8());

    const Run second = intake(intakeArguments(provider, {"--json"}));
    QVERIFY2(second.exitCode == 1, qPrintable(second.out + second.err));
    QCOMPARE(second.errors(), QString());
    const QStringList lines = second.out.split(u'\n', Qt::SkipEmptyParts);
    // The JSON output is exactly the message line, then the summary.
    QCOMPARE(int(lines.size()), 2);
    const nlohmann::json message = nlohmann::json::parse(lines[0].toStdString());
    QCOMPARE(QString::fromStdString(message["outcome"].get<std::string>()), QStringLiteral("conflict"));
    QCOMPARE(message["acknowledged"].get<bool>(), false);
    QCOMPARE(QString::fromStdString(message["text"].get<std::string>()),
             QStringLiteral("Mesaj preluat anterior cu alt continut; nu a fost confirmat"));
    const nlohmann::json summary = nlohmann::json::parse(lines[1].toStdString());
    QCOMPARE(summary["summary"]["conflict"].get<int>(), 1);
    QCOMPARE(summary["summary"]["status"].get<int>(), 1);
    // The earlier run's accepted row is followed by this run's conflict row, and the order book
    // still holds the single order.
    QCOMPARE(journalOutcomes({id}), QStringList{"accepted,conflict"});
    QCOMPARE(ordersOf(id), QStringLiteral("1"));
    // The message stays queued and no acknowledge is ever recorded for it.
    QCOMPARE(providers.waiting(provider), QStringList{id});
    QCOMPARE(providers.acknowledged(provider), QStringList());
}

// A run that a provider stops part way still counts, in its summary, what it handled before.
void TestUnattendedIntake::summaryOfAFailedRun()
{
    Providers providers;
    const QStringList ids{providers.add(QStringLiteral("expertsupplier")), providers.add(QStringLiteral("expertsupplier")),
                          providers.add(QStringLiteral("expertsupplier"))};
    // The test expects the third download to fail, after two messages were accepted.
    providers.es.failCall(ExpertSuppStandin::Call::Download, ExpertSuppStandin::Fault::withStatus(404), 3);
    const Run r = intake(intakeArguments(QStringLiteral("expertsupplier"), {"--json"}));
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.errors(), QStringLiteral("Err: Apel EDI ExpertSupp(2), StatusCode=404"));
    // The summary is the last line of a --json run.
    const nlohmann::json summary = nlohmann::json::parse(r.lines().constLast().toStdString())["summary"];
    QCOMPARE(summary["total"].get<int>(), 3);
    QCOMPARE(summary["accepted"].get<int>(), 2);
    QCOMPARE(summary["failed"].get<int>(), 1);
    QCOMPARE(summary["status"].get<int>(), 2);
    QCOMPARE(journalOutcomes(ids), (QStringList{"accepted", "accepted", "failed"}));
}

void TestUnattendedIntake::runWhoseLeaseIsTakenOverStops_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<bool>("pooled");
    QTest::newRow("tecnet, through pgbouncer") << "tecnet" << true;
    QTest::newRow("expertsupplier, direct") << "expertsupplier" << false;
}

// A run paused past its lease's term (here: a fetch held) whose lease another run took over
// accepts nothing more: the acceptance statement finds the lease gone and the run stops with
// the busy text naming the new holder; the message stays waiting for that run.
void TestUnattendedIntake::runWhoseLeaseIsTakenOverStops()
{
    QFETCH(QString, provider);
    QFETCH(bool, pooled);
    ThroughPooler via(pooled);
    Providers providers;
    const QStringList ids{providers.add(provider), providers.add(provider)};
    // Holding the second fetch pauses the run after the first message was taken and acknowledged.
    const auto hold = providers.holdFetch(provider, 2);
    QProcess p;
    start(p, intakeArguments(provider));
    QVERIFY(reached(*hold));
    // Hands the lease to a fresh run id from the sequence, with operator OP9 and host statia-9 for
    // one minute, while the paused run still thinks it holds it.
    db->exec(QStringLiteral("update zorel.run_lease set holder_run = nextval('zorel.intake_run_id_seq'),"
                            " operator_code = 'OP9', host_name = 'statia-9', taken_at = clock_timestamp(),"
                            " expires_at = clock_timestamp() + interval '1 minute' where provider = %1")
                 .arg(sqlLiteral(provider)));
    hold->release();
    const Run r = finish(p);

    QVERIFY2(r.exitCode == 3, qPrintable(QStringLiteral("exit %1\n%2%3").arg(r.exitCode).arg(r.out, r.err)));
    // The busy text names the new holder from the lease row, not the run's own operator and host.
    QVERIFY2(r.errors().startsWith(QStringLiteral("Preluarea comenzilor %1 este deja in curs (operator OP9, statia statia-9, din ")
                                       .arg(provider == u"tecnet" ? "TecNet" : "ExpertSupplier")),
             qPrintable(r.err));
    QCOMPARE(providers.acknowledged(provider), QStringList{ids[0]});
    QCOMPARE(providers.waiting(provider), QStringList{ids[1]});
    QCOMPARE(ordersOf(ids[1]), QStringLiteral("0"));
    QCOMPARE(journalOutcomes(ids), (QStringList{"accepted", ""}));
    // Clears the forged holder so the next tests are not refused as busy for the rest of that
    // minute.
    db->exec(QStringLiteral("update zorel.run_lease set holder_run = null where provider = %1").arg(sqlLiteral(provider)));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The environment is set up before the company database is created, and both live until main
    // returns.
    TestEnv env;
    testEnv = &env;
    OwnCompanyDatabase own(QStringLiteral("unattended"));
    db = &own;
    // the directory names this test's company database
    company = QStringLiteral("Unattended Test %1").arg(QCoreApplication::applicationPid());
    const PgCluster& pg = PgCluster::get();
    // Registers the company under this process's name with the direct port. ThroughPooler later
    // changes only that port.
    pg.exec(QStringLiteral("qel_mob"), QStringLiteral("insert into m_firma (nume_firma, ip, port, db_name) values (%1, %2, %3, %4)")
                                           .arg(sqlLiteral(company), sqlLiteral(pg.host))
                                           .arg(pg.port)
                                           .arg(sqlLiteral(own.name())));
    int rc = 0;
    {
        TestUnattendedIntake t;
        rc = QTest::qExec(&t, argc, argv);
    }
    // Removes this process's row from the directory, whatever the test result.
    pg.exec(QStringLiteral("qel_mob"), QStringLiteral("delete from m_firma where nume_firma = %1").arg(sqlLiteral(company)));
    db = nullptr;
    return rc;
}

#include "test_unattended_intake.moc"
