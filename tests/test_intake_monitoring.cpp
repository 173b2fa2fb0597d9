// zorel-intake watched from outside: the metrics file it leaves after each run (checked by the
// real promtool and against the journal), the health check's statuses against a real journal,
// and the priority its error lines reach the system journal with.
#include "ExpertSuppStandin.h"
#include "TecNetStandin.h"
#include "TestEnv.h"
#include "intake_process.h"
#include "test_faults_common.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <sys/stat.h>
#include <thread>

using namespace zorel;
using namespace zorel::test;

namespace {

// Runs the intake program as a separate process and checks what it leaves behind. This covers the
// metrics file (validated by promtool and compared with the company's journal rows), the `--check`
// health line with its exit status and performance data, and the priority prefix on its
// standard-error lines. Each test resets the company database's intake tables through the shared
// `db` pointer, then starts the program with the argument and environment helpers. `main` must set
// `db` and register three pid-suffixed directory entries in qel_mob before any test runs, and it
// deletes those entries afterwards.
const QString kPassword = QStringLiteral("parola1");
const QString kUnknownBuyer = QStringLiteral("CLI999");

// Non-owning pointer to the database owned by `main`. It is null outside `main`'s test run, so
// every helper that uses it may only be called from a test slot.
OwnCompanyDatabase* db = nullptr;
QString company;        // the directory's name for db
QString noJournal;      // a directory entry whose database has no journal
QString unreachable;    // a directory entry whose database server does not answer

class Providers : public IntakeProviders {
public:
    Providers() : IntakeProviders(*db, QStringLiteral("MON")) {}
};

using Run = IntakeRun;

// The default environment logs in with `kPassword`. Cases that want a refused login overwrite
// `ZOREL_OPERATOR_PASSWORD`, and the health check removes it.
QProcessEnvironment environment()
{
    return intakeEnvironment(kPassword);
}

// Starts the program without waiting, so a second run can be made while this one still holds the
// lock. Pair it with `finish`.
void start(QProcess& p, const QStringList& arguments, const QProcessEnvironment& env = environment())
{
    startIntake(p, arguments, env);
}

Run finish(QProcess& p)
{
    return finishIntake(p);
}

// Blocking form: starts the program and waits for its end.
Run intake(const QStringList& arguments, const QProcessEnvironment& env = environment())
{
    return runIntake(arguments, env);
}

// The company value sits at index 1. `metricsAfterEachEnd` overwrites it for the unknown-company
// case and reads it back as the metrics label.
QStringList intakeArguments(const QString& provider, const QString& metricsFile)
{
    return {"--company", company, "--operator", "OP1", "--provider", provider, "--metrics-file", metricsFile};
}

// promtool's verdict on an exposition: its exit status and what it said.
std::pair<int, QString> promtool(const QByteArray& text)
{
    QProcess p;
    p.start(QStringLiteral("promtool"), {"check", "metrics"});
    // When promtool cannot be started, the verdict is -1 with Qt's reason, so the caller's check
    // fails with a readable message instead of hanging.
    if (!p.waitForStarted(10000))
        return {-1, p.errorString()};
    p.write(text);
    // Closing stdin ends promtool's input. Without it, promtool would keep waiting for more of the
    // exposition until the 30-second timeout.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    // Both streams are joined, and the caller demands empty text as well as exit 0. Any complaint
    // promtool prints, including one that keeps a zero exit, therefore fails the test.
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

// The samples of an exposition by their name and labels as written, e.g.
// zorel_intake_last_exit_status{company="X",provider="tecnet"}.
QMap<QString, double> samples(const QByteArray& text)
{
    QMap<QString, double> s;
    // The exposition is split on newlines. Empty lines and `#` HELP/TYPE lines are skipped, so
    // only sample lines remain.
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // The last space separates value from key, so label values containing spaces such as
        // "Monitoring Test 1234" stay whole in the key. For example, `x{company="A
        // B",provider="tecnet"} 3` gives key `x{company="A B",provider="tecnet"}` and value 3. A
        // repeated key keeps the later value.
        const qsizetype space = line.lastIndexOf(' ');
        s[QString::fromUtf8(line.left(space))] = line.mid(space + 1).toDouble();
    }
    return s;
}

QString key(const char* metric, const QString& label, const QString& provider, const QString& extra = {})
{
    // Labels are built in the fixed order company, provider, then `extra`, unescaped. For example,
    // `key("m", "Co", "tecnet", ",outcome=\"refused\"")` gives
    // `m{company="Co",provider="tecnet",outcome="refused"}`. A lookup matches only if the program
    // writes the labels in exactly this order and form.
    return QStringLiteral("%1{company=\"%2\",provider=\"%3\"%4}").arg(QLatin1String(metric), label, provider, extra);
}

double number(const QString& sql)
{
    // Reads one value of a query and converts it to a number. A NULL or non-numeric result becomes
    // 0.
    return db->value(sql).toDouble();
}

// An earlier successful run ten minutes ago, and an order it accepted two hours ago whose
// acknowledge failed: what a metrics file must still report after a run that took nothing.
void seedHistory()
{
    // Deletes the orders and both intake tables, then gives each provider one successful run that
    // ended 10 minutes ago, plus one accepted message 2 hours old whose acknowledge failed. Every
    // later case therefore expects at least one pending acknowledge, an oldest pending age of
    // about 7200 s, and a last success at this seeded run unless the new run succeeds.
    db->exec(QStringLiteral(
        "delete from comanda_client; delete from zorel.intake_journal; delete from zorel.intake_run;"
        "insert into zorel.intake_run (provider, backend_pid, started_at, ended_at, messages_handled, stopped, failed)"
        " select p, 0, now() - interval '11 minutes', now() - interval '10 minutes', 1, false, false"
        " from unnest(array['tecnet', 'expertsupplier']) p;"
        "insert into zorel.intake_journal (provider, message_id, received_at, outcome, ack_state, ack_error)"
        " select p, 'OLD-' || p, now() - interval '2 hours', 'accepted', 'failed', 'Err: 503'"
        " from unnest(array['tecnet', 'expertsupplier']) p"));
}

} // namespace

