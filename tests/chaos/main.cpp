// Proof by killing: runs zorel-intake against the providers' stand-ins and a throwaway
// PostgreSQL, kills it at random moments and at held replies, stops the database under it
// and races several of it, and checks after every kill and round that no order was lost or
// taken twice and that nothing was acknowledged without being taken. One round in ten reaches
// the company database through the pgbouncer in front of the cluster, every round with --pooler.
//
//   zorel-chaos ZOREL_INTAKE [--rounds N] [--orders M] [--seed S] [--pooler]
//
// The cluster is the one named by ZOREL_TEST_PG_ENV (scripts/lib/pg_cluster.sh's env file).
#include "ChaosWorld.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <random>

using namespace zorel;
using namespace zorel::chaos;

namespace {

// Counters for the final table. Each round adds to exactly one of killRounds, dbRounds and
// raceRounds, while pooledRounds counts rounds of any kind that went through the pooler. landed
// counts kills by the text kill() was given.
struct Tally {
    int rounds = 0, killRounds = 0, dbRounds = 0, raceRounds = 0, pooledRounds = 0;
    int runs = 0, kills = 0, dbStops = 0, racers = 0;
    QMap<QString, int> landed;
    QMap<int, int> exits; // exit status -> runs
    QStringList violations;
};

// How to stop and start the cluster under a run.
class Cluster {
public:
    Cluster()
    {
        QFile env(qEnvironmentVariable("ZOREL_TEST_PG_ENV"));
        if (!env.open(QIODevice::ReadOnly))
            throw std::runtime_error("ZOREL_TEST_PG_ENV names no readable env file");
        QString data;
        for (const QByteArray& line : env.readAll().split('\n'))
            if (line.startsWith("ZOREL_PG_DATA="))
                data = QString::fromUtf8(line.mid(14)) + QStringLiteral("/data");
        QProcess find;
        find.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1")});
        find.waitForFinished();
        const QString bin = QString::fromUtf8(find.readAllStandardOutput()).trimmed();
        // When this program runs as root, pg_ctl is run as the postgres user through runuser.
        const QString owner = ::geteuid() == 0 ? QStringLiteral("runuser -u postgres -- ") : QString();
        // pgCtl_ ends in a space so stopNow() and start() can append their own pg_ctl arguments;
        // cd / runs it from the root directory whatever the current one is.
        pgCtl_ = QStringLiteral("cd / && %1'%2/pg_ctl' -D '%3' ").arg(owner, bin, data).toUtf8();
        // The server log path is built one level above the data directory.
        log_ = data.toUtf8() + "/../server.log";
    }
    // as a crash does: no session is told
    void stopNow() const { system(pgCtl_ + "-m immediate stop >/dev/null 2>&1"); }
    void start() const
    {
        // -w makes pg_ctl wait until the restart completes; a nonzero shell status throws, which
        // ends the chaos run.
        if (system(pgCtl_ + "-w -l '" + log_ + "' restart >/dev/null 2>&1") != 0)
            throw std::runtime_error("pg_ctl restart failed");
    }

private:
    QByteArray pgCtl_;
    QByteArray log_;
};

// Drives rounds of zorel-intake child processes against one ChaosWorld and one Cluster; main reads
// tally after the last round.
class Chaos {
public:
    Chaos(QString program, int orders, unsigned seed, bool alwaysPooled)
        : program_(std::move(program)), orders_(orders), alwaysPooled_(alwaysPooled), random_(seed)
    {
        env_ = QProcessEnvironment::systemEnvironment();
        // Every run gets the operator password through ZOREL_OPERATOR_PASSWORD, set once here on a
        // copy of this process's environment.
        env_.insert(QStringLiteral("ZOREL_OPERATOR_PASSWORD"), QStringLiteral("parola1"));
        // no keyring on a server: do not wait for one
        env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/zorel-chaos"));
    }

