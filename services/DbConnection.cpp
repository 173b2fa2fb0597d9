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
        return DbError(trimmedMessage(libpq().errorMessage(conn)));
    const char* primary = libpq().resultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    const char* state = libpq().resultErrorField(r, PG_DIAG_SQLSTATE);
    const QString message = primary ? QString::fromUtf8(primary) : trimmedMessage(libpq().resultErrorMessage(r));
    return DbError(message, state ? QString::fromLatin1(state) : QString());
}

} // namespace

DbConnection::DbConnection(QString name) : name_(std::move(name))
{
    registry().push_back(this);
}

DbConnection::~DbConnection()
{
    auto& all = registry();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

DbConnectionSettings DbConnection::settings() const
{
    return {server_, port_, database_, user_, password_, sslMode_, sslRootCert_, connectTimeout_};
}

void DbConnection::applySettings(const DbConnectionSettings& s)
{
    setServer(s.server);
    setPort(s.port);
    setDatabase(s.database);
    setUser(s.user);
    setPassword(s.password);
    if (s.sslMode != sslMode_) {
        close();
        sslMode_ = s.sslMode;
    }
    setSslRootCert(s.sslRootCert);
    connectTimeout_ = s.connectTimeout;
}

void DbConnection::closeBeforeChange()
{
    close();
}

void DbConnection::setServer(const QString& server)
{
    if (server != server_)
        closeBeforeChange();
    server_ = server;
}

void DbConnection::setPort(int port)
{
    if (port != port_)
        closeBeforeChange();
    port_ = port;
}

void DbConnection::setDatabase(const QString& database)
{
    if (database != database_)
        closeBeforeChange();
    database_ = database;
}

void DbConnection::setUser(const QString& user)
{
    if (user != user_)
        closeBeforeChange();
    user_ = user;
}

void DbConnection::setPassword(const QString& password)
{
    if (password != password_)
        closeBeforeChange();
    password_ = password;
}

void DbConnection::setSslMode(const QString& mode)
{
    if (isOpen())
        throw DbError(QStringLiteral("Cannot perform this operation on an opened connection"));
    sslMode_ = mode;
}

void DbConnection::setSslRootCert(const QString& path)
{
    if (path != sslRootCert_)
        closeBeforeChange();
    sslRootCert_ = path;
}

void DbConnection::setConnectTimeout(int seconds)
{
    connectTimeout_ = seconds;
}

PGconn* DbConnection::acquire()
{
    if (conn_)
        return conn_.get();

    std::vector<QByteArray> keys;
    std::vector<QByteArray> values;
    auto add = [&](const char* key, const QString& value) {
        if (!value.isEmpty()) {
            keys.emplace_back(key);
            values.push_back(value.toUtf8());
        }
    };
    add("host", server_);
    add("port", QString::number(port_));
    add("dbname", database_);
    add("user", user_);
    add("password", password_);
    add("sslmode", sslMode_);
    add("sslrootcert", sslRootCert_);
    add("connect_timeout", QString::number(connectTimeout_));
    add("client_encoding", QStringLiteral("UTF8"));

    std::vector<const char*> k;
    std::vector<const char*> v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);

    std::unique_ptr<PGconn, PgConnCloser> conn(libpq().connectdbParams(k.data(), v.data(), 0));
    if (!conn)
        throw DbError(QStringLiteral("out of memory"));
    if (libpq().status(conn.get()) != CONNECTION_OK)
        throw DbError(trimmedMessage(libpq().errorMessage(conn.get())));
    conn_ = std::move(conn);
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

    PgResultPtr result(libpq().execParams(conn, sql.constData(), int(v.size()), types.data(), v.data(), nullptr,
                                          nullptr, 0));
    const ExecStatusType status = result ? libpq().resultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        DbError error = resultError(result.get(), conn);
        // A broken connection is dropped so that the next use reconnects.
        if (libpq().status(conn) != CONNECTION_OK)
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
