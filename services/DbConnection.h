#pragma once

#include "PgConnect.h"

#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zorel {

// One statement parameter: its type (0: the server infers it), its value (nullopt: NULL), and
// whether the value travels in binary form (bytea: its bytes as they are, not twice as many hex digits).
struct PgParam {
    Oid type = 0;
    std::optional<QByteArray> value;
    bool binary = false;
};

// A PostgreSQL connection in disconnected mode: opened on demand by the operation that
// needs it, closed when the user action ends (see UserAction). Changing where it points
// while open closes it first. A connection belongs to the thread that created it: it is
// used, closed by closeAll() and destroyed there only.
class DbConnection {
public:
    explicit DbConnection(QString name);
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    const QString& name() const { return name_; }

    void setServer(const QString& server);
    void setPort(int port);
    void setDatabase(const QString& database);
    void setUser(const QString& user);
    void setPassword(const QString& password);
    // Asks for the password at each opening instead (the keyring may answer only then);
    // a later setPassword replaces it.
    void setPasswordLookup(std::function<QString()> lookup);
    // Fails with "Cannot perform this operation on an opened connection" while open.
    void setSslMode(const QString& mode);
    void setSslRootCert(const QString& path);
    void setConnectTimeout(int seconds);
    // Where the connection points, with its credentials (a password lookup answered now)
    // and SSL settings, as a value that another thread's connection can take.
    DbConnectionSettings settings() const;
    void applySettings(const DbConnectionSettings& settings);

    const QString& server() const { return target_.server; }
    int port() const { return target_.port; }
    const QString& database() const { return target_.database; }
    const QString& user() const { return target_.user; }
    const QString& sslMode() const { return target_.sslMode; }

    bool isOpen() const { return conn_ != nullptr; }
    // How many times this connection has been established in this run.
    int openCount() const { return openCount_; }

    void close();

    // Runs one statement with its parameters, opening the connection when needed; throws
    // DbError on failure.
    PgResultPtr exec(const QByteArray& sql, const std::vector<PgParam>& params = {});
    // The same for a statement run many times: the server parses and plans it once per
    // connection, as a named prepared statement. A pooler that hands the statements of one
    // connection to several server connections (pgbouncer before 1.21 in transaction mode) loses
    // it: the first execution that misses it runs unnamed, and so does every later one of this
    // connection.
    PgResultPtr execPrepared(const QByteArray& sql, const std::vector<PgParam>& params);

    // Closes every connection of the calling thread.
    static void closeAll();

private:
    PGconn* acquire();
    void release();
    // Throws the statement's DbError unless it succeeded, closing a broken connection.
    void check(const PGresult* result, PGconn* conn);
    void closeBeforeChange();

    QString name_;
    DbConnectionSettings target_;
    std::function<QString()> passwordLookup_;
    PgConnPtr conn_;
    int openCount_ = 0;
    // the statements prepared on conn_ (their text and name); none once a pooler lost one
    std::vector<std::pair<QByteArray, QByteArray>> prepared_;
    bool preparedLost_ = false;
};

} // namespace zorel
