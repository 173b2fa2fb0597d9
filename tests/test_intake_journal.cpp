/*
 * Tests the order-intake journal, the per-provider run lock and the run lease against scratch
 * PostgreSQL databases on the test cluster. IntakeJournal is checked as it creates and upgrades
 * its schema, records each attempt, finds acceptances, sets acknowledge states, clears old
 * documents, registers runs and turns itself off when rights are missing. RunLock and RunLease are
 * checked for one run per provider, takeover once a holder stops renewing, and fencing of
 * acceptances. initTestCase must open a journal in the shared database first, because later tests
 * read the zorel tables there directly. Each test builds its own DbConnection with point() and
 * keeps a UserAction in scope while using it, while SessionThread runs a second session on its own
 * thread.
 */
#include "DbConnection.h"
#include "DbQuery.h"
#include "Error.h"
#include "IntakeJournal.h"
#include "JournalSql.h"
#include "RunBusy.h"
#include "RunLease.h"
#include "RunLock.h"
#include "TestEnv.h"
#include "UserAction.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <functional>
#include <latch>
#include <thread>

using namespace zorel;
using namespace zorel::intake;
using namespace zorel::test;

// These declarations let QTest::addColumn and QFETCH carry std::optional values as row data;
// without them the data functions using these columns do not compile.
Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(std::optional<zorel::intake::RunHolder>)

namespace {

// Every helper reaches the cluster through this accessor, so all of them use the same host, ports
// and password.
const PgCluster& pg()
{
    return PgCluster::get();
}

// Returns the first column of the first row as text, or a null QString when there is no row or the
// row has no columns. Callers compare against PostgreSQL's text output, so a boolean arrives as
// "t" or "f".
QString one(const QString& database, const QString& sql)
{
    const auto rows = pg().exec(database, sql);
    return rows.empty() || rows[0].isEmpty() ? QString() : rows[0][0];
}

// Doubles each single quote and wraps the result in quotes, so O'Brien becomes 'O''Brien'. It is
// used only where assertions build SQL by concatenation.
QString literal(const QString& text)
{
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// A database of this test program's own on the test cluster, dropped at the end.
class ScratchDatabase {
public:
    // The tag and the process id make the name unique to each test process, so tag "fresh" under
    // pid 4242 gives zorel_journal_fresh_4242. The statement runs in the postgres maintenance
    // database because a database cannot be created from a connection to itself. The owner decides
    // what qel may do: "qel" lets the journal create its schema, while "postgres" sets up the
    // no-rights case.
    ScratchDatabase(const QString& tag, const QString& owner)
        : name_(QStringLiteral("zorel_journal_%1_%2").arg(tag).arg(QCoreApplication::applicationPid()))
    {
        pg().exec("postgres", QStringLiteral("create database %1 owner %2").arg(name_, owner));
    }
    // "with (force)" ends any session still connected, such as a pooled one, so the drop is not
    // blocked. A failure is only logged, because an exception leaving a destructor would end the
    // test program.
    ~ScratchDatabase()
    {
        try {
            pg().exec("postgres", QStringLiteral("drop database if exists %1 with (force)").arg(name_));
        } catch (const std::exception& e) {
            qWarning("could not drop %s: %s", qPrintable(name_), e.what());
        }
    }
    const QString& name() const { return name_; }
    // Counts the zorel namespace in pg_namespace. Tests use it to show that open() neither created
    // nor dropped the schema.
    bool hasJournalSchema() const { return one(name_, "select count(*) from pg_namespace where nspname = 'zorel'") == "1"; }

private:
    QString name_;
};

// The pooled flag picks the cluster's port through the pooler rather than the direct one. No user
// is set here, so each connection keeps the user DbConnection chooses.
void point(DbConnection& c, const QString& database, bool pooled = false)
{
    c.setServer(pg().host);
    c.setPort(pg().portVia(pooled));
    c.setDatabase(database);
    c.setPassword(pg().password);
}

// Every shipped migration's version, as schema_version lists them once all are applied.
QString shippedVersions()
{
    // This is compared with string_agg ordered by version, so the two strings match only when
    // schemaMigrations() lists its migrations in ascending version order.
    QStringList versions;
    for (const SchemaMigration& m : schemaMigrations())
        versions << QString::number(m.version);
    return versions.join(u',');
}

QByteArray shippedSql()
{
    // Joins every migration's SQL with newlines into one script, as an administrator would run it
    // by hand. Tests also run it as the superuser to set up a schema that qel does not own.
    QByteArray sql;
    for (const SchemaMigration& m : schemaMigrations())
        sql += m.sql + '\n';
    return sql;
}

// Operator OP1 on station statia-1, attended. The lease takeover test expects exactly this pair in
// run_lease once the second lease wins.
RunIdentity identity(Provider provider = Provider::TecNet)
{
    return {provider, QStringLiteral("OP1"), QStringLiteral("statia-1"), false};
}

// An accepted ORDERS entry with a pending acknowledge and a fixed date, type and number. Tests
// change only the fields that their case needs.
JournalEntry accepted(const QString& messageId)
{
    JournalEntry e;
    e.messageId = messageId;
    e.documentType = QStringLiteral("ORDERS");
    e.document = QByteArray("<Order/>");
    e.outcome = Outcome::Accepted;
    e.orderDate = QDate(2026, 12, 15);
    e.orderType = QStringLiteral("CMD_C");
    e.orderNumber = QStringLiteral("77");
    e.ack = AckState::Pending;
    return e;
}

// Work on a thread of its own, with a connection to a database and a user action of that thread.
class SessionThread {
public:
    // The thread starts as soon as the constructor runs. thread_ is declared after error, sqlState
    // and finished, so those members are already built when the lambda touches them. The
    // connection and the UserAction are created on the new thread itself. A DbError gives both its
    // message and its SQLSTATE, while any other std::exception gives only its message. finished is
    // set on every path, whether or not the work threw.
    SessionThread(const QString& database, std::function<void(DbConnection&)> work)
        : thread_([this, database, work = std::move(work)] {
              DbConnection c(QStringLiteral("session"));
              point(c, database);
              UserAction action;
              try {
                  work(c);
              } catch (const DbError& e) {
                  error = e.message();
                  sqlState = e.sqlState();
              } catch (const std::exception& e) {
                  error = QString::fromUtf8(e.what());
              }
              finished = true;
          })
    {
    }
    // Joining here keeps the thread from outliving the references its work captured, for example
    // when a QVERIFY returns early. A std::thread still joinable at destruction would call
    // std::terminate.
    ~SessionThread() { join(); }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

    // error and sqlState are written by the thread without synchronisation, so read them only
    // after join().
    QString error;
    QString sqlState;
    // Atomic so the test thread can poll it while the work may still be running.
    std::atomic<bool> finished = false;

private:
    std::thread thread_;
};

} // namespace

// shared_ holds the database that most tests use. theirs_ is created on first use by the rights
// test and kept for its later rows.
class TestIntakeJournal : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchDatabase> shared_;
    std::unique_ptr<ScratchDatabase> theirs_; // owned by the superuser: qel may only connect

