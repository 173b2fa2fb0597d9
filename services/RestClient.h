#pragma once

#include <QString>
#include <memory>

namespace zorel {

class CurlSession;

// The client side of the REST request component: the URL and the connection settings
// that its requests inherit. One client keeps one libcurl session, so its requests share
// the cookies it received and, where the server allows, one TCP connection.
class RestClient {
public:
    RestClient();
    ~RestClient();
    RestClient(const RestClient&) = delete;
    RestClient& operator=(const RestClient&) = delete;

    // Trims the text, puts "http://" in front of a URL without a scheme and removes one trailing "/".
    void setBaseURL(const QString& url);
    const QString& BaseURL() const { return baseUrl_; }

    // Empty: the request's own value is used. A request writes the values it used back here.
    QString Accept;
    QString AcceptCharset;
    QString FallbackCharsetEncoding = QStringLiteral("utf-8");
    bool RaiseExceptionOn500 = true;
    // Milliseconds; 0 means no limit.
    int ConnectTimeout = 30000;
    int ReadTimeout = 30000;

    // The User-Agent of every REST request.
    static QString userAgent();

    CurlSession& session();

    // For a second client that sends what other would: its base URL, settings and cookies.
    void copyFrom(const RestClient& other);
    // Takes the cookies other holds (replacing ones of the same name, domain and path); a
    // failure is logged, not raised.
    void takeCookiesOf(const RestClient& other);

private:
    QString baseUrl_;
    std::unique_ptr<CurlSession> session_;
};

} // namespace zorel
