#include "HttpStandin.h"
#include "RestClient.h"
#include "RestRequest.h"
#include "RestResponse.h"
#include "TestEnv.h"
#include "Error.h"

#include <QtTest>
#include <algorithm>

using namespace zorel;
using namespace zorel::test;

namespace {

const QByteArray kAccept = "application/json, text/plain; q=0.9, text/html;q=0.8,";
const QByteArray kAcceptCharset = "utf-8, *;q=0.8";

// One window's request objects, wired as the intake windows wire them.
struct Call {
    RestClient client;
    RestResponse response;
    RestRequest request{&client, &response};

    explicit Call(const QString& url)
    {
        client.setBaseURL(url);
        request.setMethod(RestMethod::Post);
    }
};

QString failureOf(RestRequest& request)
{
    try {
        request.Execute();
    } catch (const Error& e) {
        return e.message();
    }
    return {};
}

} // namespace

class TestRestRequest : public QObject {
    Q_OBJECT
private slots:
    void fieldValuesAreEncodedByteByByte_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("reserved characters") << "a b&c=d+e" << QByteArray("f=a%20b%26c%3Dd%2Be");
        QTest::newRow("Romanian letter") << "ă" << QByteArray("f=%C4%83");
        QTest::newRow("tilde") << "~" << QByteArray("f=%7E");
        QTest::newRow("empty value") << "" << QByteArray("f=");
        QTest::newRow("unreserved stay") << "AZaz09-._" << QByteArray("f=AZaz09-._");
        QTest::newRow("percent, slash, line break") << "%/\r\n" << QByteArray("f=%25%2F%0D%0A");
    }
    void fieldValuesAreEncodedByteByByte()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, body);
        HttpStandin s;
        Call c(s.url("/svc"));
        c.request.clearParams();
        c.request.addParameter("f", value);
        c.request.Execute();
        QCOMPARE(s.lastRequest().body, body);
        QCOMPARE(s.lastRequest().header("Content-Length"), QByteArray::number(body.size()));
    }

    void fieldsKeepTheirPlaceWhenAValueChanges()
    {
        HttpStandin s;
        Call c(s.url("/svc"));
        c.request.clearParams();
        c.request.addParameter("A", "1");
        c.request.addParameter("B", "2");
        c.request.addParameter("C", "3");
        c.request.Execute();
        QCOMPARE(s.lastRequest().body, QByteArray("A=1&B=2&C=3"));

        c.request.setParamValue("b", "x y");
        c.request.Execute();
        QCOMPARE(s.lastRequest().body, QByteArray("A=1&B=x%20y&C=3"));

        // adding a name that is present (any case) moves it to the end
        c.request.addParameter("a", "4");
        c.request.Execute();
        QCOMPARE(s.lastRequest().body, QByteArray("B=x%20y&C=3&a=4"));

        c.request.clearParams();
        c.request.Execute();
        QCOMPARE(s.lastRequest().body, QByteArray());
        QCOMPARE(s.lastRequest().header("Content-Length"), QByteArray("0"));
    }

    void changingAFieldThatIsNotThereFails()
    {
        RestClient client;
        RestResponse response;
        RestRequest request(&client, &response);
        request.addParameter("idMessage", "1");
        try {
            request.setParamValue("username", "x");
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("Parameter 'username' not found"));
        }
        QCOMPARE(request.Params().size(), 1);
    }

    void exactlyTheHeaderSet()
    {
        HttpStandin s;
        Call c(s.url("/svc/list"));
        c.request.addParameter("username", "u");
        c.request.Execute();
        const RecordedRequest r = s.lastRequest();
        QCOMPARE(r.requestLine, QByteArray("POST /svc/list HTTP/1.1"));
        QList<QByteArray> names;
        for (const QByteArray& n : r.headerNames())
            names.append(n.toLower());
        std::sort(names.begin(), names.end());
        const QList<QByteArray> expected = {"accept", "accept-charset", "content-length",
                                            "content-type", "host", "user-agent"};
        QCOMPARE(names, expected);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(r.header("Accept"), kAccept);
        QCOMPARE(r.header("Accept-Charset"), kAcceptCharset);
        QCOMPARE(r.header("User-Agent"), RestClient::userAgent().toUtf8());
        QVERIFY(r.header("User-Agent").endsWith("/1.0"));
        QCOMPARE(r.body, QByteArray("username=u"));
    }

    void largeBodyIsSentWithoutExpect()
    {
        HttpStandin s;
        Call c(s.url("/svc"));
        const QString big(2 * 1024 * 1024, u'x');
        c.request.addParameter("doc", big);
        c.request.Execute();
        const RecordedRequest r = s.lastRequest();
        QVERIFY(!r.hasHeader("Expect"));
        QCOMPARE(r.body.size(), big.size() + 4);
    }

    void acceptValuesFollowTheInheritanceRule_data()
    {
        QTest::addColumn<QString>("clientAccept");
        QTest::addColumn<bool>("requestAssigned");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("client empty, request default") << "" << false << kAccept;
        QTest::newRow("client value, request not assigned") << "text/xml" << false << QByteArray("text/xml");
        QTest::newRow("client value, request assigned") << "text/xml" << true << QByteArray("application/json");
    }
    void acceptValuesFollowTheInheritanceRule()
    {
        QFETCH(QString, clientAccept);
        QFETCH(bool, requestAssigned);
        QFETCH(QByteArray, sent);
        HttpStandin s;
        Call c(s.url("/"));
        c.client.Accept = clientAccept;
        c.client.AcceptCharset = clientAccept;
        if (requestAssigned) {
            c.request.setAccept("application/json");
            c.request.setAcceptCharset("application/json");
        }
        c.request.Execute();
        QCOMPARE(s.lastRequest().header("Accept"), sent);
        QCOMPARE(s.lastRequest().header("Accept-Charset"), sent == kAccept ? kAcceptCharset : sent);
        // the values used stay in the client
        QCOMPARE(c.client.Accept.toUtf8(), sent);
    }

    void timeLimitsUsedAreWrittenIntoTheClient()
    {
        RestClient client;
        RestResponse response;
        RestRequest first(&client, &response);
        RestRequest second(&client, &response);
        HttpStandin s;
        client.setBaseURL(s.url("/"));
        first.setConnectTimeout(0);
        first.setReadTimeout(0);
        first.Execute();
        QCOMPARE(client.ConnectTimeout, 0);
        QCOMPARE(client.ReadTimeout, 0);
        second.Execute();
        QCOMPARE(second.ConnectTimeout(), 30000); // its own value, not assigned
        QCOMPARE(client.ConnectTimeout, 0);
        QCOMPARE(client.ReadTimeout, 0);
        second.setReadTimeout(10000);
        second.Execute();
        QCOMPARE(client.ReadTimeout, 10000);
        QCOMPARE(client.ConnectTimeout, 0);
    }

    void baseUrlIsNormalised_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");
        QTest::newRow("scheme added, slash removed") << "  edi.example.ro/api/  " << "http://edi.example.ro/api";
        QTest::newRow("https kept") << "https://edi.example.ro/" << "https://edi.example.ro";
        QTest::newRow("only one slash removed") << "http://h/a//" << "http://h/a/";
        QTest::newRow("host and port") << "localhost:8080/x" << "http://localhost:8080/x";
        QTest::newRow("unchanged") << "http://h:1/p" << "http://h:1/p";
    }
    void baseUrlIsNormalised()
    {
        QFETCH(QString, given);
        QFETCH(QString, stored);
        RestClient client;
        client.setBaseURL(given);
        QCOMPARE(client.BaseURL(), stored);
    }

    void urlCharactersAreEscapedOnTheWire()
    {
        HttpStandin s;
        Call c(s.url("/a b/ă%41/x%zz"));
        c.client.setBaseURL(QString(c.client.BaseURL()).replace("http://", "HTTP://"));
        c.request.Execute();
        QCOMPARE(s.lastRequest().target, QByteArray("/a%20b/%C4%83%41/x%25zz"));
    }

    void redirectsFollowTheMethodRules_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("keepsPost");
        QTest::newRow("301") << 301 << false;
        QTest::newRow("302") << 302 << false;
        QTest::newRow("303") << 303 << false;
        QTest::newRow("300") << 300 << true;
        QTest::newRow("307") << 307 << true;
        QTest::newRow("308") << 308 << true;
    }
    void redirectsFollowTheMethodRules()
    {
        QFETCH(int, status);
        QFETCH(bool, keepsPost);
        HttpStandin s([status](const RecordedRequest& r) {
            if (r.target == "/start")
                return StandinReply::redirect(status, "/next");
            return StandinReply::text("done");
        });
        Call c(s.url("/start"));
        c.request.addParameter("k", "v");
        c.request.Execute();
        QCOMPARE(c.response.StatusCode, 200);
        QCOMPARE(c.response.Content(), QStringLiteral("done"));
        const QList<RecordedRequest> seen = s.requests();
        QCOMPARE(seen.size(), 2);
        const RecordedRequest& second = seen[1];
        QCOMPARE(second.target, QByteArray("/next"));
        if (keepsPost) {
            QCOMPARE(second.method, QByteArray("POST"));
            QCOMPARE(second.body, QByteArray("k=v"));
            QCOMPARE(second.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        } else {
            QCOMPARE(second.method, QByteArray("GET"));
            QCOMPARE(second.body, QByteArray());
            QVERIFY(!second.hasHeader("Content-Length"));
            QVERIFY(!second.hasHeader("Content-Type"));
        }
        QCOMPARE(second.header("Accept"), kAccept);
    }

    void redirectWithoutLocationIsTheFinalReply_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::newRow("no Location") << QByteArray();
        QTest::newRow("blank Location") << QByteArray("   ");
    }
    void redirectWithoutLocationIsTheFinalReply()
    {
        QFETCH(QByteArray, location);
        HttpStandin s([location](const RecordedRequest&) {
            StandinReply r = StandinReply::withStatus(302, "Found", "moved nowhere");
            if (!location.isEmpty())
                r.header("Location", location);
            return r;
        });
        Call c(s.url("/"));
        c.request.Execute();
        QCOMPARE(c.response.StatusCode, 302);
        QCOMPARE(c.response.Content(), QStringLiteral("moved nowhere"));
        QCOMPARE(s.requestCount(), 1);
    }

    void theSixthRedirectFails()
    {
        HttpStandin s([](const RecordedRequest& r) {
            const int hop = r.target.mid(1).toInt();
            return StandinReply::redirect(302, "/" + QByteArray::number(hop + 1));
        });
        Call c(s.url("/0"));
        try {
            c.request.Execute();
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("REST request failed: Maximum number of redirections (5) exceeded"));
            QCOMPARE(e.innermostMessage(), QStringLiteral("Maximum number of redirections (5) exceeded"));
        }
        QCOMPARE(s.requestCount(), 6);

        // five in a row are fine
        s.setHandler([](const RecordedRequest& r) {
            const int hop = r.target.mid(1).toInt();
            return hop < 5 ? StandinReply::redirect(307, "/" + QByteArray::number(hop + 1)) : StandinReply::text("ok");
        });
        c.request.Execute();
        QCOMPARE(c.response.Content(), QStringLiteral("ok"));
    }

    void cookiesStayWithTheClientThatGotThem()
    {
        HttpStandin s([](const RecordedRequest& r) {
            if (r.target == "/login")
                return StandinReply::text("in").header("Set-Cookie", "sid=abc123; Path=/");
            return StandinReply::text("page");
        });
        Call c(s.url("/login"));
        c.request.Execute();
        QVERIFY(!s.lastRequest().hasHeader("Cookie"));
        c.client.setBaseURL(s.url("/data"));
        c.request.Execute();
        QCOMPARE(s.lastRequest().header("Cookie"), QByteArray("sid=abc123"));

        Call other(s.url("/data"));
        other.request.Execute();
        QVERIFY(!s.lastRequest().hasHeader("Cookie"));
    }

    void oneConnectionPerClient()
    {
        HttpStandin s([](const RecordedRequest&) { return StandinReply::text("ok"); });
        Call c(s.url("/"));
        for (int i = 0; i < 3; ++i)
            c.request.Execute();
        QCOMPARE(s.connectionCount(), 1);
        Call other(s.url("/"));
        other.request.Execute();
        QCOMPARE(s.connectionCount(), 2);
        QCOMPARE(s.lastRequest().connection, 2);
    }

    void serverClosingTheConnectionIsNotAnError()
    {
        HttpStandin s([](const RecordedRequest&) {
            StandinReply r = StandinReply::text("ok");
            r.closeAfter = true;
            return r;
        });
        Call c(s.url("/"));
        c.request.Execute();
        c.request.Execute();
        QCOMPARE(c.response.Content(), QStringLiteral("ok"));
        QCOMPARE(s.connectionCount(), 2);
        QCOMPARE(failureOf(c.request), QString());
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestEnv env(false);
    TestRestRequest t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_rest_request.moc"