    const QString& db() const { return shared_->name(); }

    // Reads one value from the shared database through the cluster's own connection, outside any
    // connection a test holds open.
    QString value(const QString& sql) const { return one(db(), sql); }

    // The statement blocked on a lock in the shared database, once one is.
    bool someoneWaitsForALock()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            if (value("select count(*) from pg_stat_activity where datname = current_database() "
                      "and wait_event_type = 'Lock'") != "0")
                return true;
            QThread::msleep(20);
        }
        return false;
    }

private slots:
    // Opening a journal once creates the zorel schema in the shared database. Tests that read
    // zorel.intake_journal or zorel.run_lease through value() depend on that schema.
    void initTestCase()
    {
        shared_ = std::make_unique<ScratchDatabase>("shared", "qel");
        DbConnection c("journal");
        point(c, db());
        UserAction action;
        IntakeJournal journal(c, identity());
        QVERIFY(journal.open());
    }

    // Dropping the databases here, while the cluster is still reachable, keeps no scratch database
    // behind after the run.
    void cleanupTestCase()
    {
        theirs_.reset();
        shared_.reset();
    }

    // The rows check that semicolons inside comments, string literals and quoted identifiers do
    // not split a statement, and that empty or comment-only pieces yield nothing.
    void scriptSplitsIntoStatements_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QList<QByteArray>>("statements");
        QTest::newRow("comments") << QByteArray("-- a; b\nselect 1; -- c;\n/* d; */select 2;\n-- only a comment")
                                  << QList<QByteArray>{"select 1", "select 2"};
        QTest::newRow("literals") << QByteArray("select 'a;''b'; select \"x;y\" from t")
                                  << QList<QByteArray>{"select 'a;''b'", "select \"x;y\" from t"};
        QTest::newRow("empty statements") << QByteArray(";;\n  ;select 3;") << QList<QByteArray>{"select 3"};
    }
    void scriptSplitsIntoStatements()
    {
        QFETCH(QByteArray, script);
        QFETCH(QList<QByteArray>, statements);
        const auto got = splitSqlScript(script);
        // The returned container is copied into a QList, so QCOMPARE compares the same type on
        // both sides.
        QCOMPARE(QList<QByteArray>(got.begin(), got.end()), statements);
    }

    // open() runs twice on one connection. The second run must find the schema in place and leave
    // the version list exactly as shipped, with no duplicate entries.
    void openCreatesTheSchemaOnce()
    {
        ScratchDatabase fresh("fresh", "qel");
        QVERIFY(!fresh.hasJournalSchema());
        DbConnection c("journal");
        point(c, fresh.name());
        UserAction action;
        for (int run = 0; run < 2; ++run) {
            IntakeJournal journal(c, identity());
            QVERIFY(journal.open());
            QVERIFY(journal.isAvailable());
            QCOMPARE(one(fresh.name(), "select string_agg(version::text, ',' order by version) from zorel.schema_version"),
                     shippedVersions());
        }
        // The schema's owner must be the connecting role qel, not a superuser, so that later
        // upgrades run under the same rights.
        QCOMPARE(one(fresh.name(), "select nspowner::regrole::text from pg_namespace where nspname = 'zorel'"), "qel");
        QCOMPARE(one(fresh.name(), "select string_agg(indexname, ',' order by indexname) from pg_indexes "
                                   "where tablename = 'intake_journal'"),
                 "intake_journal_accepted,intake_journal_document_age,intake_journal_message,"
                 "intake_journal_pkey,intake_journal_time");
        // what a database administrator runs is the same SQL, and runs again without harm
        pg().exec(fresh.name(), "set role qel; set client_min_messages = warning;\n" + QString::fromUtf8(shippedSql()));
        // After the script is run again by hand, the version list is unchanged, so each migration
        // is safe to run more than once.
        QCOMPARE(one(fresh.name(), "select string_agg(version::text, ',' order by version) from zorel.schema_version"),
                 shippedVersions());
    }

    // A journal made by the first version gains the run lease when a run opens it, its rows kept.
    void openUpgradesAFirstVersionJournal()
    {
        // Builds a database holding only the first migration, plus one intake_run row. open() must
        // then apply the remaining migrations, keep that row, and leave a run_lease table that a
        // lease can use.
        ScratchDatabase older("older", "qel");
        pg().exec(older.name(), "set role qel; set client_min_messages = warning;\n" +
                                    QString::fromUtf8(schemaMigrations().front().sql) +
                                    "; insert into zorel.intake_run (provider, backend_pid) values ('tecnet', 1)");
        // to_regclass returns null for a missing relation, so "t" confirms that the lease table is
        // not there yet.
        QCOMPARE(one(older.name(), "select to_regclass('zorel.run_lease') is null"), "t");
        DbConnection c("journal");
        point(c, older.name());
        UserAction action;
        IntakeJournal journal(c, identity());
        QVERIFY(journal.open());
        QCOMPARE(one(older.name(), "select string_agg(version::text, ',' order by version) from zorel.schema_version"),
                 shippedVersions());
        QCOMPARE(one(older.name(), "select count(*) from zorel.intake_run"), "1");
        RunLease lease(c, identity(), 60);
        QVERIFY(lease.tryTake());
        // Passing the lease's run id makes the journal adopt that run rather than register a new
        // one.
        journal.beginRun(lease.runId());
        QCOMPARE(journal.runId(), lease.runId());
    }

    // Three rounds each drop the schema and release two threads into open() together. Both must
    // succeed, and the versions must be listed exactly once.
    void concurrentFirstRunsBothOpen()
    {
        ScratchDatabase fresh("race", "qel");
        for (int round = 0; round < 3; ++round) {
            pg().exec(fresh.name(), "set client_min_messages = warning; drop schema if exists zorel cascade");
            // The journals are built before the latch, so only the open() calls race. Each thread
            // waits at the latch until both have arrived.
            std::latch start(2);
            auto first = [&](DbConnection& c) {
                IntakeJournal journal(c, identity());
                start.arrive_and_wait();
                if (!journal.open())
                    throw std::runtime_error("open() said the journal is unavailable");
            };
            SessionThread a(fresh.name(), first);
            SessionThread b(fresh.name(), first);
            // Both joins come before the checks, because error is written by the threads.
            a.join();
            b.join();
            QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
            QVERIFY2(b.error.isEmpty(), qPrintable(b.error));
            QCOMPARE(one(fresh.name(), "select string_agg(version::text, ',' order by version) from zorel.schema_version"),
                     shippedVersions());
        }
    }

    // In a database owned by the superuser where qel may only connect, the journal stays off for
    // no schema, a foreign schema, or usage rights alone. It works only with the documented table
    // and sequence grants.
    void openWithoutRightsTurnsTheJournalOff_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("available");
        const QString bySuperuser = QString::fromUtf8(shippedSql());
        QTest::newRow("no right to create") << QString() << false;
        QTest::newRow("schema of another owner") << bySuperuser << false;
        QTest::newRow("usage of the schema only") << bySuperuser + "; grant usage on schema zorel to qel" << false;
        QTest::newRow("granted as documented")
            << bySuperuser + "; grant usage on schema zorel to qel;"
                             " grant select, insert, update on all tables in schema zorel to qel;"
                             " grant usage on all sequences in schema zorel to qel"
            << true;
    }
    void openWithoutRightsTurnsTheJournalOff()
    {
        QFETCH(QString, setup);
        QFETCH(bool, available);
        // Revoking public rights leaves qel unable to create a schema. The check that follows
        // confirms this holds for every row.
        if (!theirs_) {
            theirs_ = std::make_unique<ScratchDatabase>("theirs", "postgres");
            pg().exec(theirs_->name(), "revoke all on database " + theirs_->name() + " from public;"
                                       " grant connect on database " + theirs_->name() + " to qel");
        }
        const ScratchDatabase& theirs = *theirs_;
        QCOMPARE(one(theirs.name(), "select has_database_privilege('qel', current_database(), 'CREATE')"), "f");
        // Dropping the schema first keeps each row from seeing the previous row's setup.
        pg().exec(theirs.name(), "set client_min_messages = warning; drop schema if exists zorel cascade");
        if (!setup.isEmpty())
            pg().exec(theirs.name(), setup);
        // Whatever open() decides, it must not create or remove the schema.
        const bool hadSchema = theirs.hasJournalSchema();

        DbConnection c("journal");
        point(c, theirs.name());
        UserAction action;
        IntakeJournal journal(c, identity());
        QCOMPARE(journal.open(), available);
        QCOMPARE(journal.isAvailable(), available);
        QCOMPARE(theirs.hasJournalSchema(), hadSchema);
        // When the journal is off, these calls must not throw. record() then returns a
        // non-positive id, and findAccepted() finds nothing.
        journal.beginRun();
        const qint64 id = journal.record(accepted("m1"));
        QCOMPARE(id > 0, available);
        QCOMPARE(journal.findAccepted("m1").has_value(), available);
        if (available) {
            RunLease lease(c, identity(), 60);
            QVERIFY(lease.tryTake());
            QVERIFY(lease.holder());
        } else {
            // no lease table: the session lock stands in for it
            RunLock lock(c, Provider::TecNet);
            QVERIFY(lock.tryAcquire());
        }
        // The arguments are the count of messages handled and whether the run was stopped, as
        // runIsRegisteredAndEnded checks.
        journal.endRun(1, false);
    }

    // expected joins six fields with "|", and a null field shows as empty. A nullopt document
    // means nothing was received, so document and MD5 stay null. An empty QByteArray is stored as
    // an empty document.
    void recordStoresTheAttempt_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("documentType");
        QTest::addColumn<std::optional<QByteArray>>("document");
        QTest::addColumn<QDate>("orderDate");
        QTest::addColumn<QString>("orderNumber");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<int>("ack");
        QTest::addColumn<bool>("unattended");
        QTest::addColumn<QString>("expected"); // outcome|order_date|order_type|order_number|error_text|ack_state
        // The explicit length keeps the bytes after the embedded NUL, which the C-string
        // constructor would cut off.
        const QByteArray bomAndMore("\xEF\xBB\xBF<Order nr=\"\xC8\x98\xE2\x82\xAC\">\x00\xFF\xFE'\\</Order>\r\n", 34);
        QTest::newRow("accepted, BOM, NUL and non-ASCII bytes")
            << int(Outcome::Accepted) << "ORDERS" << std::optional(bomAndMore) << QDate(2026, 12, 15) << "1234"
            << QString() << int(AckState::Pending) << false << "accepted|2026-12-15|CMD_C|1234||pending";
        QTest::newRow("already accepted") << int(Outcome::AlreadyAccepted) << "ORDERS" << std::optional(QByteArray("<a/>"))
                                          << QDate(2026, 1, 2) << "99" << QString() << int(AckState::Done) << true
                                          << "already_accepted|2026-01-02|CMD_C|99||done";
        QTest::newRow("refused, Latin-1 bytes")
            << int(Outcome::Refused) << "ORDERS" << std::optional(QByteArray("caf\xE9 \xE8")) << QDate() << QString()
            << QStringLiteral("Partener necunoscut: O'Brien ȘĂ") << int(AckState::None) << false
            << "refused||||Partener necunoscut: O'Brien ȘĂ|";
        QTest::newRow("failed, nothing received") << int(Outcome::Failed) << QString() << std::optional<QByteArray>()
                                                  << QDate() << QString() << "Timeout" << int(AckState::None) << false
                                                  << "failed||||Timeout|";
        QTest::newRow("deleted, empty document") << int(Outcome::Deleted) << "INVOIC" << std::optional(QByteArray(""))
                                                 << QDate() << QString() << QString() << int(AckState::None) << false
                                                 << "deleted|||||";
    }
    void recordStoresTheAttempt()
    {
        QFETCH(int, outcome);
        QFETCH(QString, documentType);
        QFETCH(std::optional<QByteArray>, document);
        QFETCH(QDate, orderDate);
        QFETCH(QString, orderNumber);
        QFETCH(QString, errorText);
        QFETCH(int, ack);
        QFETCH(bool, unattended);
        QFETCH(QString, expected);
        // The data tag makes each message id unique in the shared database, so one row cannot
        // collide with another's acceptance.
        const QString messageId = QStringLiteral("rec %1").arg(QTest::currentDataTag());

        DbConnection c("journal");
        point(c, db());
        UserAction action;
        IntakeJournal journal(c, {Provider::ExpertSupplier, "OP2", "statia-2", unattended});
        QVERIFY(journal.open());
        journal.beginRun();
        JournalEntry e;
        e.messageId = messageId;
        e.documentType = documentType;
        e.document = document;
        e.outcome = Outcome(outcome);
        e.orderDate = orderDate;
        // An order type is given only along with an order number, matching the expected strings.
        e.orderType = orderNumber.isEmpty() ? QString() : QStringLiteral("CMD_C");
        e.orderNumber = orderNumber;
        e.errorText = errorText;
        e.ack = AckState(ack);
        const qint64 id = journal.record(e);
        QVERIFY(id > 0);

        // coalesce turns nulls into empty fields. The document comes back hex-encoded so its bytes
        // compare exactly. The server's md5() is read next to the stored document_md5 to show that
        // the two agree.
        const auto rows = pg().exec(
            db(), QStringLiteral("select outcome || '|' || coalesce(order_date::text, '') || '|' || coalesce(order_type, '') "
                                 "  || '|' || coalesce(order_number, '') || '|' || coalesce(error_text, '') || '|' "
                                 "  || coalesce(ack_state, ''),"
                                 " encode(document, 'hex'), document_md5, md5(document), provider, message_id,"
                                 " document_type, operator_code, host_name, unattended::text, run_id::text,"
                                 " (ack_at is not null)::text, (received_at > now() - interval '1 minute')::text "
                                 "from zorel.intake_journal where id = %1")
                      .arg(id));
        QCOMPARE(rows.size(), size_t(1));
        const QStringList& r = rows[0];
        QCOMPARE(r[0], expected);
        // With a document, the bytes must round-trip and both digests must equal Qt's MD5. Without
        // one, the document and its digest must both be null.
        if (document) {
            QCOMPARE(QByteArray::fromHex(r[1].toLatin1()), *document);
            QCOMPARE(r[2], QString::fromLatin1(QCryptographicHash::hash(*document, QCryptographicHash::Md5).toHex()));
            QCOMPARE(r[3], r[2]);
        } else {
            QVERIFY(r[1].isNull());
            QVERIFY(r[2].isNull());
        }
        QCOMPARE(r[4], "expertsupplier");
        QCOMPARE(r[5], messageId);
        QCOMPARE(r[6], documentType.isEmpty() ? QString() : documentType);
        QCOMPARE(r[7], "OP2");
        QCOMPARE(r[8], "statia-2");
        QCOMPARE(r[9], unattended ? "true" : "false");
        // The row belongs to the run that beginRun() registered.
        QCOMPARE(r[10], QString::number(journal.runId()));
        // ack_at is set exactly when the acknowledge state is anything but None.
        QCOMPARE(r[11], AckState(ack) == AckState::None ? "false" : "true");
        QCOMPARE(r[12], "true");
    }

    // Only the same provider accepting the same message id twice violates the unique rule, with
    // SQLSTATE 23505. Another provider, an AlreadyAccepted outcome, acceptance after a refusal and
    // repeated failures are all allowed.
    void secondAcceptanceIsRefused_data()
    {
        QTest::addColumn<int>("firstProvider");
        QTest::addColumn<int>("firstOutcome");
        QTest::addColumn<int>("secondProvider");
        QTest::addColumn<int>("secondOutcome");
        QTest::addColumn<QString>("sqlState");
        const int tn = int(Provider::TecNet), es = int(Provider::ExpertSupplier);
        const int acc = int(Outcome::Accepted);
        QTest::newRow("same provider accepts twice") << tn << acc << tn << acc << "23505";
        QTest::newRow("other provider, same id") << tn << acc << es << acc << "";
        QTest::newRow("already accepted after accepted") << tn << acc << tn << int(Outcome::AlreadyAccepted) << "";
        QTest::newRow("accepted after refused") << tn << int(Outcome::Refused) << tn << acc << "";
        QTest::newRow("failed twice") << es << int(Outcome::Failed) << es << int(Outcome::Failed) << "";
    }
    // Two journals share one connection and differ only in provider. state stays empty when no
    // DbError is raised.
    void secondAcceptanceIsRefused()
    {
        QFETCH(int, firstProvider);
        QFETCH(int, firstOutcome);
        QFETCH(int, secondProvider);
        QFETCH(int, secondOutcome);
        QFETCH(QString, sqlState);
        const QString messageId = QStringLiteral("twice %1").arg(QTest::currentDataTag());
        DbConnection c("journal");
        point(c, db());
        UserAction action;
        IntakeJournal first(c, identity(Provider(firstProvider)));
        IntakeJournal second(c, identity(Provider(secondProvider)));
        QVERIFY(first.open() && second.open());
        JournalEntry e = accepted(messageId);
        e.outcome = Outcome(firstOutcome);
        first.record(e);
        e.outcome = Outcome(secondOutcome);
        QString state;
        try {
            second.record(e);
        } catch (const DbError& error) {
            state = error.sqlState();
        }
        QCOMPARE(state, sqlState);
    }

    void racingAcceptancesInTransactions_data()
    {
        QTest::addColumn<bool>("firstCommits");
        QTest::addColumn<QString>("secondState");
        QTest::newRow("first commits") << true << "23505";
        QTest::newRow("first rolls back") << false << "";
    }
    // The first acceptance stays uncommitted in an open transaction, while a second session
    // records the same acceptance and must block on it. If the first commits, the second fails
    // with 23505 and rolls back. If the first rolls back, the second commits. Either way exactly
    // one row remains.
    void racingAcceptancesInTransactions()
    {
        QFETCH(bool, firstCommits);
        QFETCH(QString, secondState);
        const QString messageId = QStringLiteral("race %1").arg(QTest::currentDataTag());
        DbConnection c("journal");
        point(c, db());
        UserAction action;
        IntakeJournal first(c, identity());
        QVERIFY(first.open());
        c.exec("begin");
        first.record(accepted(messageId));

        // The work captures messageId by reference, which is safe because SessionThread joins
        // before this scope ends.
        SessionThread second(db(), [&](DbConnection& own) {
            IntakeJournal journal(own, identity());
            journal.open();
            own.exec("begin");
            try {
                journal.record(accepted(messageId));
            } catch (...) {
                own.exec("rollback");
                throw;
            }
            own.exec("commit");
        });
        // A waiting lock together with an unfinished thread shows that the second insert is
        // blocked, not already done.
        QVERIFY(someoneWaitsForALock());
        QVERIFY(!second.finished);
        c.exec(firstCommits ? "commit" : "rollback");
        second.join();
        QCOMPARE(second.sqlState, secondState);
        QCOMPARE(value("select count(*) from zorel.intake_journal where message_id = " + literal(messageId)), "1");
    }

    // A refused entry is not an acceptance. The later accepted entry is returned with its id,
    // date, type, number and acknowledge state. Another provider's journal and an unknown id both
    // find nothing, and a changed acknowledge state shows in the next lookup.
    void findAcceptedReturnsTheAcceptance()
    {
        DbConnection c("journal");
        point(c, db());
        UserAction action;
        IntakeJournal tecnet(c, identity(Provider::TecNet));
        IntakeJournal expert(c, identity(Provider::ExpertSupplier));
        QVERIFY(tecnet.open() && expert.open());
        JournalEntry e = accepted("find 1");
        e.outcome = Outcome::Refused;
        tecnet.record(e);
        QVERIFY(!tecnet.findAccepted("find 1"));
        e = accepted("find 1");
        e.orderNumber = "4711";
        const qint64 id = tecnet.record(e);
        tecnet.record(accepted("find 2"));

        auto found = tecnet.findAccepted("find 1");
        QVERIFY(found);
        QCOMPARE(found->entryId, id);
        QCOMPARE(found->orderDate, QDate(2026, 12, 15));
        QCOMPARE(found->orderType, "CMD_C");
        QCOMPARE(found->orderNumber, "4711");
        QCOMPARE(found->ack, AckState::Pending);
        QVERIFY(!expert.findAccepted("find 1"));
        QVERIFY(!tecnet.findAccepted("find 3"));

        tecnet.setAckState(id, AckState::Done);
        QCOMPARE(tecnet.findAccepted("find 1")->ack, AckState::Done);
    }

    // Each row starts from ack_error 'earlier', so the expected values show that setAckState
    // replaces the error and clears it when none is given. State None leaves both ack_state and
    // ack_at null.
    void setAckStateRecordsTheAcknowledge_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("expected"); // ack_state|ack_at set|ack_error
        QTest::newRow("done") << int(AckState::Done) << QString() << "done|true|";
        QTest::newRow("failed with its error") << int(AckState::Failed) << "HTTP 500 Eroare interna" << "failed|true|HTTP 500 Eroare interna";
        QTest::newRow("pending") << int(AckState::Pending) << QString() << "pending|true|";
        QTest::newRow("none") << int(AckState::None) << QString() << "|false|";
        // the states travel as JSON: every character of the error arrives as it was
        const QString awkward = QStringLiteral("R\u0103spuns \"invalid\"\\n\tcod\x01 {\"a\":[1]}\nsf\u00e2r\u0219it");
        QTest::newRow("failed, an error JSON must escape") << int(AckState::Failed) << awkward
                                                           << QStringLiteral("failed|true|") + awkward;
    }
    void setAckStateRecordsTheAcknowledge()
    {
        QFETCH(int, state);
        QFETCH(QString, error);
        QFETCH(QString, expected);
        DbConnection c("journal");
        point(c, db());
        UserAction action;
        IntakeJournal journal(c, identity());
        QVERIFY(journal.open());
        const qint64 id = journal.record(accepted(QStringLiteral("ack %1").arg(QTest::currentDataTag())));
        // The earlier error makes any leftover visible in the comparison below.
        pg().exec(db(), QStringLiteral("update zorel.intake_journal set ack_error = 'earlier' where id = %1").arg(id));
        journal.setAckState(id, AckState(state), error);
        QCOMPARE(value(QStringLiteral("select coalesce(ack_state, '') || '|' || (ack_at is not null) || '|' "
                                      "|| coalesce(ack_error, '') from zorel.intake_journal where id = %1")
                           .arg(id)),
                 expected);
    }

    // Rows aged 2, 40 and 400 days: a 365-day limit keeps 2 and 40, 30 days keeps 2, and 1 day
    // keeps none. A limit of zero or less clears nothing.
    void clearOldDocumentsKeepsTheRows_data()
    {
        QTest::addColumn<int>("keepDays");
        QTest::addColumn<QString>("kept"); // ages in days of the rows that keep their document
        QTest::newRow("a year") << 365 << "2,40";
        QTest::newRow("a month") << 30 << "2";
        QTest::newRow("a day") << 1 << "";
        QTest::newRow("zero keeps all") << 0 << "2,40,400";
        QTest::newRow("negative keeps all") << -1 << "2,40,400";
    }
    // Emptying the table first lets the counts cover only this test's rows. It also makes every
    // message_id numeric, which the ::int casts below require.
    void clearOldDocumentsKeepsTheRows()
    {
        QFETCH(int, keepDays);
        QFETCH(QString, kept);
        pg().exec(db(), "delete from zorel.intake_journal");
        DbConnection c("journal");
        point(c, db());
        UserAction action;
        IntakeJournal journal(c, identity());
        QVERIFY(journal.open());
        // each row's message id is its age in days
        for (int age : {2, 40, 400}) {
            JournalEntry e = accepted(QString::number(age));
            e.document = QByteArray("doc ") + QByteArray::number(age);
            journal.record(e);
        }
        // A failed entry without a document makes a fourth row with no document to clear and no
        // MD5.
        JournalEntry nothing = accepted("500");
        nothing.outcome = Outcome::Failed;
        nothing.document.reset();
        journal.record(nothing);
        // Backdates each row by its message id in days, so row "40" becomes 40 days old.
        pg().exec(db(), "update zorel.intake_journal set received_at = now() - make_interval(days => message_id::int)");

        // Three rows carry a document. For "a month", kept is "2", so 3 - 1 = 2 rows are cleared.
        const int expectedCleared = 3 - int(kept.split(',', Qt::SkipEmptyParts).size());
        // The second call returns 0, so documents already cleared are not counted again.
        QCOMPARE(journal.clearOldDocuments(keepDays), expectedCleared);
        QCOMPARE(journal.clearOldDocuments(keepDays), 0);
        // the rows stay, with their MD5, and the documents kept are intact
        QCOMPARE(value("select count(*) || '|' || count(document_md5) || '|' || coalesce(string_agg(message_id, ',' "
                       "  order by message_id::int) filter (where document = convert_to('doc ' || message_id, 'UTF8')), '') "
                       "from zorel.intake_journal"),
                 "4|3|" + kept);
    }

    // beginRun inserts an intake_run row carrying the identity and the connection's backend pid,
    // with no end, count or stop flag. endRun(7, true) then fills all three.
    void runIsRegisteredAndEnded()
    {
        DbConnection c("journal");
        point(c, db());
        UserAction action;
        IntakeJournal journal(c, {Provider::ExpertSupplier, "OP5", "statia-5", true});
        QVERIFY(journal.open());
        journal.beginRun();
        QVERIFY(journal.runId() > 0);
        // Reading the pid through the same connection shows that the run records the server
        // process of the journal's own session.
        const QString pid = runSql(c, "select pg_backend_pid() as pid").asString("pid");
        const QString row = QStringLiteral("select provider || '|' || operator_code || '|' || host_name || '|' || unattended"
                                           " || '|' || backend_pid || '|' || (started_at > now() - interval '1 minute')"
                                           " || '|' || (ended_at is not null) || '|' || coalesce(messages_handled, -1)"
                                           " || '|' || coalesce(stopped::text, '') from zorel.intake_run where id = %1")
                                .arg(journal.runId());
        QCOMPARE(value(row), "expertsupplier|OP5|statia-5|true|" + pid + "|true|false|-1|");
        journal.endRun(7, true);
        QCOMPARE(value(row), "expertsupplier|OP5|statia-5|true|" + pid + "|true|true|7|true");
    }

    // The lock is per provider and per session. A second session is refused while the first holds
    // it, another provider is not affected, and release or closing the connection frees it.
    void runLockAllowsOneRunPerProvider()
    {
        DbConnection c1("first"), c2("second");
        point(c1, db());
        point(c2, db());
        UserAction action;
        RunLock first(c1, Provider::TecNet);
        RunLock second(c2, Provider::TecNet);
        RunLock otherProvider(c2, Provider::ExpertSupplier);
        QVERIFY(first.tryAcquire());
        QVERIFY(first.isHeld());
        // a holder whose machine dies is noticed within about a minute and a half
        QCOMPARE(runSql(c1, "show tcp_keepalives_idle").asString("tcp_keepalives_idle"), "60");
        QVERIFY(!second.tryAcquire());
        QVERIFY(!second.isHeld());
        QVERIFY(otherProvider.tryAcquire());

        first.release();
        QVERIFY(!first.isHeld());
        QVERIFY(second.tryAcquire());
        // Once the second session holds the lock, the first one's retry must fail.
        QVERIFY(!first.tryAcquire());
        second.release();

        QVERIFY(first.tryAcquire());
        QVERIFY(!second.tryAcquire());
        // the server frees a session's locks with the session: a program that dies leaves none
        c1.close();
        QVERIFY(!first.isHeld());
        // the server ends the session a moment after the connection closes
        QTRY_VERIFY(second.tryAcquire());
    }

    void leaseIsTakenRenewedAndTakenOver_data()
    {
        QTest::addColumn<bool>("pooled");
        QTest::newRow("direct") << false;
        QTest::newRow("through pgbouncer in transaction pooling") << true;
    }
    // One run per provider: the lease stays with its run while renewed, even past its term,
    // passes on when released, and is taken over once a run that stopped renewing it (a
    // process killed) lets it expire.
    void leaseIsTakenRenewedAndTakenOver()
    {
        QFETCH(bool, pooled);
        DbConnection c1("first"), c2("second");
        point(c1, db(), pooled);
        point(c2, db(), pooled);
        UserAction action;
        // One second earlier than now, so the holder's start time is not rejected for a clock
        // edge.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        // a term of one second: the renewer renews it every quarter of a second
        RunLease first(c1, {Provider::TecNet, "OP7", "statia-7", true}, 1);
        RunLease second(c2, identity(), 1);
        RunLease otherProvider(c2, identity(Provider::ExpertSupplier), 1);
        QVERIFY(first.tryTake());
        QVERIFY(first.isHeld());
        QVERIFY(first.runId() > 0);
        QVERIFY(!second.tryTake());
        QVERIFY(!second.isHeld());
        QVERIFY(otherProvider.tryTake());
        const auto holder = second.holder();
        QVERIFY(holder);
        QCOMPARE(holder->operatorCode, "OP7");
        QCOMPARE(holder->hostName, "statia-7");
        QVERIFY(holder->unattended);
        QVERIFY2(holder->since >= before && holder->since <= QDateTime::currentDateTime().addSecs(1),
                 qPrintable(holder->since.toString(Qt::ISODateWithMs)));
        // Only the first 63 characters are compared, leaving out the station and the start time,
        // which change between runs.
        QCOMPARE(busyMessage(Provider::TecNet, holder).left(63),
                 "Preluarea comenzilor TecNet este deja in curs (operator OP7, st");

        // renewed past two terms, it is still the first run's
        QTRY_VERIFY_WITH_TIMEOUT(value("select renewed_at > taken_at + interval '2 seconds' from zorel.run_lease "
                                       "where provider = 'tecnet'") == "t", 10000);
        QVERIFY(!second.tryTake());
        QCOMPARE(value("select holder_run from zorel.run_lease where provider = 'tecnet'"), QString::number(first.runId()));

        const qint64 firstRun = first.runId();
        first.release();
        QVERIFY(!first.isHeld());
        // After a release, no holder is reported.
        QVERIFY(!second.holder());
        QVERIFY(second.tryTake());
        // Each take registers a new run.
        QVERIFY(second.runId() != firstRun);
        second.release();
        otherProvider.release();

        // left behind by a run that died: nobody renews it
        pg().exec(db(), "update zorel.run_lease set holder_run = 424242, operator_code = 'MORT', host_name = 'statia-moarta',"
                        " taken_at = clock_timestamp(), expires_at = clock_timestamp() + interval '1 second'"
                        " where provider = 'tecnet'");
        QVERIFY(!second.tryTake());
        QCOMPARE(second.holder()->operatorCode, "MORT");
        QTRY_VERIFY_WITH_TIMEOUT(second.tryTake(), 5000);
        // holder() may name no one or the caller's own run once the caller holds the lease.
        QVERIFY(!second.holder() || second.holder()->operatorCode == "OP1");
        QCOMPARE(value("select operator_code || '|' || host_name from zorel.run_lease where provider = 'tecnet'"),
                 "OP1|statia-1");
    }

    // Every acceptance checks the lease, but renews it only once a quarter of its term has
    // passed: no row version per order, which a long transaction elsewhere in the database
    // would keep, each later check walking past all of them.
    void leaseCheckWritesARowVersionOnlyToRenew_data()
    {
        QTest::addColumn<bool>("pooled");
        QTest::newRow("direct") << false;
        QTest::newRow("through pgbouncer in transaction pooling") << true;
    }
    // The procedure only selects its bound parameters and touches no table, so the only writes
    // come from the journal and the lease check.
    void leaseCheckWritesARowVersionOnlyToRenew()
    {
        QFETCH(bool, pooled);
        const ProcedureCall call{QStringLiteral("comanda"),
                                 QStringLiteral("select current_date as pdatadoc, 'CMD_C'::text as ptipdoc,"
                                                " :pcmdc::text as pnrdoc, :pemitent::text as emitent"),
                                 {}};
        DbConnection c("journal");
        point(c, db(), pooled);
        UserAction action;
        RunLease lease(c, identity(), 60);
        QVERIFY(lease.tryTake());
        IntakeJournal journal(c, identity());
        QVERIFY(journal.open());
        journal.beginRun(lease.runId());
        journal.fenceWith(&lease);
        // xmin changes with every new row version. An unchanged xmin and renewed_at after five
        // acceptances shows that the checks wrote nothing to the lease row.
        const QString version = "select xmin::text || '/' || renewed_at::text from zorel.run_lease where provider = 'tecnet'";
        const QString taken = value(version);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        for (int i = 0; i < 5; ++i) {
            const QString id = QStringLiteral("checked %1 %2").arg(tag).arg(i);
            // acceptWithProcedure returns the procedure's row with the new journal id in the
            // column zorel_journal_id.
            QVERIFY(journal.acceptWithProcedure(call, id, accepted(id)).value("zorel_journal_id").toLongLong() > 0);
        }
        QCOMPARE(value(version), taken);

        // a quarter of the term gone: the next acceptance renews it
        pg().exec(db(), "update zorel.run_lease set renewed_at = clock_timestamp() - interval '16 seconds',"
                        " expires_at = clock_timestamp() + interval '44 seconds' where provider = 'tecnet'");
        const QString id = "renewing " + tag;
        journal.acceptWithProcedure(call, id, accepted(id));
        // Renewed within the last 5 seconds and expiring more than 55 seconds ahead means the
        // lease got a fresh 60-second term.
        QCOMPARE(value("select renewed_at > clock_timestamp() - interval '5 seconds' and expires_at > clock_timestamp()"
                       " + interval '55 seconds' from zorel.run_lease where provider = 'tecnet'"),
                 "t");
        lease.release();
    }

    void takenOverRunCannotAccept_data()
    {
        QTest::addColumn<bool>("pooled");
        QTest::addColumn<bool>("procedureRow");
        QTest::newRow("direct") << false << true;
        QTest::newRow("through pgbouncer in transaction pooling") << true << true;
        QTest::newRow("through pgbouncer, a procedure that returns no row") << true << false;
    }
    // The fencing check: the acceptance statement itself checks that its run still holds the
    // lease, so a run paused past its term whose lease another run took cannot accept an
    // order, though it has not noticed yet; the procedure's work is undone with the statement.
    void takenOverRunCannotAccept()
    {
        QFETCH(bool, pooled);
        QFETCH(bool, procedureRow);
        // The function records every call in fenced_orders and returns a row only when its third
        // argument is true. Checking that table shows whether the procedure's work survived.
        pg().exec(db(), "create table if not exists fenced_orders (document text);"
                        "create or replace function fenced_order(operator text, document text, answer boolean)"
                        " returns table (pdatadoc date, ptipdoc text, pnrdoc text) language sql as"
                        " 'insert into fenced_orders values (document);"
                        "  select current_date, ''CMD_C''::text, document where answer'");
        // Both objects are given to qel so the test's sessions may use them.
        pg().exec(db(), "alter table fenced_orders owner to qel; alter function fenced_order(text, text, boolean) owner to qel");
        const ProcedureCall call{QStringLiteral("comanda"),
                                 QStringLiteral("select * from fenced_order(:pemitent, :pcmdc, %1)").arg(procedureRow ? "true" : "false"),
                                 {}};
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        DbConnection c1("paused"), c2("taking over");
        point(c1, db(), pooled);
        point(c2, db(), pooled);
        UserAction action;
        RunLease lease(c1, identity(), 60);
        QVERIFY(lease.tryTake());
        IntakeJournal journal(c1, identity());
        QVERIFY(journal.open());
        journal.beginRun(lease.runId());
        // beginRun with the lease's run id adds no second row for that run.
        QCOMPARE(value(QStringLiteral("select count(*) from zorel.intake_run where id = %1").arg(lease.runId())), "1");
        journal.fenceWith(&lease);
        // Setting renewed_at a minute before taken_at makes the next check find more than a
        // quarter of the term gone. The renewed_at > taken_at check below then proves that the
        // acceptance statement renewed the lease.
        pg().exec(db(), "update zorel.run_lease set renewed_at = taken_at - interval '1 minute' where provider = 'tecnet'");

        // held: the order commits (journaled when the procedure returned its row), and the
        // statement renewed the lease as it checked it
        const QString held = "held " + tag;
        const DbQuery q = journal.acceptWithProcedure(call, held, accepted(held));
        // Without a procedure row nothing is journaled, yet the procedure's insert still commits.
        if (procedureRow)
            QVERIFY(q.value("zorel_journal_id").toLongLong() > 0);
        else
            QVERIFY(q.isEmpty());
        QCOMPARE(value("select renewed_at > taken_at from zorel.run_lease where provider = 'tecnet'"), "t");
        QCOMPARE(value("select count(*) from fenced_orders where document = " + literal(held)), "1");

        // the term passed while the run was paused, and another run took the lease
        pg().exec(db(), "update zorel.run_lease set expires_at = clock_timestamp() where provider = 'tecnet'");
        RunLease other(c2, {Provider::TecNet, "OP9", "statia-9", false}, 60);
        QVERIFY(other.tryTake());
        const QString lost = "lost " + tag;
        QString busy;
        // The fenced acceptance must throw RunLockBusy naming the new holder. It must mark the
        // lease as lost and leave neither the procedure's insert nor a journal row.
        try {
            journal.acceptWithProcedure(call, lost, accepted(lost));
        } catch (const RunLockBusy& e) {
            busy = e.message();
        }
        QVERIFY2(busy.startsWith("Preluarea comenzilor TecNet este deja in curs (operator OP9, statia statia-9, din "),
                 qPrintable(busy));
        QVERIFY(lease.lost());
        QVERIFY(!lease.isHeld());
        QCOMPARE(value("select count(*) from fenced_orders where document = " + literal(lost)), "0");
        QCOMPARE(value("select count(*) from zorel.intake_journal where message_id = " + literal(lost)), "0");
        // releasing a lease lost to another run leaves that run's lease alone
        lease.release();
        QCOMPARE(value("select holder_run from zorel.run_lease where provider = 'tecnet'"), QString::number(other.runId()));
        other.release();
    }

    // With no holder the message is the bare sentence. With one, it names the operator when there
    // is one, the station and the start time. A start time given in UTC prints as the same local
    // time, so the message converts it.
    void busyMessageNamesTheHolder_data()
    {
        QTest::addColumn<int>("provider");
        QTest::addColumn<std::optional<RunHolder>>("holder");
        QTest::addColumn<QString>("expected");
        const QDateTime since(QDate(2026, 12, 15), QTime(11, 2, 33));
        QTest::newRow("unknown holder") << int(Provider::TecNet) << std::optional<RunHolder>()
                                        << "Preluarea comenzilor TecNet este deja in curs.";
        QTest::newRow("operator and station")
            << int(Provider::TecNet) << std::optional(RunHolder{"OP1", "host1", since, false})
            << "Preluarea comenzilor TecNet este deja in curs (operator OP1, statia host1, din 15.12.2026 11:02:33).";
        QTest::newRow("unattended, no operator")
            << int(Provider::ExpertSupplier) << std::optional(RunHolder{"", "srv-edi", since.toUTC(), true})
            << "Preluarea comenzilor ExpertSupplier este deja in curs (statia srv-edi, din 15.12.2026 11:02:33).";
    }
    void busyMessageNamesTheHolder()
    {
        QFETCH(int, provider);
        QFETCH(std::optional<RunHolder>, holder);
        QFETCH(QString, expected);
        QCOMPARE(busyMessage(Provider(provider), holder), expected);
    }
};

int main(int argc, char** argv)
{
    // The application object comes first, and TestEnv lives for the whole of qExec, so every test
    // runs inside the environment it sets up.
    QCoreApplication app(argc, argv);
    TestEnv env;
    TestIntakeJournal t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_intake_journal.moc"
