// Intake benchmarks: TecNet orders and ExpertSupplier documents taken through the real
// windows (offscreen) against the provider stand-ins, and the same work done by a bare loop
// over one libcurl handle and one libpq connection, bare (the procedure alone) and journaled
// (the program's journal statements too). Rounds alternate program, floor and journaled floor.
//
//   zorel-bench-intake [--orders N] [--rounds R] [--only tecnet|expertsupp] [--latency MS]
//                      [--parallel K]
//                                                    (defaults: 1000 orders, 3 rounds, both,
//                                                     no latency, the setting's default K)

#include "BenchStats.h"
#include "ConnectionModuleSetup.h"
#include "ErrorBox.h"
#include "PeakMemory.h"
#include "QuietMessages.h"
#include "ExpertSuppIntakeBench.h"
#include "JournalReset.h"
#include "ServerConnectionLog.h"
#include "Settings.h"
#include "TecNetIntakeBench.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>

using namespace zorel::bench;

namespace {

// "1" when every run opened the same number, "1-2" otherwise.
QString countText(const std::vector<IntakeFigures>& runs, int IntakeFigures::*field)
{
    // A std::set keeps distinct values sorted, so begin and rbegin are the smallest and the
    // largest: runs that open 1, 2 and 1 connections give "1-2".
    std::set<int> values;
    for (const IntakeFigures& f : runs)
        values.insert(f.*field);
    if (values.size() == 1)
        return QString::number(*values.begin());
    return QStringLiteral("%1-%2").arg(*values.begin()).arg(*values.rbegin());
}

// "process 1.234 s + server 0.567 s": where a side's CPU went (medians).
QString cpuSplit(const std::vector<IntakeFigures>& runs)
{
    // Both medians print with three decimals, the process's CPU first and the server's second.
    return QStringLiteral("process %1 s + server %2 s")
        .arg(medianOf(runs, &IntakeFigures::processCpuSeconds), 0, 'f', 3)
        .arg(medianOf(runs, &IntakeFigures::serverCpuSeconds), 0, 'f', 3);
}

// The wall and CPU rows of the program against one floor.
void printAgainst(const QString& title, const std::vector<IntakeFigures>& program,
                  const std::vector<IntakeFigures>& floor, const QString& wallNotes)
{
    // The first row puts the program's median wall seconds against the floor's, with the caller's
    // notes.
    printResult({title, QStringLiteral("s"), medianOf(program, &IntakeFigures::seconds),
                 medianOf(floor, &IntakeFigures::seconds), wallNotes});
    // CPU time is less disturbed than wall time when other work shares the machine
    printResult({title + QStringLiteral(", CPU"), QStringLiteral("s"), medianOf(program, &IntakeFigures::cpuSeconds),
                 medianOf(floor, &IntakeFigures::cpuSeconds),
                 QStringLiteral("program: %1; floor: %2 (process: this one, stand-in included)")
                     .arg(cpuSplit(program), cpuSplit(floor))});
}

// Bench must offer runProgram(round, checks) and runFloor(round, checks), where runFloor takes an
// optional third argument for the journaled run; each returns one IntakeFigures.
template <class Bench>
bool measure(const QString& title, Bench& bench, int rounds, int userActions)
{
    std::vector<IntakeFigures> program, floor, journaled;
    // One RunChecks gathers the failures of every side and every round, warm-up included.
    RunChecks checks;
    // the first round warms the caches on every side and is not counted; each run starts on an
    // emptied journal
    for (int round = 0; round <= rounds; ++round) {
        // The journal is emptied before each of the three runs, so no side sees rows that another
        // one wrote.
        resetJournal();
        const IntakeFigures p = bench.runProgram(round, checks);
        resetJournal();
        const IntakeFigures f = bench.runFloor(round, checks);
        resetJournal();
        const IntakeFigures j = bench.runFloor(round, checks, true);
        progress(QStringLiteral("%1, round %2%3: program %4 s (CPU %5 s), floor %6 s (CPU %7 s), "
                                "journaled floor %8 s (CPU %9 s)")
                     .arg(title)
                     .arg(round)
                     .arg(round == 0 ? QStringLiteral(" (warm-up)") : QString())
                     .arg(p.seconds, 0, 'f', 3)
                     .arg(p.cpuSeconds, 0, 'f', 3)
                     .arg(f.seconds, 0, 'f', 3)
                     .arg(f.cpuSeconds, 0, 'f', 3)
                     .arg(j.seconds, 0, 'f', 3)
                     .arg(j.cpuSeconds, 0, 'f', 3));
        // Round 0 is dropped: with the default 3 rounds, each side runs four times and three of
        // those runs count.
        if (round > 0) {
            program.push_back(p);
            floor.push_back(f);
            journaled.push_back(j);
        }
    }
    // Failures print once, after all rounds, and they also make the return value false below.
    for (const QString& failure : checks.failures)
        std::fprintf(stderr, "FAILED: %s\n", failure.toUtf8().constData());

    // The event-loop gap comes from the program runs only, and it is the worst of all counted
    // rounds rather than a median.
    double longestGap = 0;
    for (const IntakeFigures& f : program)
        longestGap = std::max(longestGap, f.longestLoopGapMs);
    // userActions comes from the caller (2 for TecNet, 1 for ExpertSupplier) and stands beside the
    // program's PostgreSQL connection count for comparison.
    const QString connections = QStringLiteral("PG conns: program %1 in %2 user actions, floor %3; "
                                               "TCP conns: program %4, floor %5")
                                    .arg(countText(program, &IntakeFigures::serverPgConnections))
                                    .arg(userActions)
                                    .arg(countText(floor, &IntakeFigures::serverPgConnections))
                                    .arg(countText(program, &IntakeFigures::tcpConnections))
                                    .arg(countText(floor, &IntakeFigures::tcpConnections));
    // Peak memory is read after every run, so it covers the whole process up to this point, not
    // this bench alone.
    printAgainst(title, program, floor,
                 connections + QStringLiteral("; window's event loop: longest gap %1 ms; peak memory of the bench so far %2 MiB")
                                   .arg(longestGap, 0, 'f', 1)
                                   .arg(peakResidentKib() / 1024));
    // The second pair of rows compares the same program runs with the journaled floor.
    printAgainst(title + QStringLiteral(", against the journaled floor"), program, journaled,
                 QStringLiteral("journaled floor: the procedure, its journal row and the acknowledge state of the "
                                "order before in one prepared statement; PG conns %1, TCP conns %2")
                     .arg(countText(journaled, &IntakeFigures::serverPgConnections))
                     .arg(countText(journaled, &IntakeFigures::tcpConnections)));
    // Returns true only when no check failed in any run, whatever the timings were.
    return checks.failures.isEmpty();
}

} // namespace

