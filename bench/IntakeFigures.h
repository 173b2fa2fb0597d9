#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace zorel::bench {

// What one intake run, the program's or the floor's, took and opened.
struct IntakeFigures {
    double seconds = 0;
    double cpuSeconds = 0;        // this process and the PostgreSQL server together
    double processCpuSeconds = 0; // this process alone (the in-process stand-in included)
    double serverCpuSeconds = 0;  // the PostgreSQL server alone
    int serverPgConnections = 0;  // from the server log
    int tcpConnections = 0;       // accepted by the stand-in during the run
    int taken = 0;                // orders taken and acknowledged
    double longestLoopGapMs = -1; // the window's event loop; -1 for the floor
    long residentAtStartKib = 0;  // this process as the run starts, its stand-in filled
};

// The median of one figure over runs.
double medianOf(const std::vector<IntakeFigures>& runs, double IntakeFigures::*field);

// Measures one run: its wall time, and the CPU time of this process and of the server.
class RunClock {
public:
    RunClock();
    void stop(IntakeFigures& figures);

private:
    double processStart_;
    double serverStart_;
    qint64 wallStartNs_;
};

// The highest connection number among the requests a stand-in recorded: how many TCP
// connections carried them.
int connectionsUsed(const QList<int>& numbers);

// Counts the run's faults: every message that reached the error box, every check that failed.
struct RunChecks {
    QStringList failures;
    void expect(bool condition, const QString& what)
    {
        if (!condition)
            failures << what;
    }
};

} // namespace zorel::bench
