/*
 * Exercises DbQuery against the company database of the PostgreSQL cluster reached through
 * PgCluster: rewriting of named placeholders into numbered parameters, reading rows after the
 * connection closes, declared fields checked against column types, inserts built from appended
 * rows, stored function outputs and errors, prepared statements run directly and through a pooler,
 * refusal of text holding U+0000, the connection's lifetime within a UserAction, SSL modes,
 * repointing and unreachable servers. Each test builds its own DbConnection named "conQel", points
 * it at the company database through pointAtCompany and only then builds queries on it. main keeps
 * a TestEnv alive for the whole run.
 */
#include "DbConnection.h"
#include "DbQuery.h"
#include "DbTransaction.h"
#include "Error.h"
#include "TestEnv.h"
#include "UserAction.h"

#include <QtTest>
#include <optional>

using namespace zorel;
using namespace zorel::test;

class TestDbQuery : public QObject {
    Q_OBJECT

    void pointAtCompany(DbConnection& c, const QString& sslMode = {})
    {
        // The SSL mode is set right after pointing and before any query opens the connection;
        // sslModeCannotChangeWhileOpen shows this call would throw on an open connection. An empty
        // mode is passed on as it is.
        PgCluster::get().pointAtCompany(c);
        c.setSslMode(sslMode);
    }

private slots:
    void initTestCase()
    {
        // One column of each kind declaredFieldsAreChecked declares: varchar(20), text, date,
        // boolean and integer. "if not exists" lets the table survive from run to run.
        PgCluster::get().exec(PgCluster::get().companyDb,
                              "create table if not exists t_layer (id serial, nume character varying(20), "
                              "nota text, cand date, activ boolean, cant integer); alter table t_layer owner to qel");
    }

