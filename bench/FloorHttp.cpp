/*
 * Sends the floor's HTTP requests through one libcurl easy handle set up once in the constructor:
 * fixed headers, POST, and a write callback appending the reply to body_. post() sets only the URL
 * and form per call and returns the status, and addFormField builds the url-encoded forms it
 * sends. The header list must outlive the handle's use, so the destructor frees it after cleanup.
 */
#include "FloorHttp.h"

#include <curl/curl.h>
#include <stdexcept>

namespace zorel::bench {
namespace {

// Returning fewer bytes than given would make libcurl abort the transfer with a write error.
size_t collect(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Keeps letters, digits, '-', '.' and '_'; every other byte becomes %XX, so "a b/c" is written
// "a%20b%2Fc".
void appendEncoded(std::string& out, std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_') {
            out += char(b);
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        }
    }
}

} // namespace

FloorHttp::FloorHttp() : handle_(curl_easy_init())
{
    if (!handle_)
        throw std::runtime_error("curl_easy_init failed");
    // An empty "Expect:" stops libcurl from adding "Expect: 100-continue" and waiting for the
    // server before sending the body.
    for (const char* h : {"Accept: application/json, text/plain; q=0.9, text/html;q=0.8,",
                          "Accept-Charset: utf-8, *;q=0.8", "Expect:"})
        headers_ = curl_slist_append(headers_, h);
    // Keeps libcurl from using signals for timeouts, which could disturb the rest of the process.
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    // no proxy from the environment, as in the program
    curl_easy_setopt(handle_, CURLOPT_PROXY, "");
    curl_easy_setopt(handle_, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(handle_, CURLOPT_USERAGENT, "Zorel-RESTClient/1.0");
    curl_easy_setopt(handle_, CURLOPT_POST, 1L);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &body_);
}

FloorHttp::~FloorHttp()
{
    curl_easy_cleanup(handle_);
    curl_slist_free_all(headers_);
}

long FloorHttp::post(const std::string& url, const std::string& form)
{
    body_.clear();
    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(form.size()));
    // libcurl does not copy the fields, so form must stay alive until perform returns, as it does
    // within this call.
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, form.c_str());
    const CURLcode rc = curl_easy_perform(handle_);
    if (rc != CURLE_OK)
        throw std::runtime_error(std::string("floor request failed: ") + curl_easy_strerror(rc));
    long status = 0;
    // The status stays 0 when no response code was received.
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

void addFormField(std::string& form, std::string_view name, std::string_view value)
{
    if (!form.empty())
        form += '&';
    appendEncoded(form, name);
    form += '=';
    appendEncoded(form, value);
}

} // namespace zorel::bench
