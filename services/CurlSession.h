#pragma once

#include "Error.h"
#include "HttpTypes.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace zorel {

// One HTTP exchange as a value: what goes on the wire and the limits that apply.
struct HttpExchange {
    QByteArray url;
    bool post = false;
    QByteArray body;                 // sent with Content-Length when post
    // Sent in order after the ones HTTP needs. "Name" with an empty value removes a header
    // libcurl would add by itself (Accept, Expect, Content-Type).
    HttpHeaderList headers;
    QByteArray userAgent;
    int connectTimeoutMs = 30000;    // resolving and connecting; 0 = no limit
    int sendTimeoutMs = 60000;       // sending the request; 0 = no limit
    int readTimeoutMs = 30000;       // waiting for each part of the reply; 0 = no limit
    int maxRedirects = 5;            // a further redirect fails; < 0: redirects are not followed
    bool tls12Only = false;
    QString extraCaFile;             // certificates trusted in addition to the system store
    QByteArray proxy;                // "http://host:port"; empty: no proxy, whatever the environment says
    QByteArray user;                 // when not empty: answers a server challenge (any scheme)
    QByteArray password;
};

// The final reply of an exchange.
struct HttpResult {
    int status = 0;
    QByteArray statusLine;   // "HTTP/1.1 200 OK"
    QByteArray httpVersion;  // "HTTP/1.1"; empty when the line names none
    QByteArray reason;       // text after the status code
    HttpHeaderList headers;  // of the final reply only
    QByteArray body;         // as received
};

// A failed exchange: where it broke, libcurl's code and its text. The message is
// "Error sending data: (%d) %s", "Error receiving data: (%d) %s", "Error reading data: (%d) %s"
// or, for Redirects (code = the limit), "Maximum number of redirections (%d) exceeded".
class TransportError : public Error {
public:
    enum class Stage { Sending, Receiving, Reading, Redirects };
    TransportError(Stage stage, int code, const QString& detail);

    Stage stage() const { return stage_; }
    int code() const { return code_; }
    const QString& detail() const { return detail_; }
    bool certificateRejected() const;

private:
    Stage stage_;
    int code_;
    QString detail_;
};

// A libcurl easy handle reused for every exchange of its owner, so that cookies received
// are sent back and the TCP connection is kept between exchanges. Not thread-safe.
class CurlSession {
public:
    CurlSession();
    ~CurlSession();
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    // Runs the exchange, following redirects: 301/302/303 turn a POST into a GET without
    // body and Content-Type; 300/307/308 repeat it. Throws TransportError.
    HttpResult perform(const HttpExchange& exchange);

    // The cookies held, as libcurl's cookie-file lines; empty before the first exchange.
    QList<QByteArray> cookies() const;
    // Takes cookies in those lines, replacing ones of the same name, domain and path.
    void addCookies(const QList<QByteArray>& lines);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zorel