// QtTest runs the slots in declaration order. Each `_data` slot supplies the rows its matching
// test is run once per.
class TestIntakeMonitoring : public QObject {
    Q_OBJECT
private slots:
    void metricsAfterEachEnd_data();
    void metricsAfterEachEnd();
    void metricsFileIsNeverHalfWritten();
    void healthCheck_data();
    void healthCheck();
    void errorLinesCarryTheJournalPriority_data();
    void errorLinesCarryTheJournalPriority();
};

// How a case ends: every order taken, one refused, the provider's list failing, the login
// refused, another run holding the lock, or a company the directory does not know.
enum class End { Taken, Refused, ListDown, LoginRefused, Busy, UnknownCompany };

void TestIntakeMonitoring::metricsAfterEachEnd_data()
{
    QTest::addColumn<QString>("provider");
    // The `End` value is stored as an int because the enum is converted back with `End(end)` where
    // needed.
    QTest::addColumn<int>("end");
    // Expected exit code: 0 means every order was taken, 1 means one was refused, 2 means the run
    // could not work, and 3 means another run held the lock.
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<bool>("succeeded"); // the run is the provider's last success
    // False only for the unknown company, where no company database can be opened to read the
    // journal.
    QTest::addColumn<bool>("journalRead");
    QTest::newRow("exit 0, all taken") << "tecnet" << int(End::Taken) << 0 << true << true;
    QTest::newRow("exit 0, all taken at both providers") << "all" << int(End::Taken) << 0 << true << true;
    QTest::newRow("exit 1, one refused") << "tecnet" << int(End::Refused) << 1 << true << true;
    QTest::newRow("exit 1, one refused at both providers") << "all" << int(End::Refused) << 1 << true << true;
    QTest::newRow("exit 2, list fails") << "tecnet" << int(End::ListDown) << 2 << false << true;
    QTest::newRow("exit 2, login refused") << "expertsupplier" << int(End::LoginRefused) << 2 << false << true;
    QTest::newRow("exit 2, unknown company") << "tecnet" << int(End::UnknownCompany) << 2 << false << false;
    QTest::newRow("exit 3, busy") << "tecnet" << int(End::Busy) << 3 << false << true;
}

