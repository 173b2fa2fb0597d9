#include "Error.h"
#include "ForwardingProxy.h"
#include "HttpStandin.h"
#include "PlainHttpClient.h"
#include "RestClient.h"
#include "RestRequest.h"
#include "RestResponse.h"
#include "TestEnv.h"

#include <QBuffer>
#include <QtTest>
#include <optional>

using namespace zorel;
using namespace zorel::test;

namespace {

// Selects the path callThrough takes: a REST POST, a plain GET written into a buffer, or a plain
// POST.
enum class Client { Rest, PlainGet, PlainPost };

// One call as the program makes it: the reply's body, or "error: " and the error's text.
QByteArray callThrough(Client client, const QString& url)
{
    try {
        switch (client) {
        case Client::Rest: {
            RestClient c;
            RestResponse response;
            RestRequest request{&c, &response};
            c.setBaseURL(url);
            request.setMethod(RestMethod::Post);
            // This parameter is what settingProxyCarriesEveryCall expects at the end of every POST
            // body that reaches the origin.
            request.addParameter(QStringLiteral("camp"), QStringLiteral("valoare"));
            request.Execute();
            return response.RawBytes;
        }
        case Client::PlainGet: {
            PlainHttpClient c;
            QBuffer sink;
            sink.open(QIODevice::WriteOnly);
            c.get(url, sink);
            return sink.data();
        }
        case Client::PlainPost: {
            PlainHttpClient c;
            return c.post(url, "&camp=valoare").Body;
        }
        }
    } catch (const Error& e) {
        // The "error: " prefix keeps a failure distinct from a reply body, so
        // unreachableProxyFailsTheCall can match the expected message with startsWith.
        return "error: " + e.message().toUtf8();
    }
    // Reached only when the switch handles no case, that is, for a Client value outside the three
    // listed; the result is then empty bytes.
    return {};
}

// An environment variable set for the length of one test.
class ScopedEnv {
public:
    // Records whether the variable was set, and its old value, before overwriting it, so the
    // destructor can put back exactly what was there.
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // A variable that was not set is removed again rather than left holding the empty value
        // that qgetenv returned for it.
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    // Copying is forbidden because each copy would restore the variable on destruction, and the
    // later restore would undo the earlier one.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept. In these tests it points into a QFETCHed QByteArray, which lives
    // until the end of the test function.
    const char* name_;
    bool had_;
    QByteArray old_;
};

StandinReply originReply(const RecordedRequest&)
{
    return StandinReply::text("from the origin");
}

} // namespace

// Lets QTest::addColumn<Client> and QFETCH carry the enum as test data.
Q_DECLARE_METATYPE(Client)

// Only the network/proxy setting decides whether a web call goes through a proxy.
class TestHttpProxy : public QObject {
    Q_OBJECT

    TestEnv* env_ = nullptr;

private slots:
    void initTestCase() { env_ = new TestEnv(false); }
    void cleanupTestCase() { delete env_; }

    // A proxy named by the environment (here a stand-in that answers anything) sees nothing.
    void environmentProxyIsNeverUsed_data()
    {
        QTest::addColumn<Client>("client");
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<bool>("tls");
        QTest::newRow("REST, http_proxy") << Client::Rest << QByteArray("http_proxy") << false;
        QTest::newRow("REST, ALL_PROXY") << Client::Rest << QByteArray("ALL_PROXY") << false;
        QTest::newRow("REST over TLS, https_proxy") << Client::Rest << QByteArray("https_proxy") << true;
        QTest::newRow("plain GET, http_proxy") << Client::PlainGet << QByteArray("http_proxy") << false;
        QTest::newRow("plain GET over TLS, HTTPS_PROXY") << Client::PlainGet << QByteArray("HTTPS_PROXY") << true;
        QTest::newRow("plain POST, all_proxy") << Client::PlainPost << QByteArray("all_proxy") << false;
    }
    void environmentProxyIsNeverUsed()
    {
        QFETCH(Client, client);
        QFETCH(QByteArray, variable);
        QFETCH(bool, tls);
        HttpStandin decoy;
        HttpStandin origin(originReply, tls ? HttpStandin::Mode::Tls : HttpStandin::Mode::Plain);
        env_->writeSettings({{"network/ca_bundle", HttpStandin::caFile()}});
        // The variable holds the decoy's base address (an empty path), so any call that honoured
        // it would be counted by the decoy.
        ScopedEnv proxy(variable.constData(), decoy.url(QString()).toUtf8());

        QCOMPARE(callThrough(client, origin.url("/api/x")), QByteArray("from the origin"));
        QCOMPARE(origin.requestCount(), 1);
        QCOMPARE(decoy.requestCount(), 0);
    }

