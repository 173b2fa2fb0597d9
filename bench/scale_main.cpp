// How the intake's cost grows: CPU per order of the program's runs (the real window offscreen
// against the provider stand-in, as zorel-bench-intake drives it) for longer runs and for a
// journal already holding many rows of earlier runs, and the peak memory of each run. Every
// point starts on a journal emptied, or emptied and filled, just before it; the points of the
// first size are the medians of --rounds runs, a longer run is measured once.
//
//   zorel-bench-scale [--orders 1000,10000,50000] [--journal 100000,1000000] [--rounds 3]
//                     [--only tecnet|expertsupp]
//                                  (defaults as shown, both providers; the first size of
//                                   --orders is the run that the journal sizes are measured at)

#include "BenchStats.h"
#include "ConnectionModuleSetup.h"
#include "ErrorBox.h"
#include "ExpertSuppIntakeBench.h"
#include "JournalReset.h"
#include "PeakMemory.h"
#include "QuietMessages.h"
#include "ServerConnectionLog.h"
#include "TecNetIntakeBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zorel::bench;

namespace {

// "--name 1,2,3"; fallback when absent.
std::vector<int> listOption(int argc, char** argv, const char* name, std::vector<int> fallback)
{
    const std::string text = stringOption(argc, argv, name);
    if (text.empty())
        return fallback;
    std::vector<int> values;
    for (const QString& part : QString::fromStdString(text).split(u',')) {
        bool ok = false;
        const int v = part.toInt(&ok);
        if (!ok || v <= 0)
            throw std::runtime_error(std::string(name) + " takes positive whole numbers separated by commas");
        values.push_back(v);
    }
    return values;
}

QString number(int n)
{
    return QLocale(QLocale::English).toString(n);
}

// One point of the series: the medians of its runs, the highest peak memory among them.
struct Point {
    QString label;
    int orders = 0;
    IntakeFigures figures;
    long peakKib = 0;
    long growthKib = 0;      // the most the process grew during one of the runs
    long floorGrowthKib = -1; // the same for the bare floor over the same stand-in, when measured
    double lowestMsPerOrder = 0; // of the point's runs: the machine's own noise
    double highestMsPerOrder = 0;