void TestIntakeMonitoring::metricsAfterEachEnd()
{
    QFETCH(QString, provider);
    QFETCH(int, end);
    QFETCH(int, exitStatus);
    QFETCH(bool, succeeded);
    QFETCH(bool, journalRead);

    seedHistory();
    // The start time comes from the database clock, the same clock the program's timestamps are
    // compared against.
    const double before = number("select extract(epoch from now())");
    Providers providers;
    // "all" runs both providers in one invocation, and each of them must get its own set of
    // samples.
    const QStringList providerKeys = provider == u"all" ? QStringList{"tecnet", "expertsupplier"} : QStringList{provider};
    for (const QString& p : providerKeys) {
        providers.add(p, QStringLiteral("CLI001"));
        // Two orders per provider. In the refused case the second names the unknown buyer
        // `CLI999`, so exactly one is refused and the exit code is 1.
        providers.add(p, End(end) == End::Refused ? kUnknownBuyer : QStringLiteral("CLI002"));
    }
    if (End(end) == End::ListDown)
        providers.tn.failEvery(TecNetStandin::Request::List, TecNetStandin::Fault::withStatus(503));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("zorel-intake-test.prom"));
    QStringList arguments = intakeArguments(provider, path);
    QProcessEnvironment env = environment();
    if (End(end) == End::LoginRefused)
        env.insert(QStringLiteral("ZOREL_OPERATOR_PASSWORD"), QStringLiteral("gresita"));
    if (End(end) == End::UnknownCompany)
        arguments[1] = QStringLiteral("Nu Exista SRL");

    QProcess first; // holds the lock with its first fetch held
    std::shared_ptr<ReplyHold> hold;
    // Busy case: a first run is started and its first fetch is held. It then holds the lock while
    // the run under test starts, which must end with exit 3.
    if (End(end) == End::Busy) {
        hold = std::make_shared<ReplyHold>();
        providers.tn.failRequest(TecNetStandin::Request::Fetch, TecNetStandin::Fault::held(hold), 1);
        // The first run writes its own metrics file, so it cannot overwrite the file being
        // checked.
        start(first, intakeArguments(provider, folder.filePath(QStringLiteral("first.prom"))));
        QDeadlineTimer deadline(60000);
        // Polls for up to 60 s until the held fetch arrives, proving the first run got past taking
        // the lock.
        while (hold->arrivals() == 0 && !deadline.hasExpired())
            QTest::qWait(10);
        QVERIFY(hold->arrivals() > 0);
    }
    const Run r = intake(arguments, env);
    if (hold) {
        // The hold is released only after the second run ended. The first run must then finish its
        // order normally with exit 0.
        hold->release();
        QCOMPARE(finish(first).exitCode, 0);
    }
    QCOMPARE(r.exitCode, exitStatus);

    QFile file(path);
    // The metrics file must exist for every end, including exits 2 and 3. On failure, the
    // program's standard error is shown.
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(r.err));
    const QByteArray text = file.readAll();
    const auto [verdict, said] = promtool(text);
    QVERIFY2(verdict == 0 && said.trimmed().isEmpty(), qPrintable(said + u'\n' + QString::fromUtf8(text)));
    // node_exporter reads it as a user of its own
    struct stat st {};
    QCOMPARE(stat(QFile::encodeName(path).constData(), &st), 0);
    // The file must be readable by others, because the exporter runs as a different user.
    QVERIFY(st.st_mode & S_IROTH);

    const QMap<QString, double> s = samples(text);
    // The label is taken from the arguments, so the unknown-company case looks up samples labelled
    // with that missing name.
    const QString label = arguments[1];
    // This lambda shadows the file-level `key`, which is why it calls `::key`.
    auto key = [&label](const char* metric, const QString& provider, const QString& extra = {}) {
        return ::key(metric, label, provider, extra);
    };
    for (const QString& p : providerKeys) {
        const QString ps = sqlLiteral(p);
        // A default of -1 makes a missing sample fail the comparison instead of reading as 0.
        QCOMPARE(s.value(key("zorel_intake_last_exit_status", p), -1), double(exitStatus));
        // The floor allows the program to write the run time truncated to whole seconds.
        QVERIFY(s.value(key("zorel_intake_last_run_timestamp_seconds", p)) >= std::floor(before));
        QVERIFY(s.contains(key("zorel_intake_last_run_duration_seconds", p)));
        // this run's messages by outcome, as its journal rows say
        const auto journalled = db->exec(QStringLiteral("select outcome, count(*) from zorel.intake_journal "
                                                        "where provider = %1 and message_id like 'MON-%' group by 1")
                                             .arg(ps));
        // All four outcomes must appear in the file, with 0 for those the journal lacks.
        QMap<QString, double> expected{{"accepted", 0}, {"already_accepted", 0}, {"refused", 0}, {"failed", 0}};
        // the busy run took nothing: the rows are the first run's
        if (End(end) != End::Busy)
            for (const QStringList& row : journalled)
                expected[row[0]] = row[1].toDouble();
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(s.value(key("zorel_intake_last_run_messages", p, QStringLiteral(",outcome=\"%1\"").arg(it.key())), -1),
                     it.value());

        QCOMPARE(s.value(key("zorel_intake_journal_readable", p), -1), journalRead ? 1.0 : 0.0);
        if (!journalRead) {
            // With no readable journal, pending acknowledges cannot be counted, so that sample
            // must be absent rather than 0.
            QVERIFY(!s.contains(key("zorel_intake_acknowledges_pending", p)));
            continue;
        }
        const double lastSuccess = s.value(key("zorel_intake_last_success_timestamp_seconds", p));
        // The earliest `ended_at` is the seeded run. The latest must be newer whenever this run
        // counts as a success, so a success is proved by a new row.
        const double seeded = number(QStringLiteral("select extract(epoch from min(ended_at)) from zorel.intake_run "
                                                    "where provider = %1").arg(ps));
        const double last = number(QStringLiteral("select extract(epoch from max(ended_at)) from zorel.intake_run "
                                                  "where provider = %1").arg(ps));
        QVERIFY(!succeeded || last > seeded);
        // written to the millisecond
        QVERIFY2(std::abs(lastSuccess - (succeeded ? last : seeded)) < 0.002, qPrintable(QString::number(lastSuccess, 'f', 3)));
        // Pending means accepted messages whose acknowledge is not `done`. This run's accepted
        // rows count only while their acknowledge is unfinished.
        QCOMPARE(s.value(key("zorel_intake_acknowledges_pending", p), -1),
                 number(QStringLiteral("select count(*) from zorel.intake_journal where provider = %1 "
                                       "and outcome = 'accepted' and ack_state <> 'done'").arg(ps)));
        const double oldest = s.value(key("zorel_intake_oldest_pending_acknowledge_age_seconds", p));
        // The seeded 2-hour-old row is the oldest pending one. The 120 s margin covers the time
        // between seeding and the file being written.
        QVERIFY2(oldest >= 7200 && oldest < 7200 + 120, qPrintable(QString::number(oldest)));
    }
    // nothing but the file is left in the folder
    QStringList left = QDir(folder.path()).entryList(QDir::Files);
    // The busy case's first run leaves its own file, which is set aside here. No other file, such
    // as a temporary one used while writing, may remain.
    left.removeAll(QStringLiteral("first.prom"));
    QCOMPARE(left, QStringList{QStringLiteral("zorel-intake-test.prom")});
}

