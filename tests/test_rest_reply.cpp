/*
 * Tests RestRequest.Execute against an HttpStandin local server whose handler builds each reply.
 * It checks how the status, charset, byte order marks, compression, listeners, transport failures
 * and TLS settings shape the RestResponse and any Error raised. Call wires a client, response and
 * request together to POST one parameter to the standin's URL, and execute hands back the Error
 * instead of letting it escape. gzip makes zlib data for the corrupt-reply and bounded-inflate
 * cases. Settings come from the TestEnv given to the test object: they are rewritten before every
 * test, and some tests add a CA bundle before building their Call.
 */
#include "Error.h"
#include "HttpStandin.h"
#include "Inflate.h"
#include "RestClient.h"
#include "RestRequest.h"
#include "RestResponse.h"
#include "TestEnv.h"
#include "TextCodec.h"

#include <QtTest>
#include <optional>
#include <zlib.h>

using namespace zorel;
using namespace zorel::test;

namespace {

// Members are declared in this order so client and response are built before request takes their
// addresses.
struct Call {
    RestClient client;
    RestResponse response;
    RestRequest request{&client, &response};

    explicit Call(const QString& url)
    {
        client.setBaseURL(url);
        request.setMethod(RestMethod::Post);
        request.addParameter("username", "u");
    }
};

// Executes and returns the error raised, if any.
std::optional<Error> execute(RestRequest& request)
{
    try {
        request.Execute();
    } catch (const Error& e) {
        return e;
    }
    return std::nullopt;
}

// 16 + MAX_WBITS makes zlib write a gzip wrapper rather than a zlib one. The buffer is
// deflateBound plus 32 spare bytes so that one Z_FINISH call ends the stream, and it is then cut
// to total_out.
QByteArray gzip(const QByteArray& data)
{
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))) + 32, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

} // namespace

// Keeps the TestEnv from main. init rewrites the settings before every test function, so a CA
// bundle added by transportFailures is gone again when tlsWithTheConfiguredCaBundle first expects
// verification to fail.
class TestRestReply : public QObject {
    Q_OBJECT

    TestEnv* env_ = nullptr;

public:
    explicit TestRestReply(TestEnv* env) : env_(env) {}

private slots:
    void init() { env_->writeSettings(); }

