#pragma once

#include "IntakeFigures.h"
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

    IntakeFigures runProgram(int round, RunChecks& checks);
    IntakeFigures runFloor(int round, RunChecks& checks);

private:
    std::unique_ptr<test::TecNetStandin> serve(const QString& tag);

    int orders_;
    ServerConnectionLog& log_;
    QStringList& errorBox_;
    std::unique_ptr<TZorim_TecNet_PreluareComenzi_REST> window_;
};

} // namespace zorel::bench