    // The proxy of the setting receives every call, in proxy form, whatever the environment
    // says, and the reply comes back through it.
    void settingProxyCarriesEveryCall_data()
    {
        QTest::addColumn<Client>("client");
        QTest::addColumn<QByteArray>("variable"); // an environment variable set for the call, if any
        QTest::addColumn<bool>("namesDecoy");     // its value: the decoy's address, or the origin's host
        QTest::newRow("REST") << Client::Rest << QByteArray() << false;
        QTest::newRow("plain GET") << Client::PlainGet << QByteArray() << false;
        QTest::newRow("plain POST") << Client::PlainPost << QByteArray() << false;
        QTest::newRow("REST, NO_PROXY names the origin") << Client::Rest << QByteArray("NO_PROXY") << false;
        QTest::newRow("plain POST, no_proxy names the origin") << Client::PlainPost << QByteArray("no_proxy") << false;
        QTest::newRow("REST, http_proxy names another proxy") << Client::Rest << QByteArray("http_proxy") << true;
    }
    void settingProxyCarriesEveryCall()
    {
        QFETCH(Client, client);
        QFETCH(QByteArray, variable);
        QFETCH(bool, namesDecoy);
        HttpStandin decoy;
        HttpStandin origin(originReply);
        ForwardingProxy proxy;
        env_->writeSettings({{"network/proxy", proxy.url()}});
        std::optional<ScopedEnv> environment;
        // Rows without a variable leave the optional empty, and nothing is set. With namesDecoy
        // false the value is the origin's host, which is what the NO_PROXY rows need.
        if (!variable.isEmpty())
            environment.emplace(variable.constData(), namesDecoy ? decoy.url(QString()).toUtf8() : "127.0.0.1");

        const QString url = origin.url("/api/x");
        QCOMPARE(callThrough(client, url), QByteArray("from the origin"));
        QCOMPARE(proxy.requestCount(), 1);
        // Proxy form means the proxy saw the whole absolute URL as the request target, while the
        // origin received only the path, checked below.
        QCOMPARE(proxy.requests().at(0).target, url.toUtf8());
        QCOMPARE(origin.requestCount(), 1);
        const RecordedRequest& arrived = origin.lastRequest();
        QCOMPARE(arrived.target, QByteArray("/api/x"));
        QCOMPARE(arrived.method, client == Client::PlainGet ? QByteArray("GET") : QByteArray("POST"));
        // Only the POST paths send a body. endsWith is used because the plain POST body starts
        // with "&".
        if (client != Client::PlainGet)
            QVERIFY2(arrived.body.endsWith("camp=valoare"), arrived.body.constData());
        QCOMPARE(decoy.requestCount(), 0);
    }

    // A proxy that cannot be reached fails the call; it never goes out directly instead.
    void unreachableProxyFailsTheCall_data()
    {
        QTest::addColumn<Client>("client");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("REST") << Client::Rest << QByteArray("error: REST request failed: Error sending data: (7) ");
        QTest::newRow("plain POST") << Client::PlainPost << QByteArray("error: Error sending data: (7) ");
    }
    void unreachableProxyFailsTheCall()
    {
        QFETCH(Client, client);
        QFETCH(QByteArray, message);
        HttpStandin origin(originReply);
        // port 9 (discard) refuses connections on the loopback
        env_->writeSettings({{"network/proxy", QStringLiteral("http://127.0.0.1:9")}});

        const QByteArray outcome = callThrough(client, origin.url("/api/x"));
        // A prefix match, because the transport's own text follows the expected message.
        QVERIFY2(outcome.startsWith(message), outcome.constData());
        // No request at the origin shows that the call did not fall back to going out directly.
        QCOMPARE(origin.requestCount(), 0);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestHttpProxy t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_http_proxy.moc"
