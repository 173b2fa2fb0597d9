/*
 * Counts company-database connections from the PostgreSQL server log. mark() records the log's
 * size, and sinceMark() scans only what was appended after that for the authorization line.
 * enable() turns logging on and polls with real connections until one shows up. Call mark() before
 * the counted work and sinceMark() after it.
 */
#include "ServerConnectionLog.h"
#include "BenchEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <libpq-fe.h>
#include <stdexcept>

namespace zorel::bench {
namespace {

// Opens and closes one connection with the company parameters so that the server logs it. Keys and
// values are null-terminated arrays, as libpq expects.
void connectOnce()
{
    const ConnParams params = BenchEnv::get().companyConnection();
    std::vector<const char*> keys, values;
    for (const auto& [k, v] : params) {
        keys.push_back(k.c_str());
        values.push_back(v.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* c = PQconnectdbParams(keys.data(), values.data(), 0);
    const bool ok = PQstatus(c) == CONNECTION_OK;
    // The message is copied before PQfinish frees the connection that owns it.
    const std::string error = ok ? std::string() : PQerrorMessage(c);
    PQfinish(c);
    if (!ok)
        throw std::runtime_error("cannot connect to the company database: " + error);
}

} // namespace

ServerConnectionLog::ServerConnectionLog()
    : path_(BenchEnv::get().serverLog()),
      needle_("connection authorized: user=qel database=" + BenchEnv::get().companyDb.toUtf8())
{
}

void ServerConnectionLog::enable()
{
    const BenchEnv& env = BenchEnv::get();
    env.sql(QStringLiteral("postgres"), QStringLiteral("alter system set log_connections = on"));
    env.sql(QStringLiteral("postgres"), QStringLiteral("select pg_reload_conf()"));
    // the postmaster takes the new setting a moment later
    QElapsedTimer waited;
    waited.start();
    // Each try marks the log, connects once and looks for its own line, retrying every 100 ms for
    // up to 10 s.
    do {
        mark();
        connectOnce();
        if (sinceMark() > 0)
            return;
        QThread::msleep(100);
    } while (waited.elapsed() < 10000);
    throw std::runtime_error("the server does not log connections in " + path_.toStdString());
}

void ServerConnectionLog::mark()
{
    offset_ = QFile(path_).size();
}

int ServerConnectionLog::sinceMark() const
{
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the server log " + path_.toStdString());
    f.seek(offset_);
    int count = 0;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        const qsizetype at = line.indexOf(needle_);
        if (at < 0)
            continue;
        const qsizetype after = at + needle_.size();
        // The needle ends in the database name, so a match must end at a space or at the line's
        // end. Otherwise a database whose name only begins with the company's would be counted
        // too.
        if (after == line.size() || line[after] == ' ' || line[after] == '\n')
            ++count;
    }
    return count;
}

} // namespace zorel::bench
