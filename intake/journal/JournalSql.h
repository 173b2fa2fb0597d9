#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

namespace zorel {
class DbConnection;
class DbQuery;
}

namespace zorel::intake {

using SqlParams = std::vector<std::pair<QString, QVariant>>;

// Runs one statement with :name parameters on the connection; the rows stay readable.
DbQuery runSql(DbConnection& db, const QString& sql, const SqlParams& params = {});

// The statements of a script, in order, without comments. A statement ends at a semicolon
// outside quotes and comments; dollar-quoted bodies are not understood.
std::vector<QByteArray> splitSqlScript(const QByteArray& script);

// One versioned change of the journal's schema, as shipped in intake/journal/sql/NNN_*.sql.
struct SchemaMigration {
    int version = 0;
    QString fileName;
    QByteArray sql;
};

// Every migration built into the program, by ascending version.
std::vector<SchemaMigration> schemaMigrations();

} // namespace zorel::intake
