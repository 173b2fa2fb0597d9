/*
 * Turns DbConnectionSettings into libpq keyword/value arrays and opens a blocking connection, with
 * the unique_ptr deleters finishing the connection and clearing results on every path.
 */
#include "PgConnect.h"
#include "Error.h"

#include <vector>

namespace zorel {

PgConnPtr pgConnect(const DbConnectionSettings& target)
{
    std::vector<QByteArray> keys;
    std::vector<QByteArray> values;
    // Empty texts are skipped so that libpq uses its default; port and connect_timeout are numbers
    // and so are always passed.
    auto add = [&](const char* key, const QString& value) {
        if (!value.isEmpty()) {
            keys.emplace_back(key);
            values.push_back(value.toUtf8());
        }
    };
    add("host", target.server);
    add("port", QString::number(target.port));
    add("dbname", target.database);
    add("user", target.user);
    add("password", target.password);
    add("sslmode", target.sslMode);
    add("sslrootcert", target.sslRootCert);
    add("connect_timeout", QString::number(target.connectTimeout));
    add("client_encoding", QStringLiteral("UTF8"));

    // These pointers refer into keys and values, which stay alive through the call; both arrays
    // end with nullptr as libpq requires, and expand_dbname 0 keeps dbname from being read as a
    // connection string.
    std::vector<const char*> k;
    std::vector<const char*> v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);

    PgConnPtr conn(PQconnectdbParams(k.data(), v.data(), 0));
    if (!conn)
        throw DbError(QStringLiteral("out of memory"));
    // libpq's message ends with a newline, which is trimmed.
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw DbError(QString::fromUtf8(PQerrorMessage(conn.get())).trimmed());
    return conn;
}

QString serverVersion(const DbConnectionSettings& target)
{
    const PgConnPtr conn = pgConnect(target);
    // result is declared after conn, so it is cleared before the connection is finished.
    const PgResultPtr result(PQexec(conn.get(), "select version()"));
    if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1)
        throw DbError(QString::fromUtf8(PQerrorMessage(conn.get())).trimmed());
    return QString::fromUtf8(PQgetvalue(result.get(), 0, 0));
}

} // namespace zorel
