#pragma once

#include "HttpTypes.h"
#include "PlainHttpClient.h"

#include <QString>
#include <functional>

namespace zorel::tecnet {

// A request component of the plain HTTP client: its own headers and its completion and
// error events. post() returns after one of the events has run.
class NetHttpRequest {
public:
    explicit NetHttpRequest(PlainHttpClient* client) : client_(client) {}

    // Kept for the record only: post() always sends POST.
    QString MethodString;
    std::function<void(const PlainHttpReply&)> OnRequestCompleted;
    std::function<void(const QString&)> OnRequestError;

    // Replaces a header of the same name (any case).
    void setHeader(const QByteArray& name, const QByteArray& value);
    const HttpHeaderList& headers() const { return headers_; }

    // A failed exchange, or an error raised by the completion event, reaches the error event
    // as its message and goes no further.
    void post(const QString& url, const QByteArray& body);

private:
    PlainHttpClient* client_;
    HttpHeaderList headers_;
};

} // namespace zorel::tecnet