// A reader polling the file while runs replace it sees either no file yet or a whole one.
void TestIntakeMonitoring::metricsFileIsNeverHalfWritten()
{
    seedHistory();
    Providers providers;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("zorel-intake-poll.prom"));
    // These atomics are shared with the reader thread. `torn` is only touched by the reader until
    // `join`, so it is read safely afterwards.
    std::atomic_bool done{false};
    std::atomic_int reads{0};
    QStringList torn;
    std::thread reader([&] {
        while (!done.load()) {
            QFile f(path);
            // While no file exists yet, the reader simply tries again.
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = f.readAll();
            ++reads;
            // the last family's sample ends a whole file
            if (!text.endsWith('\n') || text.count("# TYPE ") != 8 ||
                !text.contains("zorel_intake_oldest_pending_acknowledge_age_seconds{"))
                torn << QString::fromUtf8(text);
        }
    });
    // Four runs each take one new order and replace the same file, giving the reader several
    // windows to catch a partial write.
    for (int run = 0; run < 4; ++run) {
        providers.add(QStringLiteral("tecnet"), QStringLiteral("CLI001"));
        const Run r = intake(intakeArguments(QStringLiteral("tecnet"), path));
        QCOMPARE(r.exitCode, 0);
    }
    done = true;
    reader.join();
    // At least one read must have happened, or the absence of torn files would prove nothing.
    QVERIFY(reads.load() > 0);
    QVERIFY2(torn.isEmpty(), qPrintable(torn.value(0)));
    // Replacing the file must leave no other file behind in the folder.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("zorel-intake-poll.prom")});
}

