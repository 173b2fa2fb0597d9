#pragma once

#include <QString>
#include "LibPq.h"
#include <memory>
#include <optional>
#include <vector>

namespace zorel {

struct PgConnCloser {
    void operator()(PGconn* c) const { libpq().finish(c); }
};
struct PgResultClear {
    void operator()(PGresult* r) const { libpq().clear(r); }
};
using PgResultPtr = std::unique_ptr<PGresult, PgResultClear>;

struct DbConnectionSettings {
    QString server;
    int port = 5432;
    QString database;
    QString user;
    QString password;
    QString sslMode;
    QString sslRootCert;
    int connectTimeout = 15;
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
    // Fails with "Cannot perform this operation on an opened connection" while open.
    void setSslMode(const QString& mode);
    void setSslRootCert(const QString& path);
    void setConnectTimeout(int seconds);
    // Where the connection points, with its credentials and SSL settings, as a value that
    // another thread's connection can take.
    DbConnectionSettings settings() const;
    void applySettings(const DbConnectionSettings& settings);

    const QString& server() const { return server_; }
    int port() const { return port_; }
    const QString& database() const { return database_; }
    const QString& user() const { return user_; }
    const QString& sslMode() const { return sslMode_; }

    bool isOpen() const { return conn_ != nullptr; }
    // How many times this connection has been established in this run.
    int openCount() const { return openCount_; }

    void close();

    // Runs one statement with text-format parameters (nullopt is NULL), opening the
    // connection when needed; throws DbError on failure.
    PgResultPtr exec(const QByteArray& sql, const std::vector<Oid>& types,
                     const std::vector<std::optional<QByteArray>>& values);

    // Closes every connection of the calling thread.
    static void closeAll();

private:
    PGconn* acquire();
    void release();
    void closeBeforeChange();

    QString name_;
    QString server_;
    int port_ = 5432;
    QString database_;
    QString user_ = QStringLiteral("qel");
    QString password_;
    QString sslMode_;
    QString sslRootCert_;
    int connectTimeout_ = 15;
    std::unique_ptr<PGconn, PgConnCloser> conn_;
    int openCount_ = 0;
};

} // namespace zorel
