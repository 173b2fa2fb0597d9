/*
 * Wraps one libcurl easy handle, created on first use and kept for later exchanges so cookies and
 * connections carry over. perform() follows redirects itself, one hop at a time, through
 * performHop. performHop sets every option anew and points all callbacks at one Transfer record,
 * which gathers the reply, the idle time, the abort flag and how far the exchange got. A failed
 * hop becomes a TransportError whose stage tells whether it failed sending, waiting for the reply
 * or reading the body. cookies() and addCookies() read and load the handle's cookie list as
 * libcurl cookie lines.
 */
#include "CurlSession.h"
#include "TransferAbort.h"

#include <QElapsedTimer>
#include <QFile>
#include <climits>
#include <curl/curl.h>

namespace zorel {
namespace {

// A body above this size is refused rather than held in memory.
constexpr qsizetype kMaxBodyBytes = qsizetype(256) * 1024 * 1024;

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void ensureGlobalInit()
{
    // A static local makes curl_global_init run once; its result is kept, so a failure throws on
    // every later call too.
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK)
        throw Error(QStringLiteral("libcurl cannot start: %1").arg(QString::fromUtf8(curl_easy_strerror(rc))));
}

// What one perform of one hop has seen so far.
struct Transfer {
    // The result collected so far; its status is replaced by CURLINFO_RESPONSE_CODE after a
    // successful perform.
    HttpResult result;
    bool connected = false;   // connection (and TLS handshake) done, request about to go
    bool headersDone = false; // the blank line after the current reply's headers arrived
    bool bodyTooLarge = false;
    int requestsStarted = 0;  // curl's own passes: an authentication retry adds one
    bool replyStarted = false; // a status line has arrived in this perform
    bool resendRefused = false;
    // The flag is read once, when the hop's Transfer is built; null means the hop cannot be
    // abandoned.
    const std::atomic_bool* abort = AbortableTransfers::current();
    bool aborted = false;
    // Which idle limit ran out, used to pick the stage and message at 765.
    enum class Timeout { None, Send, Read } timeout = Timeout::None;
    int sendLimitMs = 0;
    int readLimitMs = 0;
    // Starting at -1 makes the first progress call count as activity.
    curl_off_t lastUp = -1;
    curl_off_t lastDown = -1;
    QElapsedTimer idle;

