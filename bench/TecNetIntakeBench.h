#pragma once

#include "IntakeFigures.h"
#include "JournalReset.h"
#include "ServerConnectionLog.h"

#include <QString>
#include <QStringList>
#include <memory>

class TZorim_TecNet_PreluareComenzi_REST;

namespace zorel::test {
class TecNetStandin;
}

namespace zorel::bench {

// TecNet intake of a number of orders: through the real window (list, then "Preia comenzi"),
// and through the floor loop; each run against a fresh stand-in holding that many order
// messages, so that its connection count is the run's own.
class TecNetIntakeBench {
public:
    TecNetIntakeBench(int orders, ServerConnectionLog& log, QStringList& errorBox);
    ~TecNetIntakeBench();

    // Every reply of the stand-ins (program's and floor's alike) waits this long: a provider at a distance.
    void setLatency(int ms) { latencyMs_ = ms; }

    IntakeFigures runProgram(int round, RunChecks& checks);
    // journaled: the floor with the program's journal work (FloorJournal)
    IntakeFigures runFloor(int round, RunChecks& checks, bool journaled = false);
    // Rows of earlier runs of this provider for the journal, made from one of its documents.
    JournalFill journalFill(int rows) const;

private:
    std::unique_ptr<test::TecNetStandin> serve(const QString& tag);

    int orders_;
    int latencyMs_ = 0;
    ServerConnectionLog& log_;
    QStringList& errorBox_;
    std::unique_ptr<TZorim_TecNet_PreluareComenzi_REST> window_;
};

} // namespace zorel::bench
