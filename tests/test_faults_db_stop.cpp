#include "BackgroundAction.h"
#include "ErrorBox.h"
#include "ExpertSuppStandin.h"
#include "GridBinding.h"
#include "MemTable.h"
#include "TecNetStandin.h"
#include "TestEnv.h"
#include "test_faults_common.h"
#include "u_Zorel_TecNet_PreluareComenzi.h"
#include "u_Zorim_ExpertSupp_PreluareComenzi_REST.h"
#include "u_Zorim_TecNet_PreluareComenzi_REST.h"
#include "u_dmCon.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <libpq-fe.h>
#include <memory>
#include <stdexcept>
#include <unistd.h>

using namespace zorel;
using namespace zorel::test;

namespace {

const QString kUser = QStringLiteral("tn-user");
const QString kPass = QStringLiteral("tn-pass");
const QString kKey = QStringLiteral("es-key");

// A PostgreSQL cluster of this test's own, started by scripts/lib/pg_cluster.sh with the
// sample databases: the test stops it in the middle of an intake, which the clusters that
// other tests share must never see.
class PrivateCluster {
public:
    PrivateCluster()
    {
        if (!state_.isValid())
            throw std::runtime_error("no temporary folder");
        // The script writes KEY=VALUE lines into the env file in the temporary folder; the folder
        // also serves as the state the stop call is given.
        run({QStringLiteral("start"), state_.path()});
        QFile env(state_.filePath(QStringLiteral("env")));
        if (!env.open(QIODevice::ReadOnly))
            throw std::runtime_error("pg_cluster.sh wrote no env file");
        for (const QByteArray& line : env.readAll().split('\n')) {
            // For a line with no '=', indexOf gives -1, so the key is the whole line and matches
            // no setting; the empty line after the last newline is skipped the same way.
            const QString key = QString::fromUtf8(line.left(line.indexOf('=')));
            const QString value = QString::fromUtf8(line.mid(line.indexOf('=') + 1));
            if (key == u"ZOREL_PG_HOST") host = value;
            else if (key == u"ZOREL_PG_PORT") port = value.toInt();
            else if (key == u"ZOREL_PG_PASSWORD") password = value;
            else if (key == u"ZOREL_PG_SOCKET") socketDir = value;
            else if (key == u"ZOREL_PG_DATA") dataDir = value + QStringLiteral("/data");
        }
        QProcess find;
        find.start(QStringLiteral("bash"), {QStringLiteral("-c"),
                                            QStringLiteral("ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1")});
        find.waitForFinished();
        const QString bin = QString::fromUtf8(find.readAllStandardOutput()).trimmed();
        // pg_ctl does not run as root, so under root it is run as the postgres user.
        const QString owner = ::geteuid() == 0 ? QStringLiteral("runuser -u postgres -- ") : QString();
        // The command ends in a space so stopNow and restart can append their options; cd / keeps
        // it independent of the test's working folder.
        pgCtl_ = QStringLiteral("cd / && %1'%2/pg_ctl' -D '%3' ").arg(owner, bin, dataDir).toUtf8();
    }
    ~PrivateCluster()
    {
        try {
            run({QStringLiteral("stop"), state_.path()});
        } catch (const std::exception& e) {
            qWarning("%s", e.what());
        }
    }

    // Stops the server at once, the way a crash or a pulled cable does: no session is told.
    // Safe to call from any thread.
    void stopNow() const
    {
        const QByteArray command = pgCtl_ + "-m immediate stop >/dev/null 2>&1";
        if (std::system(command.constData()) != 0)
            qWarning("pg_ctl stop failed");
    }
    // Starts the stopped server again with the options of its first start.
    void restart() const
    {
        // -w waits until the server accepts connections, so queries right after a restart do not
        // hit a server that is still starting.
        const QByteArray command = pgCtl_ + "-w -l '" + dataDir.toUtf8() + "/../server.log' restart >/dev/null 2>&1";
        if (std::system(command.constData()) != 0)
            throw std::runtime_error("pg_ctl restart failed");
    }

    // Runs SQL in the company database as the role qel, over the local socket.
    QString value(const QString& sql) const
    {
        // A fresh connection over the socket folder is opened on each call, so no session from
        // before the stop is reused after restart.
        const QByteArray info = QStringLiteral("host=%1 port=%2 dbname=qel_demo user=qel").arg(socketDir).arg(port).toUtf8();
        std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(info.constData()), &PQfinish);
        if (PQstatus(conn.get()) != CONNECTION_OK)
            throw std::runtime_error(PQerrorMessage(conn.get()));
        std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(conn.get(), sql.toUtf8().constData()), &PQclear);
        const auto status = PQresultStatus(r.get());
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            throw std::runtime_error(PQresultErrorMessage(r.get()));
        // Only the first column of the first row is returned; commands without rows give a null
        // QString.
        return PQntuples(r.get()) > 0 ? QString::fromUtf8(PQgetvalue(r.get(), 0, 0)) : QString();
    }

    void point(DbConnection& c) const
    {
        // The program connects over TCP to host and port, which gives the refused-connection text
        // with both in it that checkFailedRows expects.
        c.setServer(host);
        c.setPort(port);
        c.setDatabase(QStringLiteral("qel_demo"));
        c.setPassword(password);
    }

    QString host;
    int port = 0;
    QString password;
    QString socketDir;
    QString dataDir;