    void activity() { idle.restart(); }
};

void startReply(HttpResult& r, const QByteArray& line)
{
    // The whole result is reset, so headers of an interim reply do not carry over. "HTTP/1.1 404
    // Not Found" gives version "HTTP/1.1", status 404 and reason "Not Found"; "HTTP/2 200" gives
    // no reason.
    r = HttpResult{};
    r.statusLine = line;
    const qsizetype sp1 = line.indexOf(' ');
    if (sp1 < 0)
        return;
    r.httpVersion = line.left(sp1);
    const qsizetype sp2 = line.indexOf(' ', sp1 + 1);
    r.status = line.mid(sp1 + 1, sp2 < 0 ? -1 : sp2 - sp1 - 1).toInt();
    if (sp2 >= 0)
        r.reason = line.mid(sp2 + 1);
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    t->activity();
    QByteArray line(data, qsizetype(length));
    // curl hands each header line with its CRLF.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        t->replyStarted = true;
        // every hop of curl's own (interim 1xx, authentication retry) starts a new reply
        startReply(t->result, line);
        t->headersDone = false;
    } else if (line.isEmpty()) {
        t->headersDone = true;
    } else if ((line.startsWith(' ') || line.startsWith('\t')) && !t->result.headers.isEmpty()) {
        // A folded continuation line is joined to the previous header's value with one space.
        t->result.headers.last().second += ' ' + line.trimmed();
    } else {
        const qsizetype colon = line.indexOf(':');
        // Lines with no ':' or one starting with ':' are dropped.
        if (colon > 0)
            t->result.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    // Returning the full length tells curl the line was taken; any other value aborts the
    // transfer.
    return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    t->activity();
    // Returning 0 instead of the length makes curl fail with a write error, which 780 reports as a
    // body that is too large.
    if (t->result.body.size() + qsizetype(length) > kMaxBodyBytes) {
        t->bodyTooLarge = true;
        return 0;
    }
    t->result.body.append(data, qsizetype(length));
    return length;
}

int onPrereq(void* user, char*, char*, int, int)
{
    auto* t = static_cast<Transfer*>(user);
    // libcurl sends a request again on a fresh connection when a reused one closed without a
    // reply; the service may have acted on the first one, so no request goes out twice.
    if (t->requestsStarted > 0 && !t->replyStarted) {
        t->resendRefused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    ++t->requestsStarted;
    // Idle limits apply only from here on (see 563); before this the connect timeout is the only
    // limit.
    t->connected = true;
    t->activity();
    return CURL_PREREQFUNC_OK;
}

// The send and read limits count idle time: curl calls this about once a second when nothing moves.
int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t upTotal, curl_off_t up)
{
    auto* t = static_cast<Transfer*>(user);
    // Only a change in the byte counts counts as activity, so idle measures the time since the
    // last progress.
    if (up != t->lastUp || down != t->lastDown) {
        t->lastUp = up;
        t->lastDown = down;
        t->activity();
    }
    if (t->abort && t->abort->load()) {
        t->aborted = true;
        // A non-zero return makes curl stop with CURLE_ABORTED_BY_CALLBACK.
        return 1;
    }
    if (!t->connected)
        return 0;
    // Uploaded bytes below the upload total mean the request is still going out; for a GET the
    // total is 0, so the read limit applies. With a 30000 ms send limit and 31000 ms idle
    // mid-upload, a Send timeout is recorded.
    const bool sending = up < upTotal;
    const int limit = sending ? t->sendLimitMs : t->readLimitMs;
    if (limit > 0 && t->idle.elapsed() > limit) {
        t->timeout = sending ? Transfer::Timeout::Send : Transfer::Timeout::Read;
        return 1;
    }
    return 0;
}

bool isRedirect(int status)
{
    // 304 is not treated as a redirect and is returned as the final reply.
    return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QByteArray readCaFile(const QString& path)
{
    QFile f(path);
    // A CA file that cannot be read fails as a sending error with the CA bad-file code.
    if (!f.open(QIODevice::ReadOnly))
        throw TransportError(TransportError::Stage::Sending, CURLE_SSL_CACERT_BADFILE,
                             QStringLiteral("cannot read the CA bundle %1").arg(path));
    return f.readAll();
}

template <typename T>
void set(CURL* h, CURLoption option, T value)
{
    // Any option libcurl refuses becomes a sending-stage TransportError.
    const CURLcode rc = curl_easy_setopt(h, option, value);
    if (rc != CURLE_OK)
        throw TransportError(TransportError::Stage::Sending, rc, QString::fromUtf8(curl_easy_strerror(rc)));
}

} // namespace

// For Stage::Sending with code 7 and detail "Couldn't connect" the message reads "Error sending
// data: (7) Couldn't connect"; for Stage::Redirects the code carries the redirect limit.
TransportError::TransportError(Stage stage, int code, const QString& detail)
    : Error([&] {
          switch (stage) {
          case Stage::Sending:
              return QStringLiteral("Error sending data: (%1) %2").arg(code).arg(detail);
          case Stage::Receiving:
              return QStringLiteral("Error receiving data: (%1) %2").arg(code).arg(detail);
          case Stage::Reading:
              return QStringLiteral("Error reading data: (%1) %2").arg(code).arg(detail);
          case Stage::Redirects:
              break;
          }
          return QStringLiteral("Maximum number of redirections (%1) exceeded").arg(code);
      }()),
      stage_(stage), code_(code), detail_(detail)
{
}

bool TransportError::certificateRejected() const
{
    // A rejected certificate is recognised by libcurl's peer verification code at the sending
    // stage.
    return stage_ == Stage::Sending && code_ == CURLE_PEER_FAILED_VERIFICATION;
}

struct CurlSession::Impl {
    EasyHandle handle; // made by the first exchange: start-up makes sessions it may never use
    // Read once per session by caBlob and reused for every later hop.
    QByteArray systemCaBundle;
    bool systemCaRead = false;
    bool cookieEngineOn = false;