    // A round clears the world's records, queues fresh orders and then picks its fault by number %
    // 10: 3 stops the database, 5 races, any other kills. For example, round 23 stops the database
    // and round 17 kills through the pooler. Every round ends with drain() and a drained check.
    void round(int number)
    {
        ++tally.rounds;
        world_.forgetRecords();
        world_.queueRound(number, orders_);
        const bool pooled = alwaysPooled_ || number % 10 == 7;
        tally.pooledRounds += pooled ? 1 : 0;
        world_.reachCompanyThroughPooler(pooled);
        if (number % 10 == 3) {
            ++tally.dbRounds;
            databaseStop();
        } else if (number % 10 == 5) {
            ++tally.raceRounds;
            race();
        } else {
            ++tally.killRounds;
            const int kills = pick(1, 3);
            // Up to pick(1, 3) kills, stopping early once both queues are empty. Each kill is
            // checked with drained false, since orders still queued are not yet lost.
            for (int i = 0; i < kills && !world_.queuesEmpty(); ++i) {
                killOnce();
                check(number, false);
            }
        }
        drain();
        check(number, true);
    }

    Tally tally;

private:
    // Both ends are inclusive. Every random choice comes from random_, so a given seed fixes the
    // sequence of picks.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // Output goes to the null device, so no pipe fills and blocks the child. Each start counts a
    // run and restarts started_ for finish()'s timing; a child not started within 10 s throws.
    std::unique_ptr<QProcess> start(const QString& provider)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env_);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
        p->start(program_, {QStringLiteral("--company"), QStringLiteral("Demo Company"), QStringLiteral("--operator"),
                            QStringLiteral("OP1"), QStringLiteral("--provider"), provider});
        if (!p->waitForStarted(10000))
            throw std::runtime_error("zorel-intake did not start: " + p->errorString().toStdString());
        ++tally.runs;
        started_.start();
        return p;
    }

    // Waits without a time limit. A killed run returns before being counted in exits or timing,
    // and a run that crashed without a kill counts under -1. runMs_ moves a fifth of the way
    // toward each successful run's time, with a floor of 300 ms: from 1000 ms, a 2000 ms run gives
    // 0.8·1000 + 0.2·2000 = 1200 ms.
    void finish(QProcess& p, bool killed)
    {
        p.waitForFinished(-1);
        if (killed)
            return;
        ++tally.exits[p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1];
        // how long a whole run takes, for the random kills
        if (p.exitCode() == 0)
            runMs_ = std::max(300.0, 0.8 * runMs_ + 0.2 * double(started_.elapsed()));
    }

    // SIGKILL cannot be caught, so the child gets no chance to clean up. The kill is tallied under
    // where.
    void kill(QProcess& p, const QString& where)
    {
        ::kill(pid_t(p.processId()), SIGKILL);
        ++tally.kills;
        ++tally.landed[where];
    }

    // Waits until the hold has a reply or the process ended; true when the hold was reached.
    static bool reached(QProcess& p, const test::ReplyHold& hold)
    {
        // Polls in 2 ms steps. A process that ends before its hold gets a request yields false and
        // is then finished as a normal run.
        while (hold.arrivals() == 0)
            if (p.state() == QProcess::NotRunning || p.waitForFinished(2))
                return false;
        return true;
    }

    // Mode 0, a quarter of picks, kills at a random moment. The other modes hold a fetch, or an
    // acknowledge before or after the provider takes it. "all" appears twice in providers, so half
    // the runs serve both providers. mark() comes before the start, so lastRequestSinceMark() sees
    // only this run's requests.
    void killOnce()
    {
        static const QStringList providers{"all", "all", "tecnet", "expertsupplier"};
        const QString provider = providers[pick(0, 3)];
        const int mode = pick(0, 3);
        world_.mark();
        if (mode == 0) {
            auto p = start(provider);
            // anywhere in a run, from the start-up to the last acknowledge
            const bool killed = !p->waitForFinished(pick(0, int(runMs_ * 1.2)));
            // waitForFinished is false when the random timeout passed with the process still
            // running, and only then is it killed. The timeout ranges up to 1.2 times the averaged
            // run time.
            if (killed)
                kill(*p, QStringLiteral("random moment, last request: ") + world_.lastRequestSinceMark());
            finish(*p, killed);
            return;
        }
        // The held provider is one the run serves: tecnet or expertsupplier as picked, or a coin
        // flip for "all".
        const bool tecnet = provider == u"tecnet" || (provider == u"all" && pick(0, 1) == 0);
        const HoldAt at = mode == 1 ? HoldAt::Fetch : mode == 2 ? HoldAt::AcknowledgeBefore : HoldAt::AcknowledgeAfter;
        // nth ranges from 1 to half the orders: with 20 orders that is 1..10, and with a single
        // order it is 1.
        const auto hold = world_.hold(tecnet, at, pick(1, std::max(1, orders_ / 2)));
        auto p = start(provider);
        const bool killed = reached(*p, *hold);
        if (killed)
            kill(*p, at == HoldAt::Fetch               ? QStringLiteral("held fetch (before the procedure)")
                     : at == HoldAt::AcknowledgeBefore ? QStringLiteral("held acknowledge, not taken by the provider")
                                                       : QStringLiteral("held acknowledge, taken by the provider"));
        finish(*p, killed);
        // The held reply is released only after finish() has seen the process end. clearFaults
        // keeps the fault from reaching later runs.
        hold->release();
        world_.clearFaults();
    }

    // Half the time this waits for a held TecNet fetch, otherwise 50–800 ms. If the run is still
    // going, the cluster is stopped at once, left down 100–1500 ms and restarted under the live
    // run. The run itself is never killed here, so its exit status is counted.
    void databaseStop()
    {
        const bool held = pick(0, 1) == 0;
        std::shared_ptr<test::ReplyHold> hold;
        if (held)
            hold = world_.hold(true, HoldAt::Fetch, pick(1, std::max(1, orders_ / 2)));
        auto p = start(QStringLiteral("all"));
        if (held ? reached(*p, *hold) : !p->waitForFinished(pick(50, 800))) {
            cluster_.stopNow();
            ++tally.dbStops;
            if (hold)
                hold->release();
            QThread::msleep(pick(100, 1500));
            cluster_.start();
        }
        if (hold)
            hold->release();
        finish(*p, false);
        world_.clearFaults();
    }

    // 3–5 runs over both providers start together. One victim gets 0–1000 ms and is killed if it
    // is still running. The others finish normally, and only a killed victim is left out of the
    // exit counts.
    void race()
    {
        std::vector<std::unique_ptr<QProcess>> racers;
        const int n = pick(3, 5);
        for (int i = 0; i < n; ++i)
            racers.push_back(start(QStringLiteral("all")));
        tally.racers += n;
        // one of them dies on the way
        QProcess* victim = racers[size_t(pick(0, n - 1))].get();
        const bool killed = !victim->waitForFinished(pick(0, 1000));
        if (killed)
            kill(*victim, QStringLiteral("racing, random moment"));
        for (auto& p : racers)
            finish(*p, killed && p.get() == victim);
    }

    // Runs zorel-intake without faults until both queues are empty.
    void drain()
    {
        // At most 40 fault-free runs. If the queues are still not empty after that, check(number,
        // true) records a violation.
        for (int attempt = 0; attempt < 40 && !world_.queuesEmpty(); ++attempt) {
            auto p = start(QStringLiteral("all"));
            // A nonzero exit waits before the next attempt: 500 ms after exit code 3 and 50 ms
            // after any other. This pairs with the 3 s lease set in main.
            finish(*p, false);
            // a killed run's lease holds until its term ends (a few seconds here)
            if (p->exitCode() != 0)
                QThread::msleep(p->exitCode() == 3 ? 500 : 50);
        }
    }

    // Adds the emptied-queues rule, only when drained, and each broken world rule to the tally,
    // each prefixed with its round.
    void check(int number, bool drained)
    {
        if (drained && !world_.queuesEmpty())
            tally.violations << QStringLiteral("round %1: the queues were not emptied").arg(number);
        for (const QString& v : world_.violations(number, drained))
            tally.violations << QStringLiteral("round %1: %2").arg(number).arg(v);
    }

    // Hands the bytes of a command built by Cluster to std::system and returns the shell's status.
    static int system(const QByteArray& command) { return std::system(command.constData()); }

    QString program_;
    int orders_;
    bool alwaysPooled_;
    std::mt19937 random_;
    QProcessEnvironment env_;
    ChaosWorld world_;
    Cluster cluster_;
    QElapsedTimer started_; // the last run's start
    // 1000 ms until the first successful run is timed.
    double runMs_ = 1000;   // a whole run's time, averaged
};