private:
    void run(const QStringList& args) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral("bash"), QStringList{QStringLiteral(ZOREL_SOURCE_DIR "/scripts/lib/pg_cluster.sh")} + args);
        // The script may take up to two minutes; a timeout, crash or non-zero exit throws, which
        // ends main without running the tests.
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            throw std::runtime_error("pg_cluster.sh " + args.join(u' ').toStdString() + " failed");
    }

    QTemporaryDir state_;
    QByteArray pgCtl_;
};

// The fault hooks are lambdas without captures, so they reach the cluster through this pointer,
// which main sets.
PrivateCluster* cluster = nullptr;

} // namespace

// The company database's server stops in the middle of an intake. The orders after the stop
// get the database's connection error as their outcome and are not acknowledged; the next run,
// with the server back, takes them.
class TestFaultsDbStop : public QObject {
    Q_OBJECT

    QStringList errors;
    // Shared by both tests, so every order number written to the one database is distinct across
    // tests.
    int counter = 0;

    QString nextNumber() { return QStringLiteral("STOP-%1").arg(++counter); }

    int ordersNumbered(const QString& number) const
    {
        return cluster->value("select count(*) from comanda_client where nr_comanda_client = " + sqlLiteral(number)).toInt();
    }

    void click(QPushButton* b)
    {
        // Cleared first, so the checks after a click see only the error boxes raised by that
        // click.
        errors.clear();
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY2(BackgroundAction::waitForAll(300000), "the window's work did not end");
    }

    static QStringList column(const QTableView* grid, int c)
    {
        QStringList out;
        const QAbstractItemModel* m = grid->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->data(m->index(r, c)).toString();
        return out;
    }

    void pointTecNetAt(const TecNetStandin& s)
    {
        cluster->value(QStringLiteral("update firma_servicii_web set protocol_transmisie = 'http', adresa_ip = %1, "
                                      "user_name = %2, user_pass = %3 where firma = 'TECNET'")
                           .arg(sqlLiteral(s.address()), sqlLiteral(kUser), sqlLiteral(kPass)));
    }

    // The outcomes of the rows after the stop: the data layer's words about the lost
    // connection (the row in flight) and the refused one (the next row), never a success and
    // never the password.
    void checkFailedRows(const QStringList& texts, const QString& success)
    {
        // Rows 1 and 2 are the orders after the stop; row 0 was taken before it.
        for (int i = 1; i < 3; ++i) {
            qInfo("row %d: %s", i, qPrintable(texts[i]));
            QVERIFY2(!texts[i].isEmpty() && !texts[i].startsWith(success), qPrintable(texts[i]));
            QVERIFY2(!texts[i].contains(cluster->password), "the database password is shown");
        }
        // Row 2 begins after the server is gone, so its connection attempt is refused outright.
        QVERIFY2(texts[2].startsWith(QStringLiteral("connection to server at \"%1\", port %2 failed: Connection refused")
                                         .arg(cluster->host)
                                         .arg(cluster->port)),
                 qPrintable(texts[2]));
    }

private slots:
    void initTestCase()
    {
        // Error boxes are recorded instead of shown; the tests expect none, because the failures
        // must appear in the grid rows.
        ErrorBox::setRecorder([this](const QString& t) { errors << t; });
    }