void TestIntakeMonitoring::healthCheck_data()
{
    // runs: "success" or "failure" ended so many seconds ago; pending: accepted rows whose
    // acknowledge failed; the line's expected start and performance data (@ stands for the age
    // of the last success, checked within a minute of the seeded one)
    QTest::addColumn<QString>("target"); // "company", "no journal", "unreachable", "unknown"
    QTest::addColumn<QStringList>("runs");
    // Number of extra accepted rows, 2 hours old, whose acknowledge failed.
    QTest::addColumn<int>("pending");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("performance");
    // An empty list, used both for "no runs" and "no options".
    const QStringList none;
    // Default thresholds are 900/3600 s for age and 1/10 for pending. Within the last day, tecnet
    // has one failure (F1) and two refusals (R1 and R2). R3 is 25 hours old, and R4 belongs to the
    // other provider, so neither counts.
    QTest::newRow("fresh success") << "company" << QStringList{"success 180"} << 0 << none << 0
                                   << "ZOREL INTAKE OK - tecnet: ultima preluare reusita acum 3 min, 0 confirmari in "
                                      "asteptare, 2 refuzate in 24 ore"
                                   << "last_success_age=@s;900;3600 pending=0;1;10 oldest_pending_age=0s failed_24h=1 "
                                      "refused_24h=2";
    // An age of 1200 s is over the 900 s warning but under the 3600 s critical threshold, giving
    // status 1.
    QTest::newRow("stale success, warning") << "company" << QStringList{"success 1200"} << 0 << none << 1
                                            << "ZOREL INTAKE WARNING - tecnet: ultima preluare reusita acum 20 min"
                                            << "last_success_age=@s;900;3600 pending=0;1;10";
    QTest::newRow("stale success, critical") << "company" << QStringList{"success 7200"} << 0 << none << 2
                                             << "ZOREL INTAKE CRITICAL - tecnet: ultima preluare reusita acum 2 ore"
                                             << "last_success_age=@s;900;3600 pending=0;1;10";
    // The failed run 60 s ago is newer but does not count. The age comes from the success 7200 s
    // ago, which is over 3600 s.
    QTest::newRow("failed runs are no success") << "company" << QStringList{"success 7200", "failure 60"} << 0 << none
                                                << 2 << "ZOREL INTAKE CRITICAL - tecnet: ultima preluare reusita acum 2 ore"
                                                << "last_success_age=@s;900;3600";
    // With no success, the age is reported as `U` and the status is critical.
    QTest::newRow("never a success") << "company" << QStringList{"failure 60"} << 0 << none << 2
                                     << "ZOREL INTAKE CRITICAL - tecnet: nicio preluare reusita"
                                     << "last_success_age=U;900;3600 pending=0;1;10";
    // A pending count equal to the warning threshold 1 stays OK, so the threshold is exceeded only
    // by a larger count. The text then also reports the age of the oldest pending row.
    QTest::newRow("pending at the warning threshold") << "company" << QStringList{"success 180"} << 1 << none << 0
                                                      << "ZOREL INTAKE OK - tecnet: ultima preluare reusita acum 3 min, "
                                                         "1 confirmari in asteptare (cea mai veche de 2 ore)"
                                                      << "last_success_age=@s;900;3600 pending=1;1;10";
    QTest::newRow("pending over warning") << "company" << QStringList{"success 180"} << 2 << none << 1
                                          << "ZOREL INTAKE WARNING - tecnet: ultima preluare reusita acum 3 min, "
                                             "2 confirmari in asteptare"
                                          << "last_success_age=@s;900;3600 pending=2;1;10";
    // Eleven is over the critical threshold of 10.
    QTest::newRow("pending over critical") << "company" << QStringList{"success 180"} << 11 << none << 2
                                           << "ZOREL INTAKE CRITICAL - tecnet: ultima preluare reusita acum 3 min, "
                                              "11 confirmari in asteptare"
                                           << "last_success_age=@s;900;3600 pending=11;1;10";
    // `1m` and `2h` become 60 and 7200 s. Age 180 is over 60 and below 7200, and 3 pending is
    // below 5, so only the age gives a warning.
    QTest::newRow("own thresholds") << "company" << QStringList{"success 180"} << 3 << QStringList{"--warning-age", "1m",
                                                                                                  "--critical-age", "2h",
                                                                                                  "--warning-pending", "5",
                                                                                                  "--critical-pending", "20"}
                                    << 1 << "ZOREL INTAKE WARNING - tecnet: ultima preluare reusita acum 3 min"
                                    << "last_success_age=@s;60;7200 pending=3;5;20";
    // Status 3 with no performance data, because there is nothing to measure.
    QTest::newRow("no journal") << "no journal" << none << 0 << none << 3
                                << "ZOREL INTAKE UNKNOWN - jurnalul preluarilor nu exista in baza de date a companiei" << "";
    // Only the start is checked, because the database error that follows varies.
    QTest::newRow("database unreachable") << "unreachable" << none << 0 << none << 3
                                          << "ZOREL INTAKE UNKNOWN - baza de date nu raspunde: " << "";
    QTest::newRow("unknown company") << "unknown" << none << 0 << none << 3 << "ZOREL INTAKE UNKNOWN - Companie inexistenta"
                                     << "";
    // A duration that cannot be parsed ends the check with status 3 before any database work.
    QTest::newRow("bad threshold") << "company" << none << 0 << QStringList{"--warning-age", "zece"} << 3
                                   << "ZOREL INTAKE UNKNOWN - --warning-age cere o durata (secunde, sau cu s, m, h, d): zece"
                                   << "";
}