    void placeholdersBecomeParameters_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("names");
        // bindPlaceholders returns the names in order of first use, each name's index plus one
        // being its parameter number. ":pA or :pa" shows matching ignores case and keeps the first
        // spelling, while a quoted literal, a "--" comment line and a "::" cast are left
        // untouched.
        QTest::newRow("two") << "where a = :pA and b = :pB" << "where a = $1 and b = $2" << QStringList{"pA", "pB"};
        QTest::newRow("repeated") << ":pA or :pa" << "$1 or $1" << QStringList{"pA"};
        QTest::newRow("literal") << "x = ':pA' and y = :pB" << "x = ':pA' and y = $1" << QStringList{"pB"};
        QTest::newRow("comment") << "--where firma = ':x'\nwhere z = :pZ" << "--where firma = ':x'\nwhere z = $1"
                                 << QStringList{"pZ"};
        QTest::newRow("cast") << "select :pA::date" << "select $1::date" << QStringList{"pA"};
    }
    void placeholdersBecomeParameters()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QFETCH(QStringList, names);
        QByteArray out;
        // The rewritten statement comes back as UTF-8 bytes in out.
        QCOMPARE(bindPlaceholders(sql, out), names);
        QCOMPARE(QString::fromUtf8(out), expected);
    }

    void rowsStayReadableAfterTheConnectionCloses()
    {
        DbConnection c("conQel");
        pointAtCompany(c);
        DbQuery q("dsEmitent", &c, {"select *", "from emitent", "where emitent = :pEmitent", "  and operator_parola = :pP",
                                    "  and not discontinued"});
        q.setParam("pEmitent", QStringLiteral("OP1"));
        q.setParam("pP", QStringLiteral("parola1"));
        q.open();
        // No UserAction is alive, so open closes the connection once it has the rows; the result
        // is read afterwards from what the query holds.
        QVERIFY(!c.isOpen());
        QCOMPARE(q.recordCount(), 1);
        QCOMPARE(q.asString("eu_punct_lucru"), QStringLiteral("Sediu"));
        // value returns a typed QVariant (a boolean here), and isNull reports an SQL null.
        QCOMPARE(q.value("da_nu_modif_data_listare").toBool(), true);
        QVERIFY(q.isNull("ci_nume"));
    }

    void parameterValuesAreNeverSpliced()
    {
        DbConnection c("conQel");
        pointAtCompany(c);
        DbQuery q("dsEmitent", &c, {"select * from emitent where emitent = :pEmitent and operator_parola = :pP"});
        q.setParam("pEmitent", QStringLiteral("OP1"));
        // A classic quote-breaking password: as a bound parameter it is compared as plain text, so
        // no row matches and recordCount is 0.
        q.setParam("pP", QStringLiteral("' or '1'='1"));
        q.open();
        QCOMPARE(q.recordCount(), 0);
    }

    void declaredFieldsAreChecked_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("error");
        // Each entry is name:spec, where a number means character varying of that length, and t,
        // d, b, i match text, date, boolean and integer. A failure is a DbError whose message
        // starts with the query's name and leaves the query inactive.
        QTest::newRow("matching") << "nume:20 nota:t cand:d activ:b cant:i" << "";
        QTest::newRow("missing column") << "nume:20 lipsa:t" << "q: Field 'lipsa' not found";
        QTest::newRow("text where varchar declared")
            << "nota:50" << "q: Type mismatch for field 'nota', expecting: character varying(50) actual: text";
        QTest::newRow("varchar where text declared")
            << "nume:t" << "q: Type mismatch for field 'nume', expecting: text actual: character varying(20)";
    }
    void declaredFieldsAreChecked()
    {
        QFETCH(QString, fields);
        QFETCH(QString, error);
        DbConnection c("conQel");
        pointAtCompany(c);
        DbQuery q("q", &c, {"select * from t_layer"});
        q.declareFields(parseFieldList(fields));
        try {
            q.open();
            QVERIFY(error.isEmpty());
            QVERIFY(q.isActive());
        } catch (const DbError& e) {
            QCOMPARE(e.message(), error);
            QVERIFY(!q.isActive());
        }
    }

    void appendedRowBecomesAnInsertOfTheGivenColumns()
    {
        DbConnection c("conQel");
        pointAtCompany(c);
        // The SQL is given as lines, the last being a lone ";". setUpdateTable names the table
        // that post writes into.
        DbQuery q("dsLog", &c, {"select utiliz,", "       aplic,", "       actiune", "from super_login_log_apl", ";"});
        q.setUpdateTable("super_login_log_apl");
        q.open();
        const int before = q.recordCount();
        q.append();
        // The quote in "OP'1" checks that the value reaches the insert whole; the check below
        // finds it by doubling the quote.
        q.setValue("utiliz", QStringLiteral("OP'1"));
        q.setValue("aplic", QStringLiteral("Zorel"));
        q.setValue("actiune", QStringLiteral("in"));
        q.post();
        // data_ora is not among the query's columns yet must come out non-null, so the insert
        // names only the three columns set and leaves the rest to the table.
        QCOMPARE(q.recordCount(), before + 1);
        const auto rows = PgCluster::get().exec(PgCluster::get().companyDb,
                                                "select utiliz, aplic, actiune, data_ora is not null from "
                                                "super_login_log_apl where utiliz = 'OP''1'");
        // exec returns each row as strings, a boolean as "t" or "f".
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0], (QStringList{"OP'1", "Zorel", "in", "t"}));
    }

    void storedFunctionOutputsReadByName()
    {
        DbConnection c("conQel");
        pointAtCompany(c);
        // The outputs of the stored function come back as columns, read by their names pdatadoc
        // and pnrdoc.
        DbQuery proc("proc", &c, {"SELECT * FROM o_exp_sup_preluare_cmd_c(:pemitent, :pcmdc)"});
        proc.setParam("pemitent", QStringLiteral("OP1"));
        proc.setParam("pcmdc", QStringLiteral(R"({"orderNumber":"T-1","buyer":"CLI001","lines":[]})"));
        proc.refresh();
        QCOMPARE(proc.value("pdatadoc").toDate(), QDate::currentDate());
        QVERIFY(proc.asString("pnrdoc").startsWith("CMD"));

        // An unknown buyer makes the function raise; the DbError carries the server's text
        // unprefixed and SQLSTATE P0001, PostgreSQL's code for a raised exception.
        proc.setParam("pcmdc", QStringLiteral(R"({"orderNumber":"T-2","buyer":"NIMENI"})"));
        try {
            proc.refresh();
            QFAIL("the function accepted an unknown buyer");
        } catch (const DbError& e) {
            QCOMPARE(e.message(), QStringLiteral("Partener necunoscut: NIMENI"));
            QCOMPARE(e.sqlState(), QStringLiteral("P0001"));
        }
    }

    // A query run many times is planned once per server connection; through a pooler in
    // transaction mode, which hands its executions to other server connections, it still runs
    // (unnamed from the first miss on), and inside a transaction it runs unnamed from the start.
    void preparedQueryRunsOnEveryPath_data()
    {
        QTest::addColumn<bool>("pooled");
        QTest::addColumn<bool>("inTransaction");
        QTest::newRow("direct") << false << false;
        QTest::newRow("pgbouncer, transaction mode") << true << false;
        QTest::newRow("direct, in a transaction") << false << true;
        QTest::newRow("pgbouncer, in a transaction") << true << true;
    }
    void preparedQueryRunsOnEveryPath()
    {
        QFETCH(bool, pooled);
        QFETCH(bool, inTransaction);
        DbConnection c("conQel");
        pointAtCompany(c);
        // portVia chooses the pooler's port or the server's own.
        c.setPort(PgCluster::get().portVia(pooled));
        // The UserAction keeps the connection open across all twelve runs, so they share one
        // session when direct.
        UserAction action;
        std::optional<DbTransaction> transaction;
        if (inTransaction)
            transaction.emplace(c);
        DbQuery q("repeated", &c, {"select length(:pBytes) as n, encode(:pBytes, 'hex') as hex, :pText::text as t,",
                                   "  :pNumber::int8 * 2 as twice"});
        q.setPrepared(true);
        // through the pooler, another client's transaction takes the server connection that the
        // statement was prepared on (the one released last): the next execution lands elsewhere
        DbConnection other("conOther");
        pointAtCompany(other);
        other.setPort(PgCluster::get().portVia(pooled));
        std::optional<DbTransaction> otherTransaction;
        for (int i = 0; i < 12; ++i) {
            // Only from the second run on, after the first run has prepared the statement, and
            // only through the pooler outside a transaction: inside one, the pooler keeps the same
            // server connection for the whole transaction.
            if (i == 1 && pooled && !inTransaction)
                otherTransaction.emplace(other);
            // bytea travels in binary form: a NUL byte and every other byte arrive as they are
            const QByteArray bytes = QByteArray("\0\xff'x", 4) + QByteArray::number(i);
            q.setParam("pBytes", bytes);
            // Runs 0, 3, 6 and 9 send a null text, the others a non-ASCII one, so a parameter
            // switching between null and text is checked across re-executions.
            q.setParam("pText", i % 3 ? QVariant(QStringLiteral("r\u0103nd %1").arg(i)) : QVariant());
            q.setParam("pNumber", i);
            q.refresh();
            QCOMPARE(q.value("n").toInt(), int(bytes.size()));
            QCOMPARE(q.asString("hex"), QString::fromLatin1(bytes.toHex()));
            QCOMPARE(q.value("t"), i % 3 ? QVariant(QStringLiteral("r\u0103nd %1").arg(i)) : QVariant());
            QCOMPARE(q.value("twice").toLongLong(), 2 * i);
        }
        // Counts this session's server-side statements whose names start with "zorel_"; the
        // backslash keeps "_" from matching any character. It opens before the commit so it runs
        // in the same session.
        DbQuery held("held", &c, {"select count(*) as n from pg_prepared_statements where name like 'zorel\\_%'"});
        held.open();
        if (transaction)
            transaction->commit();
        // the direct connection kept its statement; a transaction never made one
        if (!pooled)
            QCOMPARE(held.value("n").toInt(), inTransaction ? 0 : 1);
    }

    void textHoldingNulIsRefusedNotCut()
    {
        DbConnection c("conQel");
        pointAtCompany(c);
        DbQuery proc("proc", &c, {"SELECT * FROM o_exp_sup_preluare_cmd_c(:pemitent, :pcmdc)"});
        proc.setParam("pemitent", QStringLiteral("OP1"));
        proc.setParam("pcmdc", QStringLiteral(R"({"orderNumber":"NUL-1","buyer":"CLI001"})") + QChar(u'\0') + QStringLiteral("tail"));
        try {
            proc.refresh();
            QFAIL("a text holding U+0000 reached the database");
        } catch (const DbError& e) {
            // The value is refused before anything is sent, with a message naming the query and
            // the parameter, and the count below confirms no order was stored.
            QCOMPARE(e.message(), QStringLiteral("proc: the value of pcmdc holds the character U+0000, which a "
                                                 "database text cannot hold"));
        }
        const auto rows = PgCluster::get().exec(PgCluster::get().companyDb,
                                                "select count(*) from comanda_client where nr_comanda_client = 'NUL-1'");
        QCOMPARE(rows[0][0], QStringLiteral("0"));
    }

    void connectionStaysOpenForOneUserActionOnly()
    {
        DbConnection c("conQel");
        pointAtCompany(c);
        DbQuery q("q", &c, {"select 1"});
        {
            // Inside the UserAction the five refreshes share one open, so openCount is 1; leaving
            // the scope closes the connection. A refresh outside any UserAction opens and closes
            // it again, giving 2.
            UserAction action;
            for (int i = 0; i < 5; ++i)
                q.refresh();
            QVERIFY(c.isOpen());
            QCOMPARE(c.openCount(), 1);
        }
        QVERIFY(!c.isOpen());
        q.refresh();
        QVERIFY(!c.isOpen());
        QCOMPARE(c.openCount(), 2);
    }

    void sslRequireConnects()
    {
        DbConnection c("conQel");
        pointAtCompany(c, "require");
        // pg_stat_ssl row of this session's own backend process.
        DbQuery q("q", &c, {"select ssl from pg_stat_ssl where pid = pg_backend_pid()"});
        q.open();
        QCOMPARE(q.value("ssl").toBool(), true);
    }

    void sslVerifyFullWithTheServerCertificate()
    {
        DbConnection c("conQel");
        pointAtCompany(c, "verify-full");
        // verify-full checks the server's certificate against this root certificate and its name
        // against the host, so the connection succeeds only with the cluster's certificate.
        c.setSslRootCert(PgCluster::get().certFile);
        DbQuery q("q", &c, {"select 1 as x"});
        q.open();
        QCOMPARE(q.value("x").toInt(), 1);
    }

    void sslModeCannotChangeWhileOpen()
    {
        DbConnection c("conQel");
        pointAtCompany(c);
        DbQuery q("q", &c, {"select 1"});
        // The UserAction keeps the connection open after open, so the change below meets an open
        // connection.
        UserAction action;
        q.open();
        QVERIFY(c.isOpen());
        try {
            c.setSslMode("require");
            QFAIL("changed the SSL mode of an open connection");
        } catch (const DbError& e) {
            QCOMPARE(e.message(), QStringLiteral("Cannot perform this operation on an opened connection"));
        }
    }

    void repointingClosesTheConnection()
    {
        DbConnection c("conQel");
        pointAtCompany(c);
        DbQuery q("q", &c, {"select current_database() as db"});
        UserAction action;
        q.open();
        QVERIFY(c.isOpen());
        // Unlike setSslMode, setDatabase on an open connection closes it instead of throwing, and
        // the next refresh opens it on qel_mob.
        c.setDatabase("qel_mob");
        QVERIFY(!c.isOpen());
        q.refresh();
        QCOMPARE(q.asString("db"), QStringLiteral("qel_mob"));
    }

    void unreachableServerRaisesTheLibraryMessage()
    {
        DbConnection c("conQel");
        c.setServer("127.0.0.1");
        // Connecting to port 1 of the local host must fail; the library's own message, which names
        // the host, is passed on and the connection stays closed.
        c.setPort(1);
        c.setDatabase("x");
        DbQuery q("q", &c, {"select 1"});
        try {
            q.open();
            QFAIL("connected to port 1");
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains("127.0.0.1"), qPrintable(e.message()));
        }
        QVERIFY(!c.isOpen());
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestEnv env;
    TestDbQuery t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_db_query.moc"
