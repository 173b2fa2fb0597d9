/*
 * Reads the benchmark cluster's env file once into a process-wide BenchEnv and offers two ways of
 * reaching the cluster: libpq parameters for the company database as the program's user, and a
 * runner for single statements as the superuser over the local socket. The first call to get
 * parses the file and throws when it cannot be opened; since the static is then left
 * uninitialised, the next call tries again.
 */
#include "BenchEnv.h"
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <libpq-fe.h>
#include <memory>
#include <stdexcept>

namespace zorel::bench {
namespace {

// Deleters for unique_ptr, so the connection and the result are freed on every path, throws
// included.
struct ConnCloser {
    void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClear {
    void operator()(PGresult* r) const { PQclear(r); }
};

} // namespace

const BenchEnv& BenchEnv::get()
{
    static const BenchEnv env = [] {
        BenchEnv e;
        const QString path = qEnvironmentVariable("ZOREL_TEST_PG_ENV");
        QFile f(path);
        // An unset variable or an unreadable file stops the benchmark at once.
        if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
            throw std::runtime_error("ZOREL_TEST_PG_ENV does not name the cluster's env file; run the benchmarks "
                                     "through scripts/bench");
        QTextStream in(&f);
        while (!in.atEnd()) {
            const QString line = in.readLine();
            // The key is the text before the first '=', the value all of the text after it, so
            // values may contain '='; a line without '=' and unknown keys match nothing and are
            // skipped.
            const QString key = line.section(u'=', 0, 0);
            const QString value = line.section(u'=', 1);
            if (key == u"ZOREL_PG_HOST") e.host = value;
            else if (key == u"ZOREL_PG_PORT") e.port = value.toInt();
            else if (key == u"ZOREL_PG_PASSWORD") e.password = value;
            else if (key == u"ZOREL_PG_SOCKET") e.socketDir = value;
            else if (key == u"ZOREL_PG_DATA") e.dataDir = value;
            else if (key == u"ZOREL_PG_COMPANY_DB") e.companyDb = value;
        }
        return e;
    }();
    return env;
}

QString BenchEnv::serverLog() const
{
    return QDir(dataDir).filePath(QStringLiteral("server.log"));
}

ConnParams BenchEnv::companyConnection() const
{
    ConnParams p{{"host", host.toStdString()},
                 {"port", std::to_string(port)},
                 {"dbname", companyDb.toStdString()},
                 {"user", "qel"},
                 {"password", password.toStdString()},
                 {"client_encoding", "UTF8"}};
    // The SSL values come from the settings file; empty ones are left out so that libpq's defaults
    // apply.
    const Settings& s = Settings::current();
    if (!s.sslMode.isEmpty())
        p.emplace_back("sslmode", s.sslMode.toStdString());
    if (!s.sslRootCert.isEmpty())
        p.emplace_back("sslrootcert", s.sslRootCert.toStdString());
    return p;
}

QStringList BenchEnv::sql(const QString& database, const QString& statement, const QStringList& params) const
{
    const std::string dir = socketDir.toStdString();
    const std::string portText = std::to_string(port);
    const std::string db = database.toStdString();
    // Both arrays end in nullptr, as PQconnectdbParams requires; the host is the socket directory,
    // which libpq treats as a Unix-domain socket path.
    const char* keys[] = {"host", "port", "dbname", "user", nullptr};
    const char* values[] = {dir.c_str(), portText.c_str(), db.c_str(), "postgres", nullptr};
    std::unique_ptr<PGconn, ConnCloser> conn(PQconnectdbParams(keys, values, 0));
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error(PQerrorMessage(conn.get()));

    // The UTF-8 copies are all made before any pointer is taken, so growing the vector cannot
    // invalidate the pointers in v.
    std::vector<QByteArray> bytes;
    std::vector<const char*> v;
    for (const QString& p : params)
        bytes.push_back(p.toUtf8());
    for (const QByteArray& b : bytes)
        v.push_back(b.constData());
    const QByteArray text = statement.toUtf8();
    std::unique_ptr<PGresult, ResultClear> r(
        PQexecParams(conn.get(), text.constData(), int(v.size()), nullptr, v.data(), nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(r.get());
    // Both query and command statuses count as success; a command returns no rows, so the list is
    // empty.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw std::runtime_error(PQresultErrorMessage(r.get()));
    QStringList rows;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        rows << QString::fromUtf8(PQgetvalue(r.get(), i, 0));
    return rows;
}

} // namespace zorel::bench
