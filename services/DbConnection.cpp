#include "DbConnection.h"
#include "Error.h"
#include "UserAction.h"

#include <algorithm>
#include <vector>

namespace zorel {
namespace {

// Each thread closes only its own connections when its user action ends.
std::vector<DbConnection*>& registry()
{
    thread_local std::vector<DbConnection*> all;
    return all;
}

QString trimmedMessage(const char* text)
{
    return QString::fromUtf8(text).trimmed();
}

// The server's own text of a failed statement, without libpq's "ERROR:  " prefix.
DbError resultError(const PGresult* r, PGconn* conn)
{
    if (!r)
        return DbError(trimmedMessage(PQerrorMessage(conn)));
    const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    const QString message = primary ? QString::fromUtf8(primary) : trimmedMessage(PQresultErrorMessage(r));
    return DbError(message, state ? QString::fromLatin1(state) : QString());
}

} // namespace

DbConnection::DbConnection(QString name) : name_(std::move(name))
{
    target_.user = QStringLiteral("qel");
    registry().push_back(this);
}

DbConnection::~DbConnection()
{
    auto& all = registry();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

DbConnectionSettings DbConnection::settings() const
{
    DbConnectionSettings s = target_;
    if (passwordLookup_)
        s.password = passwordLookup_();
    return s;
}

void DbConnection::applySettings(const DbConnectionSettings& s)
{
    setServer(s.server);
    setPort(s.port);
    setDatabase(s.database);
    setUser(s.user);
    setPassword(s.password);
    if (s.sslMode != target_.sslMode) {
        close();
        target_.sslMode = s.sslMode;
    }
    setSslRootCert(s.sslRootCert);
    target_.connectTimeout = s.connectTimeout;
}

void DbConnection::closeBeforeChange()
{
    close();
}

void DbConnection::setServer(const QString& server)
{
    if (server != target_.server)
        closeBeforeChange();
    target_.server = server;
}

void DbConnection::setPort(int port)
{
    if (port != target_.port)
        closeBeforeChange();
    target_.port = port;
}

void DbConnection::setDatabase(const QString& database)
{
    if (database != target_.database)
        closeBeforeChange();
    target_.database = database;
}

void DbConnection::setUser(const QString& user)
{
    if (user != target_.user)
        closeBeforeChange();
    target_.user = user;
}

void DbConnection::setPassword(const QString& password)
{
    if (password != target_.password || passwordLookup_)
        closeBeforeChange();
    target_.password = password;
    passwordLookup_ = nullptr;
}

void DbConnection::setPasswordLookup(std::function<QString()> lookup)
{
    closeBeforeChange();
    target_.password.clear();
    passwordLookup_ = std::move(lookup);
}

void DbConnection::setSslMode(const QString& mode)
{
    if (isOpen())
        throw DbError(QStringLiteral("Cannot perform this operation on an opened connection"));
    target_.sslMode = mode;
}

void DbConnection::setSslRootCert(const QString& path)
{
    if (path != target_.sslRootCert)
        closeBeforeChange();
    target_.sslRootCert = path;
}

void DbConnection::setConnectTimeout(int seconds)
{
    target_.connectTimeout = seconds;
}

PGconn* DbConnection::acquire()
{
    if (conn_)
        return conn_.get();
    conn_ = pgConnect(settings());
    ++openCount_;
    return conn_.get();
}

void DbConnection::release()
{
    if (!UserAction::active())
        close();
}

void DbConnection::close()
{
    conn_.reset();
}

PgResultPtr DbConnection::exec(const QByteArray& sql, const std::vector<Oid>& types,
                               const std::vector<std::optional<QByteArray>>& values)
{
    PGconn* conn = acquire();
    std::vector<const char*> v;
    v.reserve(values.size());
    for (const auto& value : values)
        v.push_back(value ? value->constData() : nullptr);

    PgResultPtr result(PQexecParams(conn, sql.constData(), int(v.size()), types.data(), v.data(), nullptr,
                                    nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        DbError error = resultError(result.get(), conn);
        // A broken connection is dropped so that the next use reconnects.
        if (PQstatus(conn) != CONNECTION_OK)
            close();
        else
            release();
        throw error;
    }
    release();
    return result;
}

void DbConnection::closeAll()
{
    for (DbConnection* c : registry())
        c->close();
}

} // namespace zorel