    double cpuMsPerOrder() const { return 1000 * figures.cpuSeconds / orders; }
};

// Runs the program rounds times on a journal emptied and filled with journalRows rows once
// before them: what the runs add is small beside the sizes measured.
template <class Bench>
Point measurePoint(const QString& label, Bench& bench, int orders, int journalRows, int rounds, RunChecks& checks)
{
    QElapsedTimer fillTime;
    fillTime.start();
    resetJournal(bench.journalFill(journalRows));
    if (journalRows > 0)
        progress(QStringLiteral("%1: journal filled in %2 s").arg(label).arg(fillTime.elapsed() / 1000.0, 0, 'f', 1));
    static int round = 0;
    Point p{label, orders, {}, 0, 0, -1, 0, 0};
    std::vector<IntakeFigures> runs;
    for (int i = 0; i < rounds; ++i) {
        resetPeakResident();
        const IntakeFigures f = bench.runProgram(++round, checks);
        p.peakKib = std::max(p.peakKib, peakResidentKib());
        p.growthKib = std::max(p.growthKib, peakResidentKib() - f.residentAtStartKib);
        progress(QStringLiteral("%1: %2 s, CPU %3 s (process %4 s, server %5 s), %6 ms per order, peak %7 MiB")
                     .arg(label)
                     .arg(f.seconds, 0, 'f', 2)
                     .arg(f.cpuSeconds, 0, 'f', 2)
                     .arg(f.processCpuSeconds, 0, 'f', 2)
                     .arg(f.serverCpuSeconds, 0, 'f', 2)
                     .arg(1000 * f.cpuSeconds / orders, 0, 'f', 3)
                     .arg(peakResidentKib() / 1024));
        runs.push_back(f);
    }
    p.figures.seconds = medianOf(runs, &IntakeFigures::seconds);
    p.figures.cpuSeconds = medianOf(runs, &IntakeFigures::cpuSeconds);
    p.figures.processCpuSeconds = medianOf(runs, &IntakeFigures::processCpuSeconds);
    p.figures.serverCpuSeconds = medianOf(runs, &IntakeFigures::serverCpuSeconds);
    const auto [low, high] = std::minmax_element(runs.begin(), runs.end(), [](const auto& a, const auto& b) {
        return a.cpuSeconds < b.cpuSeconds;
    });
    p.lowestMsPerOrder = 1000 * low->cpuSeconds / orders;
    p.highestMsPerOrder = 1000 * high->cpuSeconds / orders;
    return p;
}

template <class Bench>
bool series(const QString& provider, const QString& unit, const std::vector<int>& orders,
            const std::vector<int>& journals, int rounds, ServerConnectionLog& log, QStringList& errorBox)
{
    RunChecks checks;
    std::vector<Point> points;
    const int base = orders.front();
    {
        Bench bench(base, log, errorBox);
        // warms the caches and creates the journal's schema; not counted
        resetJournal();
        bench.runProgram(0, checks);
        points.push_back(
            measurePoint(QStringLiteral("%1 %2, empty journal").arg(number(base), unit), bench, base, 0, rounds, checks));
        for (int rows : journals)
            points.push_back(measurePoint(QStringLiteral("%1 %2, journal of %3 rows").arg(number(base), unit, number(rows)),
                                          bench, base, rows, rounds, checks));
    }
    for (size_t i = 1; i < orders.size(); ++i) {
        // a fresh window for each size, as the operator's next opening
        Bench bench(orders[i], log, errorBox);
        // a long run evens out the machine's noise by itself
        Point p = measurePoint(QStringLiteral("%1 %2, empty journal").arg(number(orders[i]), unit), bench, orders[i], 0,
                               1, checks);
        // what the stand-in itself keeps of a run this long (the requests it records)
        resetPeakResident();
        const IntakeFigures floor = bench.runFloor(int(i), checks);
        p.floorGrowthKib = peakResidentKib() - floor.residentAtStartKib;
        points.push_back(p);
    }
    for (const QString& failure : checks.failures)
        std::fprintf(stderr, "FAILED: %s\n", failure.toUtf8().constData());

    const Point& first = points.front();
    const QString title = provider + QStringLiteral(" scale, CPU per order: ");
    for (const Point& p : points)
        printResult({title + p.label, QStringLiteral("ms"), p.cpuMsPerOrder(), first.cpuMsPerOrder(),
                     QStringLiteral("floor: the first point; process %1 + server %2 ms per order; %3wall %4 s; "
                                    "peak memory %5 MiB")
                         .arg(1000 * p.figures.processCpuSeconds / p.orders, 0, 'f', 3)
                         .arg(1000 * p.figures.serverCpuSeconds / p.orders, 0, 'f', 3)
                         .arg(p.lowestMsPerOrder < p.highestMsPerOrder
                                  ? QStringLiteral("its runs %1 to %2 ms per order; ")
                                        .arg(p.lowestMsPerOrder, 0, 'f', 3)
                                        .arg(p.highestMsPerOrder, 0, 'f', 3)
                                  : QString())
                         .arg(p.figures.seconds, 0, 'f', 2)
                         .arg(p.peakKib / 1024),
                     3});
    const auto [low, high] = std::minmax_element(points.begin(), points.end(), [](const Point& a, const Point& b) {
        return a.cpuMsPerOrder() < b.cpuMsPerOrder();
    });
    printResult({provider + QStringLiteral(" scale, CPU per order: highest against lowest"), QStringLiteral("ms"),
                 high->cpuMsPerOrder(), low->cpuMsPerOrder(),
                 QStringLiteral("spread (max/min - 1) %1 %, target at most 15 %; highest: %2; lowest: %3")
                     .arg(100 * (high->cpuMsPerOrder() / low->cpuMsPerOrder() - 1), 0, 'f', 1)
                     .arg(high->label, low->label),
                 3});
    // this process: the window, the engine and the stand-in holding the run's messages
    const auto peakRow = [&](const Point& p) {
        printResult({provider + QStringLiteral(" scale, peak memory: ") + p.label, QStringLiteral("MiB"),
                     double(p.peakKib) / 1024, double(first.peakKib) / 1024,
                     QStringLiteral("floor: the first point; this process, stand-in included; grew by %1 MiB "
                                    "during the run (the first point: %2 MiB)%3")
                         .arg(p.growthKib / 1024)
                         .arg(first.growthKib / 1024)
                         .arg(p.floorGrowthKib < 0 ? QString()
                                                   : QStringLiteral("; the bare floor over the same stand-in grew by %1 MiB")
                                                         .arg(p.floorGrowthKib / 1024))});
    };
    for (size_t i = 1; i < points.size(); ++i)
        peakRow(points[i]);
    return checks.failures.isEmpty();
}

} // namespace

int main(int argc, char** argv)
{
    quietOffscreenWarnings();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zorel"));
    try {
        const std::vector<int> orders = listOption(argc, argv, "--orders", {1000, 10000, 50000});
        const std::vector<int> journals = listOption(argc, argv, "--journal", {100000, 1000000});
        const int rounds = intOption(argc, argv, "--rounds", 3);
        const std::string only = stringOption(argc, argv, "--only");
        if (!only.empty() && only != "tecnet" && only != "expertsupp")
            throw std::runtime_error("--only takes tecnet or expertsupp");

        QStringList errorBox;
        zorel::ErrorBox::setRecorder([&](const QString& text) { errorBox << text; });
        createConnectionModule();
        ServerConnectionLog log;
        log.enable();

        bool ok = true;
        if (only.empty() || only == "tecnet")
            ok &= series<TecNetIntakeBench>(QStringLiteral("TecNet"), QStringLiteral("orders"), orders, journals, rounds,
                                            log, errorBox);
        if (only.empty() || only == "expertsupp")
            ok &= series<ExpertSuppIntakeBench>(QStringLiteral("ExpertSupplier"), QStringLiteral("documents"), orders,
                                                journals, rounds, log, errorBox);
        destroyConnectionModule();
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorel-bench-scale: %s\n", e.what());
        return 1;
    }
}