    // Statuses 200, 201, 204 and 404 return with no error. 500 and 503 raise "HTTP/1.1 <code>
    // <reason>" only when RaiseExceptionOn500 is set. The innermost message equals the outer one,
    // so this error is not wrapped.
    void statusDecidesTheOutcome_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<bool>("raiseOn500");
        QTest::addColumn<QString>("error");
        QTest::newRow("200") << 200 << QByteArray("OK") << true << QString();
        QTest::newRow("201 returns") << 201 << QByteArray("Created") << true << QString();
        QTest::newRow("204 returns") << 204 << QByteArray("No Content") << true << QString();
        QTest::newRow("404 returns") << 404 << QByteArray("Not Found") << true << QString();
        QTest::newRow("503 kept on request") << 503 << QByteArray("Service Unavailable") << false << QString();
        QTest::newRow("503 raises") << 503 << QByteArray("Service Unavailable") << true
                                    << "HTTP/1.1 503 Service Unavailable";
        QTest::newRow("500 raises") << 500 << QByteArray("Internal Server Error") << true
                                    << "HTTP/1.1 500 Internal Server Error";
    }
    void statusDecidesTheOutcome()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reason);
        QFETCH(bool, raiseOn500);
        QFETCH(QString, error);
        // 204 sends no body, and the others send e.g. "reply 503", so the test can check that the
        // body is kept even when Execute raises.
        const QByteArray body = status == 204 ? QByteArray() : QByteArray("reply ") + QByteArray::number(status);
        HttpStandin s([&](const RecordedRequest&) {
            return StandinReply::withStatus(status, reason, body).header("Content-Type", "text/plain");
        });
        Call c(s.url("/"));
        c.client.RaiseExceptionOn500 = raiseOn500;
        const std::optional<Error> e = execute(c.request);
        QCOMPARE(e ? e->message() : QString(), error);
        if (e)
            QCOMPARE(e->innermostMessage(), error);
        // the reply is kept in every case
        QCOMPARE(c.response.StatusCode, status);
        QCOMPARE(c.response.StatusText, QString::fromLatin1(reason));
        QCOMPARE(c.response.RawBytes, body);
        QCOMPARE(c.response.Content(), QString::fromLatin1(body));
    }

    // Rows give the Content-Type sent, the raw body and the expected text. With no charset the
    // body is read as UTF-8. A charset, quoted or not, in either case, picks the codec, and an
    // unknown one falls back to UTF-8. Only one leading mark is removed, so a second stays as
    // U+FEFF. An octet-stream body, or invalid bytes of an undetermined type, give empty text
    // without failing.
    void replyIsDecoded_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("content");
        const QByteArray romanian = QStringLiteral("ăîâșț").toUtf8();
        QTest::newRow("no Content-Type is UTF-8") << QByteArray() << romanian << QStringLiteral("ăîâșț");
        QTest::newRow("json without charset") << QByteArray("application/json") << romanian << QStringLiteral("ăîâșț");
        QTest::newRow("iso-8859-2") << QByteArray("text/xml; charset=iso-8859-2") << QByteArray("\xE3\xEE\xE2\xBA\xFE")
                                    << QStringLiteral("ăîâşţ");
        QTest::newRow("quoted charset") << QByteArray("text/plain; charset=\"ISO-8859-2\"") << QByteArray("\xE3")
                                        << QStringLiteral("ă");
        QTest::newRow("unknown charset falls back") << QByteArray("text/plain; charset=x-nothing") << romanian
                                                    << QStringLiteral("ăîâșț");
        QTest::newRow("UTF-8 mark dropped") << QByteArray("application/xml") << QByteArray("\xEF\xBB\xBF<a/>")
                                            << QStringLiteral("<a/>");
        QTest::newRow("UTF-8 mark twice: the first dropped")
            << QByteArray("application/xml") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF<a/>")
            << QChar(0xFEFF) + QStringLiteral("<a/>");
        QTest::newRow("UTF-16LE mark dropped") << QByteArray("text/plain; charset=utf-16le")
                                               << QByteArray("\xFF\xFEh\0i\0", 6) << QStringLiteral("hi");
        QTest::newRow("binary has no text") << QByteArray("application/octet-stream") << QByteArray("PK\x03\x04")
                                            << QString();
        QTest::newRow("undetermined and invalid") << QByteArray("application/x-qel") << QByteArray("\xC3\x28")
                                                  << QString();
    }
    // ContentUtf8 is checked both before and after Content, so neither result may depend on which
    // is called first. ContentType keeps only the part before the first ';'; an empty header
    // splits into one empty part.
    void replyIsDecoded()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, content);
        HttpStandin s([&](const RecordedRequest&) { return StandinReply::text(body, contentType); });
        Call c(s.url("/"));
        c.request.Execute();
        // the UTF-8 form, before and after the text has been made from it
        QCOMPARE(c.response.ContentUtf8(), content.toUtf8());
        QCOMPARE(c.response.Content(), content);
        QCOMPARE(c.response.ContentUtf8(), content.toUtf8());
        QCOMPARE(c.response.RawBytes, body);
        QCOMPARE(c.response.ContentType, QString::fromLatin1(contentType.split(';').first()));
    }

    // Text that cannot be decoded makes Execute fail with kNoMappingMessage wrapped under "REST
    // request failed: ", while RawBytes still holds what arrived.
    void undecodableTextFailsTheCall_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("invalid UTF-8, no Content-Type") << QByteArray() << QByteArray("ok \xC3\x28");
        QTest::newRow("truncated UTF-8 sequence") << QByteArray("application/json") << QByteArray("\"\xE2\x82");
        // long ASCII runs are looked at many bytes at a time: a bad byte first, last and past them
        QTest::newRow("invalid UTF-8 first of a long text") << QByteArray() << "\xff" + QByteArray(200, 'a');
        // 127 ASCII bytes put the lone lead byte at offset 127, the last byte of the second run of
        // 64.
        QTest::newRow("invalid UTF-8 ending the second 64 bytes")
            << QByteArray() << QByteArray(127, 'a') + "\xC3" + QByteArray(100, 'b');
        // Three whole runs of 64 end at offset 191, so the bad sequence starts at 192.
        QTest::newRow("invalid UTF-8 after whole runs of 64") << QByteArray() << QByteArray(192, 'a') + "\xE2\x28";
        // A byte that the named single-byte charset cannot map fails the call the same way invalid
        // UTF-8 does.
        QTest::newRow("byte missing in windows-1250") << QByteArray("text/plain; charset=windows-1250")
                                                      << QByteArray("a\x81");
    }
    void undecodableTextFailsTheCall()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        HttpStandin s([&](const RecordedRequest&) { return StandinReply::text(body, contentType); });
        Call c(s.url("/"));
        const std::optional<Error> e = execute(c.request);
        QVERIFY(e);
        QCOMPARE(e->message(), "REST request failed: " + kNoMappingMessage);
        QCOMPARE(e->innermostMessage(), kNoMappingMessage);
        QCOMPARE(c.response.RawBytes, body);
    }

    // Unlike the cases in undecodableTextFailsTheCall, this 404 body with invalid UTF-8 does not
    // make Execute throw, and Content still starts with the valid text.
    void errorReplyIsReadLeniently()
    {
        HttpStandin s([](const RecordedRequest&) {
            return StandinReply::withStatus(404, "Not Found", "lipsa \xC3\x28").header("Content-Type", "text/plain");
        });
        Call c(s.url("/"));
        c.request.Execute();
        QCOMPARE(c.response.StatusCode, 404);
        QVERIFY(c.response.Content().startsWith(QStringLiteral("lipsa ")));
    }

    void compressedRepliesAreInflated_data()
    {
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QString>("coding");
        QTest::newRow("gzip") << int(StandinReply::Encoding::Gzip) << "gzip";
        QTest::newRow("deflate") << int(StandinReply::Encoding::Deflate) << "deflate";
    }
    // The text is repeated 500 times so the compressed RawBytes come to less than a tenth of the
    // UTF-8 size, which shows RawBytes holds the bytes as received while Content is inflated. No
    // Accept-Encoding was sent, yet the reply is still inflated from its Content-Encoding.
    void compressedRepliesAreInflated()
    {
        QFETCH(int, encoding);
        QFETCH(QString, coding);
        const QString text = QStringLiteral("{\"comanda\":\"ăîâșț\"}").repeated(500);
        HttpStandin s([&](const RecordedRequest&) {
            StandinReply r = StandinReply::text(text.toUtf8(), "application/json");
            r.encoding = StandinReply::Encoding(encoding);
            return r;
        });
        Call c(s.url("/"));
        c.request.Execute();
        QCOMPARE(c.response.Content(), text);
        QCOMPARE(c.response.ContentEncoding, coding);
        QVERIFY(c.response.RawBytes.size() < text.toUtf8().size() / 10); // as received, still compressed
        QVERIFY(!s.lastRequest().hasHeader("Accept-Encoding"));
    }

    // Only the first 12 bytes of a gzip stream are sent, so the stream ends early, and the failure
    // is wrapped under "REST request failed: Error decompressing the reply: ".
    void corruptCompressedTextFailsTheCall()
    {
        HttpStandin s([](const RecordedRequest&) {
            const QByteArray cut = gzip("some text that is cut short").left(12);
            return StandinReply::text(cut, "text/plain").header("Content-Encoding", "gzip");
        });
        Call c(s.url("/"));
        const std::optional<Error> e = execute(c.request);
        QVERIFY(e);
        QVERIFY2(e->message().startsWith("REST request failed: Error decompressing the reply: "),
                 qPrintable(e->message()));
    }

    // 4 MiB of zeros shrink to a small gzip body. The third argument of inflateBody is the largest
    // output allowed: exactly the inflated size passes, and one byte less raises "inflates to more
    // than".
    void inflatingIsBounded()
    {
        const QByteArray zeros(4 * 1024 * 1024, '\0');
        const QByteArray bomb = gzip(zeros);
        QCOMPARE(inflateBody(bomb, "gzip", zeros.size()), zeros);
        try {
            inflateBody(bomb, "gzip", zeros.size() - 1);
            QFAIL("no error");
        } catch (const Error& e) {
            QVERIFY2(e.message().contains("inflates to more than"), qPrintable(e.message()));
        }
        // only the exact codings are inflated
        QCOMPARE(inflateBody(bomb, "x-gzip"), bomb);
    }

    // The response is filled with stale values first. After Execute, ContentType is empty because
    // the reply sends none, and the old header is gone, so the response is cleared rather than
    // merged. Headers are stored as name=value with the value kept whole, as in Set-Cookie=a=b.
    void responseIsResetBeforeEachCall()
    {
        HttpStandin s([](const RecordedRequest&) {
            return StandinReply::text("plain", {}).header("X-Qel", "1").header("Set-Cookie", "a=b");
        });
        Call c(s.url("/"));
        c.response.ContentType = QStringLiteral("application/json");
        c.response.setContent(QStringLiteral("stale"));
        c.response.Headers = QStringList{"Old=1"};
        c.request.Execute();
        QCOMPARE(c.response.ContentType, QString());
        QCOMPARE(c.response.Content(), QStringLiteral("plain"));
        QVERIFY(c.response.Headers.contains("X-Qel=1"));
        QVERIFY(c.response.Headers.contains("Set-Cookie=a=b"));
        QVERIFY(!c.response.Headers.contains("Old=1"));
    }

    // The listener sees the status and the decoded body, and its thrown error is the one Execute
    // reports. That holds even for 503 with raising on, so the listener runs before the status
    // check.
    void listenerRunsInsideExecute_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("raiseOn500");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("503 raising: the listener's error wins") << 503 << true;
        QTest::newRow("503 not raising") << 503 << false;
    }
    void listenerRunsInsideExecute()
    {
        QFETCH(int, status);
        QFETCH(bool, raiseOn500);
        HttpStandin s([status](const RecordedRequest&) {
            return StandinReply::withStatus(status, "Whatever", "not json").header("Content-Type", "text/plain");
        });
        Call c(s.url("/"));
        c.client.RaiseExceptionOn500 = raiseOn500;
        int seenStatus = 0;
        QString seenContent;
        c.response.addExecuteListener([&] {
            seenStatus = c.response.StatusCode;
            seenContent = c.response.Content();
            throw Error(QStringLiteral("Response content is not valid JSON"));
        });
        const std::optional<Error> e = execute(c.request);
        QVERIFY(e);
        QCOMPARE(e->message(), QStringLiteral("Response content is not valid JSON"));
        QCOMPARE(seenStatus, status);
        QCOMPARE(seenContent, QStringLiteral("not json"));
    }

    // Each scenario causes one transport failure. The expected message starts with a phase and a
    // number in parentheses, sits under "REST request failed: " with an inner error kept, and
    // StatusCode stays 0.
    void transportFailures_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("family");
        QTest::newRow("connection refused") << "refused" << "Error sending data: (7) ";
        QTest::newRow("no reply within the read limit") << "slow" << "Error receiving data: (28) ";
        QTest::newRow("connection dropped before the reply") << "drop" << "Error receiving data: (52) ";
        QTest::newRow("body broke off") << "cut" << "Error reading data: (18) ";
        QTest::newRow("certificate not verified") << "untrusted" << "Error sending data: (60) ";
    }
    void transportFailures()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, family);
        env_->writeSettings({{"network/ca_bundle", HttpStandin::caFile()}});
        const auto mode = scenario == "untrusted" ? HttpStandin::Mode::TlsUntrusted : HttpStandin::Mode::Plain;
        // Held in a unique_ptr so the refused scenario can destroy the server after its URL has
        // gone into the Call.
        auto s = std::make_unique<HttpStandin>(
            [scenario](const RecordedRequest&) {
                StandinReply r = StandinReply::text("0123456789");
                // 30000 ms is far past the 1000 read limit set below; cut stops after 4 of the 10
                // body bytes.
                if (scenario == "slow")
                    r.delayMs = 30000;
                r.dropConnection = scenario == "drop";
                if (scenario == "cut")
                    r.stopAfterBodyBytes = 4;
                return r;
            },
            mode);
        Call c(s->url("/"));
        c.request.setReadTimeout(1000);
        if (scenario == "refused")
            s.reset(); // nothing listens on that port any more
        const std::optional<Error> e = execute(c.request);
        QVERIFY(e);
        QVERIFY2(e->message().startsWith("REST request failed: " + family), qPrintable(e->message()));
        QVERIFY2(e->innermostMessage().startsWith(family), qPrintable(e->innermostMessage()));
        QVERIFY(e->inner());
        QCOMPARE(c.response.StatusCode, 0);
    }

    // Zero for both timeouts means no limit, so a 2500 ms delay, longer than the 1000 used in
    // transportFailures, still completes.
    void noReadLimitWaitsForASlowServer()
    {
        HttpStandin s([](const RecordedRequest&) {
            StandinReply r = StandinReply::text("late");
            r.delayMs = 2500;
            return r;
        });
        Call c(s.url("/"));
        c.request.setConnectTimeout(0);
        c.request.setReadTimeout(0);
        c.request.Execute();
        QCOMPARE(c.response.Content(), QStringLiteral("late"));
    }

    // Runs by IP address and by host name. Without the CA bundle the handshake fails verification.
    // The second Call is built only after writeSettings adds the standin's CA file, and it
    // succeeds over HTTP/1.1.
    void tlsWithTheConfiguredCaBundle_data()
    {
        QTest::addColumn<bool>("byName");
        QTest::newRow("127.0.0.1") << false;
        QTest::newRow("localhost") << true;
    }
    void tlsWithTheConfiguredCaBundle()
    {
        QFETCH(bool, byName);
        HttpStandin s([](const RecordedRequest&) { return StandinReply::text("secure"); }, HttpStandin::Mode::Tls);
        const QString url = byName ? s.localhostUrl("/") : s.url("/");
        {
            Call c(url);
            const std::optional<Error> e = execute(c.request);
            QVERIFY(e); // the test CA is not in the system store
            QVERIFY2(e->innermostMessage().startsWith("Error sending data: (60) "), qPrintable(e->innermostMessage()));
        }
        env_->writeSettings({{"network/ca_bundle", HttpStandin::caFile()}});
        Call c(url);
        c.request.Execute();
        QCOMPARE(c.response.Content(), QStringLiteral("secure"));
        QCOMPARE(s.lastRequest().version, QByteArray("HTTP/1.1"));
    }
};

// main is written out so the test object can be given the TestEnv, which is created after the
// QCoreApplication and lives until qExec returns.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestEnv env(false);
    TestRestReply t(&env);
    return QTest::qExec(&t, argc, argv);
}
#include "test_rest_reply.moc"
