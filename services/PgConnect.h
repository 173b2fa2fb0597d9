#pragma once

#include <QString>
#include <libpq-fe.h>
#include <memory>

namespace zorel {

struct PgConnCloser {
    void operator()(PGconn* c) const { PQfinish(c); }
};
struct PgResultClear {
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgConnPtr = std::unique_ptr<PGconn, PgConnCloser>;
using PgResultPtr = std::unique_ptr<PGresult, PgResultClear>;

// Where a connection goes and how; an empty text leaves libpq's default (an empty password
// lets libpq's password file apply).
struct DbConnectionSettings {
    QString server;
    int port = 5432;
    QString database;
    QString user;
    QString password;
    QString sslMode;
    QString sslRootCert;
    int connectTimeout = 15;

    bool operator==(const DbConnectionSettings&) const = default;
};

// Opens a connection that speaks UTF8; throws DbError with libpq's message when it fails.
PgConnPtr pgConnect(const DbConnectionSettings& target);

// Connects, asks the server for its version text and disconnects, all on the calling
// thread; throws DbError with libpq's or the server's message.
QString serverVersion(const DbConnectionSettings& target);

} // namespace zorel
