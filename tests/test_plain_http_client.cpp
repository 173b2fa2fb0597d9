/*
 * Tests PlainHttpClient against HttpStandin, a local server that records each request it receives
 * and answers through a handler supplied by each test. The tests cover blocking get into a
 * QIODevice, post with optional completion and error handlers, redirects and cookies, content
 * decoding, TLS versions and certificate rejection, and basic-auth challenges. Before every test,
 * init writes settings that point network/ca_bundle at the standin's CA file. postWithHandlers
 * gathers what the two handlers saw into an Outcome, so assertions run after post returns.
 */
#include "Error.h"
#include "HttpStandin.h"
#include "PlainHttpClient.h"
#include "TestEnv.h"
#include "TextCodec.h"

#include <QBuffer>
#include <QtTest>
#include <algorithm>
#include <openssl/ssl.h>

using namespace zorel;
using namespace zorel::test;

namespace {

// Lowercasing and sorting makes the comparison ignore the case and order in which the client sent
// its headers.
QList<QByteArray> lowerNames(const RecordedRequest& r)
{
    QList<QByteArray> names;
    for (const QByteArray& n : r.headerNames())
        names.append(n.toLower());
    std::sort(names.begin(), names.end());
    return names;
}

// The outcome of a post with handlers, as the events saw it.
struct Outcome {
    bool completed = false;
    bool failed = false;
    PlainHttpReply reply;
    QString error;
};

// The handlers capture o by reference, which holds only because post runs them before returning.
// extra runs inside the completion handler, so anything it throws is expected to reach the error
// handler, which failuresGoToTheErrorHandler relies on.
Outcome postWithHandlers(PlainHttpClient& client, const QString& url, const QByteArray& body,
                         const std::function<void(const PlainHttpReply&)>& extra = {})
{
    Outcome o;
    client.post(
        url, body, {{"Accept-Encoding", "UTF-8"}},
        [&](const PlainHttpReply& r) {
            o.completed = true;
            o.reply = r;
            if (extra)
                extra(r);
        },
        [&](const QString& message) {
            o.failed = true;
            o.error = message;
        });
    return o;
}

} // namespace

class TestPlainHttpClient : public QObject {
    Q_OBJECT

    TestEnv* env_ = nullptr;

public:
    // env_ is not owned; main keeps the TestEnv alive for the whole run.
    explicit TestPlainHttpClient(TestEnv* env) : env_(env) {}

private slots:
    void init() { env_->writeSettings({{"network/ca_bundle", HttpStandin::caFile()}}); }

    void defaults()
    {
        PlainHttpClient client;
        // All three timeouts default to 60000 ms.
        QCOMPARE(client.connectTimeout(), 60000);
        QCOMPARE(client.sendTimeout(), 60000);
        QCOMPARE(client.responseTimeout(), 60000);
        QVERIFY(PlainHttpClient::userAgent().endsWith("/1.0"));
        // Only the "/1.0" suffix is fixed; the full string must differ from this literal.
        QVERIFY(PlainHttpClient::userAgent() != QStringLiteral("Zorel-RESTClient/1.0"));
    }

    void getWritesTheBodyOfAnyStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
    }
    void getWritesTheBodyOfAnyStatus()
    {
        QFETCH(int, status);
        // The length of 26 is passed explicitly so the embedded zero byte is kept; a binary body
        // shows that get writes raw bytes.
        const QByteArray sound("RIFF\x00\x01\x02 body of the reply", 26);
        HttpStandin s([&](const RecordedRequest&) { return StandinReply::withStatus(status, "Any", sound); });
        PlainHttpClient client;
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        // Bodies of 404 and 500 replies also reach the sink, and get returns normally instead of
        // raising.
        const PlainHttpReply reply = client.get(s.url("/qelSounds/ok.wav"), sink);
        QCOMPARE(reply.StatusCode, status);
        QCOMPARE(reply.StatusText, QStringLiteral("Any"));
        QCOMPARE(sink.data(), sound);

        const RecordedRequest r = s.lastRequest();
        QCOMPARE(r.requestLine, QByteArray("GET /qelSounds/ok.wav HTTP/1.1"));
        // Only Host and User-Agent are sent: get adds no Accept, Cookie or other header of its
        // own.
        QCOMPARE(lowerNames(r), (QList<QByteArray>{"host", "user-agent"}));
        QCOMPARE(r.header("User-Agent"), PlainHttpClient::userAgent().toUtf8());
    }

    void getFollowsRedirectsAndKeepsCookies()
    {
        HttpStandin s([](const RecordedRequest& r) {
            if (r.target == "/old")
                return StandinReply::redirect(301, "/new").header("Set-Cookie", "k=v; Path=/");
            return StandinReply::text("moved here");
        });
        PlainHttpClient client;
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        // The request to /old gets a 301 that sets a cookie; the client follows it to /new.
        client.get(s.url("/old"), sink);
        QCOMPARE(sink.data(), QByteArray("moved here")); // only the final body
        // lastRequest is the request to /new, so the cookie must have been sent on the follow-up.
        QCOMPARE(s.lastRequest().header("Cookie"), QByteArray("k=v"));
    }

    void getRaisesOnATransportFailure()
    {
        QString url;
        {
            // Leaving this scope destroys the standin and frees its port, so the URL points at
            // nothing listening and the connect fails.
            HttpStandin gone;
            url = gone.url("/");
        }
        PlainHttpClient client;
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        try {
            client.get(url, sink);
            QFAIL("no error");
        } catch (const Error& e) {
            // Only the prefix and the code in parentheses are fixed; the rest of the message
            // depends on the system.
            QVERIFY2(e.message().startsWith("Error sending data: (7) "), qPrintable(e.message()));
        }
    }

    void postSendsTheCallersHeadersAndBytesVerbatim()
    {
        HttpStandin s([](const RecordedRequest&) { return StandinReply::text("<ok/>", "text/xml"); });
        PlainHttpClient client;
        client.setHeader("Content-Type", "application/x-www-form-urlencoded");
        // The body has a leading '&', a '+', a space and a non-ASCII letter; comparing the bytes
        // shows the client neither encodes nor trims them.
        const QByteArray body = QStringLiteral("&username=u ă&password=p+q&retailerId=-666").toUtf8();
        const Outcome o = postWithHandlers(client, s.url("/edi"), body);
        QVERIFY(o.completed);
        QVERIFY(!o.failed);
        QCOMPARE(o.reply.bodyText(), QStringLiteral("<ok/>"));

        const RecordedRequest r = s.lastRequest();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.body, body);
        // The client adds only Content-Length, Host and User-Agent to the caller's two headers.
        QCOMPARE(lowerNames(r), (QList<QByteArray>{"accept-encoding", "content-length", "content-type", "host",
                                                   "user-agent"}));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(r.header("Accept-Encoding"), QByteArray("UTF-8"));
    }

    void postWithoutContentTypeSendsNone()
    {
        HttpStandin s;
        PlainHttpClient client;
        // post without handlers still sends its body and returns the reply; no Content-Type is
        // added by default.
        client.post(s.url("/"), "x=1");
        QVERIFY(!s.lastRequest().hasHeader("Content-Type"));
        QCOMPARE(s.lastRequest().body, QByteArray("x=1"));
    }

    void redirectedPostBecomesAPlainGet()
    {
        HttpStandin s([](const RecordedRequest& r) {
            return r.target == "/a" ? StandinReply::redirect(302, "/b") : StandinReply::text("b");
        });
        PlainHttpClient client;
        client.setHeader("Content-Type", "application/x-www-form-urlencoded");
        const PlainHttpReply reply = client.post(s.url("/a"), "x=1");
        QCOMPARE(reply.StatusCode, 200);
        const RecordedRequest r = s.lastRequest();
        // After a 302, the follow-up is a GET without body headers, so even the Content-Type set
        // by setHeader is dropped.
        QCOMPARE(r.method, QByteArray("GET"));
        QVERIFY(!r.hasHeader("Content-Type"));
        QVERIFY(!r.hasHeader("Content-Length"));
    }

    void completionRunsBeforePostReturns_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
    }
    void completionRunsBeforePostReturns()
    {
        QFETCH(int, status);
        // With handlers, every status counts as completion; a 404 or 500 alone never calls the
        // error handler.
        HttpStandin s([&](const RecordedRequest&) { return StandinReply::withStatus(status, "Status", "text"); });
        PlainHttpClient client;
        const Outcome o = postWithHandlers(client, s.url("/"), "a=1");
        QVERIFY(o.completed);
        QVERIFY(!o.failed);
        QCOMPARE(o.reply.StatusCode, status);
        QCOMPARE(o.reply.StatusText, QStringLiteral("Status"));
        QCOMPARE(o.reply.Body, QByteArray("text"));
    }

    void failuresGoToTheErrorHandler_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("error");
        QTest::newRow("completion raises") << "raise" << "err = Apel EDI Tecnet, StatusText=Not Found";
        QTest::newRow("reply text is not UTF-8") << "badtext" << kNoMappingMessage;
        QTest::newRow("connection refused") << "refused" << "Error sending data: (7) ";
        QTest::newRow("certificate rejected") << "untrusted" << "Server Certificate Invalid or not present";
    }
    void failuresGoToTheErrorHandler()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, error);
        auto s = std::make_unique<HttpStandin>(
            [scenario](const RecordedRequest&) {
                if (scenario == "badtext")
                    return StandinReply::text("\xC3\x28");
                return StandinReply::withStatus(404, "Not Found");
            },
            scenario == "untrusted" ? HttpStandin::Mode::TlsUntrusted : HttpStandin::Mode::Plain);
        const QString url = s->url("/");
        // Destroying the server but keeping its URL makes the connect fail, as in
        // getRaisesOnATransportFailure.
        if (scenario == "refused")
            s.reset();
        PlainHttpClient client;
        // extra throws on any status other than 200 and otherwise decodes the body; either
        // exception must be routed to the error handler instead of escaping post.
        const Outcome o = postWithHandlers(client, url, "a=1", [](const PlainHttpReply& r) {
            if (r.StatusCode != 200)
                throw Error("err = Apel EDI Tecnet, StatusText=" + r.StatusText);
            r.bodyText();
        });
        QVERIFY(o.failed);
        // startsWith because the refused-connection message continues with system text.
        QVERIFY2(o.error.startsWith(error), qPrintable(o.error));
    }

    void certificateRejectionRaisesWithoutHandlers()
    {
        HttpStandin s({}, HttpStandin::Mode::TlsUntrusted);
        PlainHttpClient client;
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        try {
            client.get(s.localhostUrl("/sound.wav"), sink);
            QFAIL("no error");
        } catch (const Error& e) {
            // The certificate message may be wrapped by outer errors, so only the innermost one is
            // compared.
            QCOMPARE(e.innermostMessage(), QStringLiteral("Server Certificate Invalid or not present"));
        }
    }

    void aPostInsideTheCompletionHandler()
    {
        HttpStandin s([](const RecordedRequest& r) { return StandinReply::text(r.body); });
        PlainHttpClient client;
        QString ack;
        const Outcome o = postWithHandlers(client, s.url("/"), "fetch", [&](const PlainHttpReply&) {
            // A second post from inside the completion handler must work; connectionCount of 1
            // shows both requests shared one connection.
            ack = postWithHandlers(client, s.url("/"), "acknowledge").reply.bodyText();
        });
        QCOMPARE(o.reply.bodyText(), QStringLiteral("fetch"));
        QCOMPARE(ack, QStringLiteral("acknowledge"));
        QCOMPARE(s.connectionCount(), 1);
    }

    void bodyTextInflatesDeclaredCodings_data()
    {
        QTest::addColumn<int>("encoding");
        QTest::newRow("gzip") << int(StandinReply::Encoding::Gzip);
        QTest::newRow("deflate") << int(StandinReply::Encoding::Deflate);
        QTest::newRow("identity") << int(StandinReply::Encoding::Identity);
    }
    void bodyTextInflatesDeclaredCodings()
    {
        QFETCH(int, encoding);
        // Repeating the text 100 times gives gzip and deflate something to compress.
        const QString text = QStringLiteral("<Mesaj>ăîâșț</Mesaj>").repeated(100);
        HttpStandin s([&](const RecordedRequest&) {
            // The declared charset is iso-8859-2 but the bytes are UTF-8; bodyText must undo the
            // content coding and then decode as UTF-8 regardless.
            StandinReply r = StandinReply::text(text.toUtf8(), "text/xml; charset=iso-8859-2");
            r.encoding = StandinReply::Encoding(encoding);
            return r;
        });
        PlainHttpClient client;
        const PlainHttpReply reply = client.post(s.url("/"), "x");
        QCOMPARE(reply.bodyText(), text); // UTF-8 whatever the declared charset
    }

    void tlsVersions_data()
    {
        QTest::addColumn<bool>("tls12Only");
        QTest::addColumn<QByteArray>("negotiated");
        QTest::newRow("what the system allows") << false << QByteArray("TLSv1.3");
        // setTls12Only narrows the client to TLS 1.2: a server able to use 1.3 settles on 1.2, and
        // one capped at 1.1 is refused in tls12OnlyRefusesAServerWithoutIt.
        QTest::newRow("TLS 1.2 only") << true << QByteArray("TLSv1.2");
    }
    void tlsVersions()
    {
        QFETCH(bool, tls12Only);
        QFETCH(QByteArray, negotiated);
        HttpStandin s([](const RecordedRequest&) { return StandinReply::text("ok"); }, HttpStandin::Mode::Tls);
        PlainHttpClient client;
        client.setTls12Only(tls12Only);
        const PlainHttpReply reply = client.post(s.url("/"), "x");
        QCOMPARE(reply.StatusCode, 200);
        QCOMPARE(s.lastRequest().tlsVersion, negotiated);
    }

    void tls12OnlyRefusesAServerWithoutIt()
    {
        HttpStandin s({}, HttpStandin::Mode::Tls);
        s.setMaxTlsVersion(TLS1_1_VERSION);
        PlainHttpClient client;
        client.setTls12Only(true);
        const Outcome o = postWithHandlers(client, s.url("/"), "x");
        QVERIFY(o.failed);
        QVERIFY2(o.error.startsWith("Error sending data: (35) "), qPrintable(o.error));
        // The handshake fails before any HTTP request is read, so the standin records none.
        QCOMPARE(s.requestCount(), 0);
    }

    void authChallengeIsAnswered_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("status");
        QTest::newRow("answered") << true << 200;
        QTest::newRow("left unanswered") << false << 401;
    }
    void authChallengeIsAnswered()
    {
        QFETCH(bool, answer);
        QFETCH(int, status);
        HttpStandin s([](const RecordedRequest& r) {
            // The standin challenges unless the credentials match exactly; a password with a
            // colon, a space and a non-ASCII letter tests how they are encoded.
            if (r.basicCredentials() != qMakePair(QStringLiteral("edi-user"), QStringLiteral("pa:ss ă")))
                return StandinReply::basicChallenge("TecNet");
            return StandinReply::text("<lista/>");
        });
        PlainHttpClient client;
        QList<bool> asked;
        client.setAuthHandler([&](bool isProxy, QString& user, QString& password) {
            asked.append(isProxy);
            user = QStringLiteral("edi-user");
            password = QStringLiteral("pa:ss ă");
            // Returning false leaves the 401 as the final reply, which still goes to the
            // completion handler rather than the error handler.
            return answer;
        });
        const Outcome o = postWithHandlers(client, s.url("/edi"), "a=1");
        QVERIFY(o.completed);
        QCOMPARE(o.reply.StatusCode, status);
        // The handler runs exactly once, with isProxy false for a server challenge.
        QCOMPARE(asked, QList<bool>{false});
        if (answer) {
            QCOMPARE(o.reply.bodyText(), QStringLiteral("<lista/>"));
            // The body must be sent again on the authenticated retry.
            QCOMPARE(s.lastRequest().body, QByteArray("a=1"));
        }
    }

    void noChallengeNoHandlerCall()
    {
        HttpStandin s([](const RecordedRequest&) { return StandinReply::text("open"); });
        PlainHttpClient client;
        int calls = 0;
        client.setAuthHandler([&](bool, QString&, QString&) {
            ++calls;
            return true;
        });
        client.post(s.url("/"), "x");
        QCOMPARE(calls, 0);
        // Without a challenge, no Authorization header is sent up front.
        QVERIFY(!s.lastRequest().hasHeader("Authorization"));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestEnv env(false);
    TestPlainHttpClient t(&env);
    return QTest::qExec(&t, argc, argv);
}
#include "test_plain_http_client.moc"
