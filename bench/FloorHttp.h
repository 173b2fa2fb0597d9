#pragma once

#include <string>
#include <string_view>

typedef void CURL;
struct curl_slist;

namespace zorel::bench {

// The floor's HTTP side: one libcurl easy handle, set up once and reused for every request
// of a run, so that all of them share one TCP connection. Sends the same headers as the
// program's REST requests.
class FloorHttp {
public:
    FloorHttp();
    ~FloorHttp();
    FloorHttp(const FloorHttp&) = delete;
    FloorHttp& operator=(const FloorHttp&) = delete;

    // POSTs a form body; returns the status, the reply body is then in body(). Throws
    // std::runtime_error on a transport failure.
    long post(const std::string& url, const std::string& form);
    std::string& body() { return body_; }

private:
    CURL* handle_;
    curl_slist* headers_ = nullptr;
    std::string body_;
};

// Appends name=value to a form body, both percent-encoded as application/x-www-form-urlencoded.
void addFormField(std::string& form, std::string_view name, std::string_view value);

} // namespace zorel::bench
