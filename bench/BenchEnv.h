#pragma once

#include "ConnParams.h"

#include <QString>
#include <QStringList>

namespace zorel::bench {

// The throwaway PostgreSQL cluster a benchmark runs against: the env file that
// scripts/lib/pg_cluster.sh wrote, named by ZOREL_TEST_PG_ENV as for the tests.
class BenchEnv {
public:
    static const BenchEnv& get();

    QString host;
    int port = 0;
    QString password; // of the "qel" role
    QString socketDir;
    QString dataDir;
    QString companyDb;

    // The server's log file (pg_ctl -l).
    QString serverLog() const;
    // libpq keywords and values of the company database, as the program's conQel connects
    // (the SSL mode of the settings file included).
    ConnParams companyConnection() const;

    // Runs one statement as the superuser over the local socket, values as parameters;
    // returns the first column of each row. Throws std::runtime_error.
    QStringList sql(const QString& database, const QString& statement, const QStringList& params = {}) const;
};

} // namespace zorel::bench
