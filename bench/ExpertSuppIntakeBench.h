#pragma once

#include "IntakeFigures.h"
#include "JournalReset.h"
#include "ServerConnectionLog.h"

#include <QString>
#include <QStringList>
#include <memory>

class TZorim_ExpertSupp_PreluareComenzi_REST;

namespace zorel::test {
class ExpertSuppStandin;
}

namespace zorel::bench {

// ExpertSupplier intake of a number of documents: through the real window ("Preluare
// Comenzi") and through the floor loop, each run against a fresh stand-in.
class ExpertSuppIntakeBench {
public:
    ExpertSuppIntakeBench(int documents, ServerConnectionLog& log, QStringList& errorBox);
    ~ExpertSuppIntakeBench();

    // Every reply of the stand-ins (program's and floor's alike) waits this long: a provider at a distance.
    void setLatency(int ms) { latencyMs_ = ms; }

    IntakeFigures runProgram(int round, RunChecks& checks);
    // journaled: the floor with the program's journal work (FloorJournal)
    IntakeFigures runFloor(int round, RunChecks& checks, bool journaled = false);
    // Rows of earlier runs of this provider for the journal, made from one of its documents.
    JournalFill journalFill(int rows) const;

private:
    std::unique_ptr<test::ExpertSuppStandin> serve(const QString& tag);

    int documents_;
    int latencyMs_ = 0;
    ServerConnectionLog& log_;
    QStringList& errorBox_;
    std::unique_ptr<TZorim_ExpertSupp_PreluareComenzi_REST> window_;
};

} // namespace zorel::bench
