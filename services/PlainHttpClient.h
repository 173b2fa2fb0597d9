#pragma once

#include "HttpTypes.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QIODevice;

namespace zorel {

class CurlSession;

// A complete reply of the plain HTTP client, whatever its status.
struct PlainHttpReply {
    int StatusCode = 0;
    QString StatusText;     // the reason phrase
    HttpHeaderList Headers; // of the final reply, in order
    QByteArray Body;        // exactly as received

    // The body, inflated when Content-Encoding is gzip or deflate, read as strict UTF-8;
    // throws zorel::Error on bytes that are not UTF-8.
    QString bodyText() const;
};

// A synchronous HTTP client: redirects followed (at most 5), cookies kept for the object's
// life, no optional header beyond the ones the caller sets. An HTTP status never raises.
class PlainHttpClient {
public:
    // Answers a server's authentication challenge; returns false to leave it unanswered.
    using AuthHandler = std::function<bool(bool isProxy, QString& user, QString& password)>;

    PlainHttpClient();
    ~PlainHttpClient();
    PlainHttpClient(const PlainHttpClient&) = delete;
    PlainHttpClient& operator=(const PlainHttpClient&) = delete;

    // Milliseconds, 60000 each by default; 0 means no limit.
    void setConnectTimeout(int ms) { connectTimeout_ = ms; }
    void setSendTimeout(int ms) { sendTimeout_ = ms; }
    void setResponseTimeout(int ms) { responseTimeout_ = ms; }
    int connectTimeout() const { return connectTimeout_; }
    int sendTimeout() const { return sendTimeout_; }
    int responseTimeout() const { return responseTimeout_; }

    void setTls12Only(bool on) { tls12Only_ = on; }
    bool tls12Only() const { return tls12Only_; }

    // A header sent verbatim with every request of this client (replaces one of the same name).
    void setHeader(const QByteArray& name, const QByteArray& value);
    void setAuthHandler(AuthHandler handler) { authHandler_ = std::move(handler); }

    static QString userAgent();

    // For a second client that sends what other would: its time limits, TLS setting, headers
    // and cookies (the authentication handler stays this client's own).
    void copyFrom(const PlainHttpClient& other);
    // Takes the cookies other holds (replacing ones of the same name, domain and path); a
    // failure is logged, not raised.
    void takeCookiesOf(const PlainHttpClient& other);

    // Writes the body of the reply into sink whatever the status; returns the reply without
    // its body. Raises zorel::Error when the exchange fails.
    PlainHttpReply get(const QString& url, QIODevice& sink, const HttpHeaderList& extraHeaders = {});

    // Posts body and raises zorel::Error when the exchange fails.
    PlainHttpReply post(const QString& url, const QByteArray& body, const HttpHeaderList& extraHeaders = {});

    // Posts body; onCompleted runs before this returns, for every status. A failed exchange,
    // or an error thrown by onCompleted, goes to onError as its message; nothing is raised.
    void post(const QString& url, const QByteArray& body, const HttpHeaderList& extraHeaders,
              const std::function<void(const PlainHttpReply&)>& onCompleted,
              const std::function<void(const QString&)>& onError);

    // The message of a request that failed because the server's certificate was rejected.
    static QString certificateMessage();

private:
    // made at first use: one curl handle (connection, cookies) for the client's life
    CurlSession& session();
    PlainHttpReply exchange(const QString& url, bool isPost, const QByteArray& body,
                            const HttpHeaderList& extraHeaders, QIODevice* sink);

    int connectTimeout_ = 60000;
    int sendTimeout_ = 60000;
    int responseTimeout_ = 60000;
    bool tls12Only_ = false;
    HttpHeaderList headers_;
    AuthHandler authHandler_;
    std::unique_ptr<CurlSession> session_;
};

} // namespace zorel
