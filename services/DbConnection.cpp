/*
 * Keeps a PostgreSQL connection open only while it is needed. Each exec or execPrepared runs
 * acquire, then the statement, then check, then release: acquire opens the connection from the
 * target settings on first use, and release closes it again unless a user action is active. The
 * setters compare the new value with the target and close an open connection before the change
 * takes effect. Every connection adds itself to a per-thread list when it is built and removes
 * itself when destroyed, which is what closeAll walks. The prepared statements are tracked per
 * opened connection and forgotten on every close.
 */
#include "DbConnection.h"
#include "Error.h"
#include "UserAction.h"

#include <QCryptographicHash>
#include <algorithm>
#include <vector>

namespace zorel {
namespace {

// Each thread closes only its own connections when its user action ends.
std::vector<DbConnection*>& registry()
{
    // thread_local gives each thread its own list, so closeAll on one thread never reaches
    // connections built on another.
    thread_local std::vector<DbConnection*> all;
    return all;
}

// SQLSTATEs of a prepared statement that the server connection does not have, or has already.
constexpr char kNoSuchStatement[] = "26000";
constexpr char kStatementExists[] = "42P05";

// Parameters in the arrays libpq takes.
struct ParamArrays {
    // The value pointers point into the PgParam byte arrays, so params must outlive both these
    // arrays and the libpq call. A nullopt value gives a null pointer with length 0, which libpq
    // sends as SQL NULL.
    explicit ParamArrays(const std::vector<PgParam>& params)
        : types(params.size()), values(params.size()), lengths(params.size()), formats(params.size())
    {
        for (size_t i = 0; i < params.size(); ++i) {
            const PgParam& p = params[i];
            types[i] = p.type;
            values[i] = p.value ? p.value->constData() : nullptr;
            lengths[i] = p.value ? int(p.value->size()) : 0;
            formats[i] = p.binary ? 1 : 0;
        }
    }
    int count() const { return int(types.size()); }
    std::vector<Oid> types;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
};

// True only when a result exists and carries exactly this SQLSTATE. A null result matches no
// state.
bool hasState(const PGresult* r, const char* state)
{
    const char* actual = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return actual && qstrcmp(actual, state) == 0;
}

QString trimmedMessage(const char* text)
{
    return QString::fromUtf8(text).trimmed();
}

// The server's own text of a failed statement, without libpq's "ERROR:  " prefix.
DbError resultError(const PGresult* r, PGconn* conn)
{
    // Without any result, the connection's own message is the only text available.
    if (!r)
        return DbError(trimmedMessage(PQerrorMessage(conn)));
    const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    // When the server gave no primary message, the whole error text is used, trimmed of libpq's
    // trailing newline.
    const QString message = primary ? QString::fromUtf8(primary) : trimmedMessage(PQresultErrorMessage(r));
    return DbError(message, state ? QString::fromLatin1(state) : QString());
}

} // namespace

DbConnection::DbConnection(QString name) : name_(std::move(name))
{
    // This is the user until setUser or applySettings changes it.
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
    // The lookup is called now, so the copy carries its current answer, while target_.password
    // itself stays empty under a lookup.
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
    // setSslMode would throw on an open connection, so a different mode closes the connection here
    // first.
    if (s.sslMode != target_.sslMode) {
        close();
        target_.sslMode = s.sslMode;
    }
    setSslRootCert(s.sslRootCert);
    // No close, as in setConnectTimeout: the timeout only matters at the next opening.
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
    // An active lookup also forces a close, even when the password is equal, because the open
    // connection used whatever the lookup answered.
    if (password != target_.password || passwordLookup_)
        closeBeforeChange();
    target_.password = password;
    // From here on the fixed password wins over any earlier lookup.
    passwordLookup_ = nullptr;
}

void DbConnection::setPasswordLookup(std::function<QString()> lookup)
{
    // Closes unconditionally, because the new lookup may answer differently from whatever opened
    // the current connection.
    closeBeforeChange();
    target_.password.clear();
    passwordLookup_ = std::move(lookup);
}

void DbConnection::setSslMode(const QString& mode)
{
    // Unlike the other setters, this one refuses the change instead of closing.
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
    // An open connection is reused, so openCount_ counts only real openings.
    if (conn_)
        return conn_.get();
    // settings() runs the password lookup here, so the lookup is asked once per opening and not
    // once per statement.
    conn_ = pgConnect(settings());
    ++openCount_;
    return conn_.get();
}

void DbConnection::release()
{
    // Inside an active user action the connection stays open for the following statements. Outside
    // one, every statement opens and closes the connection.
    if (!UserAction::active())
        close();
}

void DbConnection::close()
{
    conn_.reset();
    // Prepared statements live on the server connection and vanish with it. A new connection may
    // also bypass the pooler, so preparedLost_ starts over as well.
    prepared_.clear();
    preparedLost_ = false;
}

void DbConnection::check(const PGresult* result, PGconn* conn)
{
    // A null result is treated as a fatal error.
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
        return;
    // The error is built before any close, because resultError reads conn's message and close
    // frees conn. PQstatus is also read while conn is still alive.
    DbError error = resultError(result, conn);
    // A broken connection is dropped so that the next use reconnects.
    if (PQstatus(conn) != CONNECTION_OK)
        close();
    else
        release();
    throw error;
}

PgResultPtr DbConnection::exec(const QByteArray& sql, const std::vector<PgParam>& params)
{
    PGconn* conn = acquire();
    const ParamArrays p(params);
    // The final 0 asks for results in text form, which DbQuery parses from strings.
    PgResultPtr result(PQexecParams(conn, sql.constData(), p.count(), p.types.data(), p.values.data(),
                                    p.lengths.data(), p.formats.data(), 0));
    check(result.get(), conn);
    // A PGresult does not depend on its connection, so the returned result stays usable after
    // release closes the connection.
    release();
    return result;
}

PgResultPtr DbConnection::execPrepared(const QByteArray& sql, const std::vector<PgParam>& params)
{
    PGconn* conn = acquire();
    // inside a transaction, a statement the server connection lacks would abort it
    if (preparedLost_ || PQtransactionStatus(conn) != PQTRANS_IDLE)
        return exec(sql, params);
    const ParamArrays p(params);
    auto known = std::find_if(prepared_.begin(), prepared_.end(), [&](const auto& s) { return s.first == sql; });
    if (known == prepared_.end()) {
        // named after the text: a server connection that has the name has this statement
        const QByteArray name = "zorel_" + QCryptographicHash::hash(sql, QCryptographicHash::Md5).toHex();
        PgResultPtr made(PQprepare(conn, name.constData(), sql.constData(), p.count(), p.types.data()));
        // SQLSTATE 42P05 means the server connection already has this name, and therefore this
        // text, so the statement counts as prepared.
        if (!hasState(made.get(), kStatementExists))
            check(made.get(), conn);
        known = prepared_.insert(prepared_.end(), {sql, name});
    }
    PgResultPtr result(PQexecPrepared(conn, known->second.constData(), p.count(), p.values.data(),
                                      p.lengths.data(), p.formats.data(), 0));
    // SQLSTATE 26000 means the statement did not run, so running it unnamed now executes it
    // exactly once.
    if (hasState(result.get(), kNoSuchStatement)) {
        // nothing ran: the pooler gave this execution another server connection
        preparedLost_ = true;
        // No named statements are used again until close resets preparedLost_.
        prepared_.clear();
        return exec(sql, params);
    }
    check(result.get(), conn);
    release();
    return result;
}

void DbConnection::closeAll()
{
    // Only the calling thread's list is walked.
    for (DbConnection* c : registry())
        c->close();
}

} // namespace zorel