    CURL* easy();
    void enableCookies();
    HttpResult performHop(const HttpExchange& ex, const QByteArray& url, bool post);
    QByteArray caBlob(const QString& extraCaFile);
};

CurlSession::CurlSession() : d(std::make_unique<Impl>()) {}

CurlSession::~CurlSession() = default;

CURL* CurlSession::Impl::easy()
{
    if (!handle) {
        ensureGlobalInit();
        handle.reset(curl_easy_init());
        if (!handle)
            throw Error(QStringLiteral("libcurl cannot create a session"));
    }
    return handle.get();
}

void CurlSession::Impl::enableCookies()
{
    if (cookieEngineOn)
        return;
    set(easy(), CURLOPT_COOKIEFILE, "");
    cookieEngineOn = true;
}

QByteArray CurlSession::Impl::caBlob(const QString& extraCaFile)
{
    // libcurl takes one CA source: the system bundle and the extra file go in together
    if (!systemCaRead) {
        char* path = nullptr;
        // CURLINFO_CAINFO gives libcurl's default bundle path; when it is absent or unreadable,
        // only the extra file is used.
        if (curl_easy_getinfo(handle.get(), CURLINFO_CAINFO, &path) == CURLE_OK && path) {
            QFile f(QString::fromLocal8Bit(path));
            if (f.open(QIODevice::ReadOnly))
                systemCaBundle = f.readAll();
        }
        systemCaRead = true;
    }
    QByteArray blob = systemCaBundle;
    // The newline keeps the last certificate of one source apart from the first of the other.
    blob.append('\n');
    blob.append(readCaFile(extraCaFile));
    return blob;
}

HttpResult CurlSession::Impl::performHop(const HttpExchange& ex, const QByteArray& url, bool post)
{
    CURL* h = easy();
    // The handle is reused as it is (curl_easy_reset would leak the cookie-file list of
    // libcurl 7.88): every option an exchange depends on is set anew below.

    Transfer t;
    t.sendLimitMs = ex.sendTimeoutMs;
    t.readLimitMs = ex.readTimeoutMs;
    t.idle.start();
    char errors[CURL_ERROR_SIZE] = {};

    Slist headers;
    for (const auto& [name, value] : ex.headers) {
        // A GET sends no Content-Type.
        if (!post && name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            continue;
        // For libcurl, "Name:" with nothing after the colon removes that header from the ones it
        // adds itself.
        const QByteArray line = value.isEmpty() ? name + ':' : name + ": " + value;
        curl_slist* grown = curl_slist_append(headers.get(), line.constData());
        if (!grown)
            throw Error(QStringLiteral("Out of memory"));
        // curl_slist_append returns the list head, so ownership moves to grown without freeing; on
        // failure headers still owns the old list.
        headers.release();
        headers.reset(grown);
    }

    // nothing of this hop may stay pointed at by the reused handle, whatever way it ends
    struct HopScope {
        // The error buffer and header list are locals of this hop, so the handle's pointers to
        // them are cleared on return or throw.
        CURL* h;
        ~HopScope()
        {
            curl_easy_setopt(h, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
        }
    } scope{h};
    set(h, CURLOPT_ERRORBUFFER, errors);
    set(h, CURLOPT_URL, url.constData());
    set(h, CURLOPT_PROTOCOLS_STR, "http,https");
    set(h, CURLOPT_NOSIGNAL, 1L);
    set(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    set(h, CURLOPT_FOLLOWLOCATION, 0L);
    enableCookies();
    set(h, CURLOPT_USERAGENT, ex.userAgent.constData());
    set(h, CURLOPT_HTTPHEADER, headers.get());
    // POSTFIELDS points at ex.body without a copy, which holds because perform is synchronous.
    if (post) {
        set(h, CURLOPT_POST, 1L);
        set(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(ex.body.size()));
        set(h, CURLOPT_POSTFIELDS, ex.body.constData());
    } else {
        set(h, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
        set(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(-1));
        set(h, CURLOPT_HTTPGET, 1L);
    }
    // An explicit proxy and no-proxy list, even empty, keep libcurl from taking http_proxy,
    // https_proxy, ALL_PROXY or NO_PROXY from the environment.
    set(h, CURLOPT_PROXY, ex.proxy.constData());
    set(h, CURLOPT_NOPROXY, "");
    set(h, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
    set(h, CURLOPT_CONNECTTIMEOUT_MS, ex.connectTimeoutMs > 0 ? long(ex.connectTimeoutMs) : long(INT_MAX));
    set(h, CURLOPT_SSL_VERIFYPEER, 1L);
    set(h, CURLOPT_SSL_VERIFYHOST, 2L);
    set(h, CURLOPT_SSLVERSION, ex.tls12Only ? long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2)
                                            : long(CURL_SSLVERSION_DEFAULT));
    QByteArray blob;
    if (!ex.extraCaFile.isEmpty()) {
        blob = caBlob(ex.extraCaFile);
        // CURL_BLOB_COPY makes libcurl copy the bundle, so the local blob may go when the hop
        // ends.
        curl_blob b{blob.data(), size_t(blob.size()), CURL_BLOB_COPY};
        set(h, CURLOPT_CAINFO_BLOB, &b);
    } else {
        set(h, CURLOPT_CAINFO_BLOB, static_cast<curl_blob*>(nullptr));
    }
    // With a user name any authentication scheme libcurl supports may be used; without one,
    // credentials are cleared.
    if (!ex.user.isEmpty()) {
        set(h, CURLOPT_USERNAME, ex.user.constData());
        set(h, CURLOPT_PASSWORD, ex.password.constData());
        set(h, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
    } else {
        set(h, CURLOPT_USERNAME, static_cast<const char*>(nullptr));
        set(h, CURLOPT_PASSWORD, static_cast<const char*>(nullptr));
        set(h, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    }
    set(h, CURLOPT_HEADERFUNCTION, &onHeader);
    set(h, CURLOPT_HEADERDATA, &t);
    set(h, CURLOPT_WRITEFUNCTION, &onBody);
    set(h, CURLOPT_WRITEDATA, &t);
    set(h, CURLOPT_PREREQFUNCTION, &onPrereq);
    set(h, CURLOPT_PREREQDATA, &t);
    set(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    set(h, CURLOPT_XFERINFODATA, &t);
    set(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        using Stage = TransportError::Stage;
        // The reasons this code set itself are checked first: each makes curl fail with a generic
        // code that would hide it.
        if (t.timeout != Transfer::Timeout::None) {
            const bool sending = t.timeout == Transfer::Timeout::Send;
            const int limit = sending ? t.sendLimitMs : t.readLimitMs;
            throw TransportError(sending ? Stage::Sending : (t.headersDone ? Stage::Reading : Stage::Receiving),
                                 CURLE_OPERATION_TIMEDOUT,
                                 (sending ? QStringLiteral("Operation timed out after %1 milliseconds sending the request")
                                          : QStringLiteral("Operation timed out after %1 milliseconds waiting for the reply"))
                                     .arg(limit));
        }
        if (t.aborted)
            throw TransportError(t.headersDone ? Stage::Reading : Stage::Receiving, CURLE_ABORTED_BY_CALLBACK,
                                 QStringLiteral("Transfer abandoned"));
        if (t.resendRefused)
            throw TransportError(Stage::Receiving, CURLE_GOT_NOTHING,
                                 QString::fromUtf8(curl_easy_strerror(CURLE_GOT_NOTHING)));
        if (t.bodyTooLarge)
            throw TransportError(Stage::Reading, CURLE_WRITE_ERROR,
                                 QStringLiteral("The reply body exceeds %1 bytes").arg(kMaxBodyBytes));
        // libcurl's error buffer is more specific than the code's generic text, so it wins when
        // filled.
        const QString detail = errors[0] ? QString::fromUtf8(errors) : QString::fromUtf8(curl_easy_strerror(rc));
        Stage stage = Stage::Receiving;
        // A cut-off body counts as reading; no connection or a send error counts as sending;
        // headers already received count as reading; anything else counts as receiving.
        if (rc == CURLE_PARTIAL_FILE)
            stage = Stage::Reading;
        else if (!t.connected || rc == CURLE_SEND_ERROR)
            stage = Stage::Sending;
        else if (t.headersDone)
            stage = Stage::Reading;
        throw TransportError(stage, rc, detail.trimmed());
    }
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    t.result.status = int(code);
    return std::move(t.result);
}

QList<QByteArray> CurlSession::cookies() const
{
    QList<QByteArray> lines;
    // Without a handle no exchange has run, so there are no cookies.
    if (!d->handle)
        return lines;
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(d->handle.get(), CURLINFO_COOKIELIST, &list) != CURLE_OK)
        throw Error(QStringLiteral("libcurl cannot list the cookies"));
    // The list libcurl returns belongs to the caller, so Slist frees it.
    const Slist owned(list);
    for (const curl_slist* l = list; l; l = l->next)
        lines << QByteArray(l->data);
    return lines;
}

void CurlSession::addCookies(const QList<QByteArray>& lines)
{
    if (lines.isEmpty())
        return;
    // enableCookies creates the handle through easy(), so d->handle is set before the loop uses
    // it.
    d->enableCookies();
    for (const QByteArray& line : lines)
        set(d->handle.get(), CURLOPT_COOKIELIST, line.constData());
}

HttpResult CurlSession::perform(const HttpExchange& ex)
{
    QByteArray url = ex.url;
    bool post = ex.post;
    // A negative maxRedirects returns the first reply, redirect or not.
    for (int redirects = 0;; ++redirects) {
        HttpResult result = d->performHop(ex, url, post);
        if (ex.maxRedirects < 0 || !isRedirect(result.status) ||
            headerValue(result.headers, "Location").trimmed().isEmpty())
            return result;
        char* target = nullptr;
        // a redirect without a usable Location is the final reply
        if (curl_easy_getinfo(d->handle.get(), CURLINFO_REDIRECT_URL, &target) != CURLE_OK || !target)
            return result;
        // With maxRedirects 2, hops 0 to 2 run and a third redirect reply throws; with 0 the first
        // redirect throws.
        if (redirects == ex.maxRedirects)
            throw TransportError(TransportError::Stage::Redirects, ex.maxRedirects, {});
        // CURLINFO_REDIRECT_URL is the Location already resolved against the hop's URL.
        url = QByteArray(target);
        // 301, 302 and 303 turn a POST into a GET on the next hop; 307 and 308 keep the method and
        // body.
        if (result.status == 301 || result.status == 302 || result.status == 303)
            post = false;
    }
}

} // namespace zorel