void TestIntakeMonitoring::healthCheck()
{
    QFETCH(QString, target);
    QFETCH(QStringList, runs);
    QFETCH(int, pending);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QString, performance);

    seedHistory();
    // Replaces the seeded history with the case's own rows, so the counts and ages are exactly
    // those the data rows describe.
    db->exec(QStringLiteral("delete from zorel.intake_journal; delete from zorel.intake_run;"
                            // the last day's trouble, and an older refusal the check leaves out
                            "insert into zorel.intake_journal (provider, message_id, received_at, outcome) values"
                            " ('tecnet', 'R1', now() - interval '1 hour', 'refused'),"
                            " ('tecnet', 'R2', now() - interval '23 hours', 'refused'),"
                            " ('tecnet', 'R3', now() - interval '25 hours', 'refused'),"
                            " ('tecnet', 'F1', now() - interval '1 hour', 'failed'),"
                            " ('expertsupplier', 'R4', now() - interval '1 hour', 'refused');"
                            // another provider's success says nothing of this one
                            "insert into zorel.intake_run (provider, backend_pid, started_at, ended_at, failed)"
                            " values ('expertsupplier', 0, now(), now(), false)"));
    // Tracks the smallest age among the successful runs, or -1 when there are none, and is
    // compared with the reported age.
    int seededAge = -1;
    for (const QString& run : runs) {
        // For example, "success 180" gives an age of 180 and failed = false.
        const int ago = run.section(u' ', 1).toInt();
        const bool failed = run.startsWith(u"failure");
        if (!failed && (seededAge < 0 || ago < seededAge))
            seededAge = ago;
        // Each run started a minute before it ended. Only `ended_at` is what the age is measured
        // from.
        db->exec(QStringLiteral("insert into zorel.intake_run (provider, backend_pid, started_at, ended_at, failed) "
                                "values ('tecnet', 0, now() - interval '%1 seconds' - interval '1 minute', "
                                "now() - interval '%1 seconds', %2)")
                     .arg(ago)
                     .arg(failed ? "true" : "false"));
    }
    for (int i = 0; i < pending; ++i)
        db->exec(QStringLiteral("insert into zorel.intake_journal (provider, message_id, received_at, outcome, ack_state) "
                                "values ('tecnet', 'P%1', now() - interval '2 hours' + interval '%1 seconds', 'accepted', "
                                "'failed')")
                     .arg(i));
    // a late acknowledge settles an accepted message: it is pending no more
    db->exec(QStringLiteral("insert into zorel.intake_journal (provider, message_id, received_at, outcome, ack_state) values"
                            " ('tecnet', 'L1', now() - interval '3 hours', 'accepted', 'failed'),"
                            " ('tecnet', 'L1', now() - interval '2 hours', 'already_accepted', 'done')"));
    const QString logins = QStringLiteral("select count(*) from super_login_log_apl");
    // Records the login-log row count, so the test can show the check makes no login.
    const QString loginsBefore = db->value(logins);

    // Any target other than the three named ones maps to a company name absent from the directory.
    const QString name = target == u"company"      ? company
                         : target == u"no journal" ? noJournal
                         : target == u"unreachable" ? unreachable
                                                    : QStringLiteral("Nu Exista SRL");
    QProcessEnvironment env = environment();
    // The check must succeed without an operator password.
    env.remove(QStringLiteral("ZOREL_OPERATOR_PASSWORD")); // the check needs no operator
    const Run r = intake(QStringList{"--check", "--company", name, "--provider", "tecnet"} + options, env);
    QCOMPARE(r.exitCode, status);
    const QString line = r.out.trimmed();
    // The check must print a single line.
    QVERIFY2(!line.contains(u'\n'), qPrintable(line));
    QVERIFY2(line.startsWith(text), qPrintable(line));
    // Performance data follows " | ". Without it, `perf` stays empty.
    QString perf = line.contains(QStringLiteral(" | ")) ? line.section(QStringLiteral(" | "), 1) : QString();
    if (performance.contains(u'@')) {
        // The measured age varies with timing, so it is checked to lie within 60 s after the
        // seeded age and then replaced by `@` for the text comparison.
        const QRegularExpressionMatch age = QRegularExpression(QStringLiteral("last_success_age=(\\d+)s")).match(perf);
        QVERIFY2(age.hasMatch(), qPrintable(line));
        const int seconds = age.captured(1).toInt();
        QVERIFY2(seconds >= seededAge && seconds < seededAge + 60, qPrintable(line));
        perf.replace(age.capturedStart(1), age.capturedLength(1), QStringLiteral("@"));
    }
    // Only a prefix is compared, so later fields are allowed. An empty expected value demands that
    // there is no performance data at all.
    QVERIFY2(performance.isEmpty() ? perf.isEmpty() : perf.startsWith(performance), qPrintable(line));
    // the check only reads: no login-log row
    QCOMPARE(db->value(logins), loginsBefore);
}