    void tecNetWindows_data()
    {
        QTest::addColumn<bool>("isLegacy");
        QTest::newRow("REST") << false;
        QTest::newRow("legacy") << true;
    }
    void tecNetWindows()
    {
        QFETCH(bool, isLegacy);
        TecNetStandin standin(kUser, kPass);
        QStringList ids;
        QStringList numbers;
        for (int i = 0; i < 3; ++i) {
            // The id is formed before nextNumber raises the counter: starting from 0 the ids are
            // DB-0, DB-1, DB-2 and the numbers STOP-1, STOP-2, STOP-3.
            ids << QStringLiteral("DB-%1").arg(counter);
            numbers << nextNumber();
            standin.addMessage(ids.last(), tecNetOrderXml(numbers.last(), "CLI001", {{"ART-100", "1"}}));
        }
        standin.start();
        pointTecNetAt(standin);

        std::unique_ptr<FormWindow> form;
        if (isLegacy)
            form = std::make_unique<TZorel_TecNet_PreluareComenzi>();
        else
            form = std::make_unique<TZorim_TecNet_PreluareComenzi_REST>();
        // both windows name their widgets alike
        auto* list = form->findChild<QPushButton*>(QStringLiteral("Button1"));
        auto* intake = form->findChild<QPushButton*>(QStringLiteral("Button2"));
        auto* grid = form->findChild<QTableView*>(QStringLiteral("StringGrid1"));
        auto* status = form->findChild<QLabel*>(QStringLiteral("LabelStatus"));
        QVERIFY(list && intake && grid && status);
        form->show();
        QCOMPARE(errors, QStringList());
        click(list);
        QCOMPARE(errors, QStringList());
        standin.failRequest(TecNetStandin::Request::Fetch, TecNetStandin::Fault::running([] { cluster->stopNow(); }), 2);

        click(intake);
        QCOMPARE(errors, QStringList());
        // The window reports the intake as done even though two rows failed; the failures appear
        // only in the grid.
        QCOMPARE(status->text(), QStringLiteral("Comenzile au fost preluate"));
        const QStringList texts = column(grid, 1);
        QVERIFY2(texts[0].startsWith("Comanda preluata in QEL, data = ") && texts[0].endsWith(" (mesaj sters)"),
                 qPrintable(texts[0]));
        checkFailedRows(texts, QStringLiteral("Comanda preluata in QEL"));
        // The failed orders are not acknowledged, so they stay with the provider for the next run.
        QCOMPARE(standin.acknowledgedIds(), QStringList{ids[0]});
        QCOMPARE(standin.remainingIds(), (QStringList{ids[1], ids[2]}));

        cluster->restart();
        // Only the first order reached the database, so the retry must add exactly the other two.
        QCOMPARE(ordersNumbered(numbers[0]), 1);
        QCOMPARE(ordersNumbered(numbers[1]), 0);
        QCOMPARE(ordersNumbered(numbers[2]), 0);

        // The list is fetched again before the second intake; afterwards each number must appear
        // exactly once, which shows that the first order was not taken twice.
        click(list);
        click(intake);
        QCOMPARE(errors, QStringList());
        QCOMPARE(standin.remainingIds(), QStringList());
        for (const QString& n : numbers)
            QCOMPARE(ordersNumbered(n), 1);
    }

    void expertSuppWindow()
    {
        ExpertSuppStandin standin(kKey);
        QStringList numbers;
        for (int i = 0; i < 3; ++i) {
            numbers << nextNumber();
            standin.addDocument({numbers.last(), "ORDERS",
                                 "{\"orderNumber\": \"" + numbers.last().toUtf8() +
                                     "\", \"buyer\": \"CLI001\", \"lines\": [{\"item\": \"ART-1\", \"quantity\": 1}]}",
                                 "application/json"});
        }
        standin.start();
        cluster->value(QStringLiteral("update firma_servicii_web set protocol_transmisie = 'http', adresa_ip = %1, "
                                      "user_pass = %2 where firma = 'ExpertSupp_standard'")
                           .arg(sqlLiteral(standin.baseAddress()), sqlLiteral(kKey)));
        TZorim_ExpertSupp_PreluareComenzi_REST w;
        w.showWindow();
        QCOMPARE(errors, QStringList());
        standin.failCall(ExpertSuppStandin::Call::Download,
                         ExpertSuppStandin::Fault::running([] { cluster->stopNow(); }), 2);

        click(w.ButtonPreluareCmdC);
        QCOMPARE(errors, QStringList());
        // All three documents count as processed, the two failed ones included.
        QCOMPARE(w.LabelStatus->text(), QStringLiteral("Numar de documente prelucrate = 3"));
        const QStringList texts = column(w.StringGrid1, 2);
        QCOMPARE(texts[0], QStringLiteral("Preluat si sters"));
        checkFailedRows(texts, QStringLiteral("Preluat"));
        QCOMPARE(standin.remainingIds(), (QStringList{numbers[1], numbers[2]}));
        QCOMPARE(standin.confirmations().size(), 1);

        cluster->restart();
        QCOMPARE(ordersNumbered(numbers[0]), 1);
        QCOMPARE(ordersNumbered(numbers[1]), 0);
        QCOMPARE(ordersNumbered(numbers[2]), 0);

        click(w.ButtonPreluareCmdC);
        QCOMPARE(errors, QStringList());
        // The second run shows only the two documents still left, both taken and deleted.
        QCOMPARE(column(w.StringGrid1, 2), (QStringList{"Preluat si sters", "Preluat si sters"}));
        QCOMPARE(standin.remainingIds(), QStringList());
        for (const QString& n : numbers)
            QCOMPARE(ordersNumbered(n), 1);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestEnv env(false);
    // rc starts at 1, so an exception while setting up the cluster reports a failure.
    int rc = 1;
    try {
        // The cluster lives only inside this block: leaving it, normally or by an exception, runs
        // the stop script.
        PrivateCluster own;
        cluster = &own;
        dmCon = new TdmCon;
        own.point(dmCon->conQel);
        dmCon->glUser = QStringLiteral("OP1");
        {
            TestFaultsDbStop t;
            rc = QTest::qExec(&t, argc, argv);
        }
        // The connection module is deleted before the cluster is stopped, while the server is
        // still up.
        delete dmCon;
        dmCon = nullptr;
    } catch (const std::exception& e) {
        qCritical("%s", e.what());
    }
    return rc;
}
#include "test_faults_db_stop.moc"
