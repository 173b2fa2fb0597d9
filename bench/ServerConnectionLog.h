#pragma once

#include <QByteArray>
#include <QString>

namespace zorel::bench {

// Counts, from the server's own log, the connections that the "qel" role opened to the
// company database: with log_connections on, PostgreSQL writes one "connection authorized"
// line per connection before the client may send its first statement.
class ServerConnectionLog {
public:
    ServerConnectionLog();

    // Turns log_connections on for the cluster and waits until a connection shows in the log.
    void enable();
    void mark();
    int sinceMark() const;

private:
    QString path_;
    QByteArray needle_;
    qint64 offset_ = 0;
};

} // namespace zorel::bench