void TestIntakeMonitoring::errorLinesCarryTheJournalPriority_data()
{
    // `JOURNAL_STREAM` holds a device and inode pair. The program compares it with its standard
    // error.
    QTest::addColumn<bool>("journal"); // JOURNAL_STREAM names the standard error
    QTest::addColumn<QString>("errorLine");
    // `<3>` is the syslog "err" level prefix that the journal reads from a stream line.
    QTest::newRow("standard error is the journal") << true << "<3>error: User, Password eronate";
    QTest::newRow("standard error is a file") << false << "error: User, Password eronate";
}

// With the standard error handed to the journal, error lines carry the "err" priority prefix,
// so that journalctl -p err lists them alone; anywhere else they stay plain.
void TestIntakeMonitoring::errorLinesCarryTheJournalPriority()
{
    QFETCH(bool, journal);
    QFETCH(QString, errorLine);

    QTemporaryDir folder;
    const QString errPath = folder.filePath(QStringLiteral("stderr"));
    // Creates the empty file so it has an inode that `stat` can report.
    QFile(errPath).open(QIODevice::WriteOnly);
    struct stat st {};
    QCOMPARE(stat(QFile::encodeName(errPath).constData(), &st), 0);
    QProcessEnvironment env = environment();
    // A wrong password makes the run end with a login error and exit 2.
    env.insert(QStringLiteral("ZOREL_OPERATOR_PASSWORD"), QStringLiteral("gresita"));
    // a stream elsewhere (another inode) is not the journal
    env.insert(QStringLiteral("JOURNAL_STREAM"),
               QStringLiteral("%1:%2").arg(st.st_dev).arg(journal ? st.st_ino : st.st_ino + 1));
    QProcess p;
    // The file named in `JOURNAL_STREAM` must be the process's real standard error.
    p.setStandardErrorFile(errPath);
    start(p, {"--company", company, "--operator", "OP1", "--provider", "tecnet"}, env);
    QCOMPARE(finish(p).exitCode, 2);
    QFile err(errPath);
    QVERIFY(err.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(err.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.contains(errorLine), qPrintable(lines.join(u'\n')));
    // Either every line carries a priority prefix or none does.
    for (const QString& l : lines)
        QCOMPARE(l.startsWith(u'<'), journal);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestEnv env;
    // The company database lives for the whole of `main`, and `db` points at it only while the
    // tests run.
    OwnCompanyDatabase own(QStringLiteral("monitoring"));
    db = &own;
    const qint64 pid = QCoreApplication::applicationPid();
    // The process id keeps the directory names distinct from those of other test processes running
    // at the same time.
    company = QStringLiteral("Monitoring Test %1").arg(pid);
    noJournal = QStringLiteral("Monitoring NoJournal %1").arg(pid);
    unreachable = QStringLiteral("Monitoring Unreachable %1").arg(pid);
    const PgCluster& pg = PgCluster::get();
    // the directory's own database holds no journal; port 1 on loopback answers nobody
    const QString directory = QStringLiteral("insert into m_firma (nume_firma, ip, port, db_name) values "
                                             "(%1, %4, %5, %6), (%2, %4, %5, 'qel_mob'), (%3, '127.0.0.1', 1, %6)")
                                  .arg(sqlLiteral(company), sqlLiteral(noJournal), sqlLiteral(unreachable),
                                       sqlLiteral(pg.host))
                                  .arg(pg.port)
                                  .arg(sqlLiteral(own.name()));
    // The three entries are written into the directory database, where the program looks companies
    // up by name.
    pg.exec(QStringLiteral("qel_mob"), directory);
    int rc = 0;
    {
        TestIntakeMonitoring t;
        rc = QTest::qExec(&t, argc, argv);
    }
    // Removes only this process's three entries, leaving the directory as it was before the tests.
    pg.exec(QStringLiteral("qel_mob"), QStringLiteral("delete from m_firma where nume_firma in (%1, %2, %3)")
                                           .arg(sqlLiteral(company), sqlLiteral(noJournal), sqlLiteral(unreachable)));
    db = nullptr;
    return rc;
}

#include "test_intake_monitoring.moc"