// The widths 56 and 20, plus one space on each side, give the 58 and 22 dashes of the separator
// row.
void printTable(const Tally& t, qint64 ms, unsigned seed, int orders)
{
    auto row = [](const QString& name, const QString& value) {
        std::printf("| %-56s | %20s |\n", qUtf8Printable(name), qUtf8Printable(value));
    };
    std::printf("\n| %-56s | %20s |\n|%s|%s|\n", "zorel-chaos", "", QByteArray(58, '-').constData(),
                QByteArray(22, '-').constData());
    row(QStringLiteral("rounds (kill / database stop / race)"),
        QStringLiteral("%1 (%2 / %3 / %4)").arg(t.rounds).arg(t.killRounds).arg(t.dbRounds).arg(t.raceRounds));
    row(QStringLiteral("rounds through pgbouncer (pool_mode=transaction)"), QString::number(t.pooledRounds));
    row(QStringLiteral("orders per provider and round"), QString::number(orders));
    row(QStringLiteral("zorel-intake runs"), QString::number(t.runs));
    row(QStringLiteral("kills (SIGKILL)"), QString::number(t.kills));
    // QMap iterates in key order, so landing places and exit statuses are listed sorted.
    for (auto it = t.landed.begin(); it != t.landed.end(); ++it)
        row(QStringLiteral("  landed: ") + it.key(), QString::number(it.value()));
    row(QStringLiteral("database stopped and started during a run"), QString::number(t.dbStops));
    row(QStringLiteral("racing processes"), QString::number(t.racers));
    QStringList exits;
    for (auto it = t.exits.begin(); it != t.exits.end(); ++it)
        exits << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
    row(QStringLiteral("exit statuses of runs not killed"), exits.join(QStringLiteral(", ")));
    row(QStringLiteral("violations"), QString::number(t.violations.size()));
    row(QStringLiteral("time"), QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1));
    row(QStringLiteral("seed"), QString::number(seed));
}

} // namespace