int main(int argc, char** argv)
{
    quietOffscreenWarnings();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zorel"));
    try {
        const int orders = intOption(argc, argv, "--orders", 1000);
        const int rounds = intOption(argc, argv, "--rounds", 3);
        // The latency in milliseconds is handed to each bench through setLatency; 0 means none.
        const int latency = intOption(argc, argv, "--latency", 0);
        // A value of 0 leaves the stored setting as it is; a positive value is saved before any
        // bench runs, so Settings::current reads it below.
        const int parallel = intOption(argc, argv, "--parallel", 0);
        if (parallel > 0) {
            zorel::Settings s = zorel::Settings::load();
            s.parallelRequests = parallel;
            zorel::Settings::save(s);
        }
        // The link text is added to the titles only when there is a latency, and it names the K in
        // force.
        const QString link = latency > 0 ? QStringLiteral(", %1 ms link, K=%2").arg(latency).arg(
                                               zorel::Settings::current().parallelRequests)
                                         : QString();

        QStringList errorBox;
        // Error box texts go into errorBox instead of a dialog, and the list is handed to each
        // bench.
        zorel::ErrorBox::setRecorder([&](const QString& text) { errorBox << text; });

        // The connection module exists before any bench is built and is torn down only after both
        // benches have run; an exception skips its destruction.
        createConnectionModule();

        // One log, enabled before the benches, is shared by both of them.
        ServerConnectionLog log;
        log.enable();

        // An empty value runs both providers; any value other than tecnet or expertsupp ends with
        // exit code 1 through the catch below.
        const std::string only = stringOption(argc, argv, "--only");
        if (!only.empty() && only != "tecnet" && only != "expertsupp")
            throw std::runtime_error("--only takes tecnet or expertsupp");
        bool ok = true;
        if (only.empty() || only == "tecnet") {
            TecNetIntakeBench tecnet(orders, log, errorBox);
            tecnet.setLatency(latency);
            // The &= keeps ok false once any bench has reported a failed check.
            ok &= measure(QStringLiteral("TecNet intake, %1 orders%2").arg(orders).arg(link), tecnet, rounds, 2);
        }
        if (only.empty() || only == "expertsupp") {
            ExpertSuppIntakeBench expertsupp(orders, log, errorBox);
            expertsupp.setLatency(latency);
            ok &= measure(QStringLiteral("ExpertSupplier intake, %1 documents%2").arg(orders).arg(link), expertsupp,
                          rounds, 1);
        }
        destroyConnectionModule();
        // Timings never set the exit code; only failed checks do.
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorel-bench-intake: %s\n", e.what());
        return 1;
    }
}