// Usage errors return 64. The defaults are 200 rounds, 20 orders and a random seed; the seed is
// printed in the table, and passing it back with --seed repeats the same sequence of picks.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: zorel-chaos ZOREL_INTAKE [--rounds N] [--orders M] [--seed S] [--pooler]\n");
        return 64;
    }
    const QString program = args.takeFirst();
    int rounds = 200;
    int orders = 20;
    unsigned seed = std::random_device{}();
    // --pooler is removed first, so the rest can be read as name-value pairs.
    const bool pooled = args.removeAll(QStringLiteral("--pooler")) > 0;
    // Steps two at a time; a last argument without a value after it is not read.
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--rounds")
            rounds = args[i + 1].toInt();
        else if (args[i] == u"--orders")
            orders = args[i + 1].toInt();
        else if (args[i] == u"--seed")
            seed = args[i + 1].toUInt();
        else {
            std::fprintf(stderr, "zorel-chaos: unknown option %s\n", qUtf8Printable(args[i]));
            return 64;
        }
    }
    // A value that is not a number gives 0 from toInt or toUInt; for rounds and orders, that 0 is
    // refused here.
    if (rounds < 1 || orders < 1) {
        std::fprintf(stderr, "zorel-chaos: --rounds and --orders take a positive number\n");
        return 64;
    }

    test::TestEnv env;
    // a killed run's lease is taken over after a few seconds instead of two minutes
    env.writeSettings({{QStringLiteral("journal/lease_seconds"), QStringLiteral("3")}});
    QElapsedTimer clock;
    clock.start();
    Chaos chaos(program, orders, seed, pooled);
    for (int r = 1; r <= rounds; ++r) {
        chaos.round(r);
        // Progress goes to standard error every tenth round and after the last one.
        if (r % 10 == 0 || r == rounds)
            std::fprintf(stderr, "round %d/%d: %d kills, %d violations\n", r, rounds, chaos.tally.kills,
                         int(chaos.tally.violations.size()));
    }
    printTable(chaos.tally, clock.elapsed(), seed, orders);
    for (const QString& v : std::as_const(chaos.tally.violations))
        std::printf("violation: %s\n", qUtf8Printable(v));
    // Exits 1 when any round broke a rule.
    return chaos.tally.violations.isEmpty() ? 0 : 1;
}
