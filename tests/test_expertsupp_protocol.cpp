/*
 * Tests the ExpertSupp protocol layer against an ExpertSuppStandin HTTP server on the loopback
 * address. The areas covered are base URL building, the configuration query, strict UTF-8 decoding
 * with MD5 checksums, the exact form fields and headers of each call, the two-pass reading of the
 * list reply, per-operation HTTP failures, compressed downloads, dropped connections, the
 * confirmation timeout and HTTPS. init starts a new server for every test and cleanup destroys it,
 * so documents and faults queued with addDocument and failCall never carry into the next test.
 * failureOf turns a call that must throw into an Error value that can be compared.
 */
#include "Error.h"
#include "ExpertSuppDocument.h"
#include "ExpertSuppProtocol.h"
#include "ExpertSuppSettings.h"
#include "ExpertSuppStandin.h"
#include "HttpStandin.h"
#include "TestEnv.h"
#include "TextCodec.h"

#include <QCryptographicHash>
#include <QtTest>

using namespace zorel;
using namespace zorel::test;
using Call = ExpertSuppStandin::Call;
using Fault = ExpertSuppStandin::Fault;

namespace {

// The key holds '+', '/' and a space so that the percent-encoding of every request body can be
// checked. In the next line '+' becomes %2B, '/' becomes %2F and the space becomes %20.
const QString kKey = QStringLiteral("k3y+/secret value");
const QByteArray kKeyEncoded = "k3y%2B%2Fsecret%20value";

// Lowercase hex MD5 of raw bytes, computed apart from expertSuppChecksum, so the product's
// checksum is always compared with the bytes as they were served.
QString md5Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

class TestExpertSuppProtocol : public QObject {
    Q_OBJECT

    std::unique_ptr<ExpertSuppStandin> standin;
    QString baseURL;

    // Runs a call that must fail and returns its error.
    template <class F>
    Error failureOf(F&& call)
    {
        // Only Error is caught; any other exception type passes through and fails the test.
        try {
            call();
        } catch (const Error& e) {
            return e;
        }
        // A call that returns normally yields this sentinel, so a later message comparison fails
        // and shows "<no error>" instead of passing.
        return Error(QStringLiteral("<no error>"));
    }

private slots:
    void init()
    {
        // The server is built with kKey, and every call in these tests passes the same key.
        standin = std::make_unique<ExpertSuppStandin>(kKey);
        standin->start();
        baseURL = QStringLiteral("http://") + standin->baseAddress();
    }
    void cleanup() { standin.reset(); }

    // The protocol and address are joined with "://", and the address keeps its path unchanged.
    void baseAddressJoinsProtocolAndAddress()
    {
        QCOMPARE(expertSuppBaseUrl("https", "edi.example.com/api/v2"), QStringLiteral("https://edi.example.com/api/v2"));
    }

    void configurationQueryKeepsItsLines()
    {
        const QStringList lines = expertSuppConfigSql();
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[2], QStringLiteral("--where firma = 'ExpertSupp' -- 12.06.2024"));
        QCOMPARE(lines[3], QStringLiteral("where firma = 'ExpertSupp_standard'"));
    }

    // Each row pairs a body with the text it must decode to. The empty row's null QString compares
    // equal to an empty one.
    void decodedTextAndChecksum_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty body") << QByteArray() << QString();
        QTest::newRow("ascii") << QByteArray("{\"orderNumber\":\"A1\"}") << QStringLiteral("{\"orderNumber\":\"A1\"}");
        // The byte order mark is not stripped; it decodes to U+FEFF as the first character.
        QTest::newRow("byte order mark kept") << QByteArray("\xEF\xBB\xBF{}") << QString(QChar(0xFEFF)) + "{}";
        QTest::newRow("romanian letters") << QByteArray("\xC8\x99" "a\xC4\x83") << QStringLiteral("\u0219a\u0103");
        // A four-byte sequence decodes to one code point above U+FFFF, which QString holds as a
        // surrogate pair.
        QTest::newRow("astral") << QByteArray("\xF0\x9F\x98\x80") << QString::fromUcs4(U"\U0001F600");
    }
    // Decoding and checksumming must round-trip. Hashing the decoded text has to give the MD5 of
    // the original bytes, which holds only if expertSuppChecksum re-encodes the text as UTF-8 byte
    // for byte.
    void decodedTextAndChecksum()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        const QString decoded = decodeExpertSuppDocument(body);
        QCOMPARE(decoded, text);
        // An empty body gives an empty but non-null string.
        QCOMPARE(decoded.isNull(), false);
        // the checksum of every document that decodes is the MD5 of the body as downloaded
        const QString md5 = expertSuppChecksum(decoded);
        QCOMPARE(md5, QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex()));
        QCOMPARE(md5.size(), 32);
        QCOMPARE(md5, md5.toLower());
    }

    // Fixed digests for an empty string and "abc" pin the algorithm and the lowercase hex form.
    void checksumOfKnownInputs()
    {
        QCOMPARE(expertSuppChecksum(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
        QCOMPARE(expertSuppChecksum(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
        // U+FEFF goes into the digest as EF BB BF
        QCOMPARE(expertSuppChecksum(QString(QChar(0xFEFF))),
                 QString::fromLatin1(QCryptographicHash::hash("\xEF\xBB\xBF", QCryptographicHash::Md5).toHex()));
    }

    // Each row is ill-formed UTF-8: stray or truncated sequences, overlong forms, an encoded
    // surrogate, a code point above the maximum and an invalid lead byte. None may be repaired
    // with replacement characters.
    void illFormedBodiesFailToDecode_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("iso-8859-2 letter between ascii") << QByteArray("Ia\xBAi");
        QTest::newRow("stray continuation") << QByteArray("a\x80");
        QTest::newRow("truncated at end") << QByteArray("ab\xC4");
        QTest::newRow("truncated before ascii") << QByteArray("\xE2\x82z");
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF");
        QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF");
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80");
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
        QTest::newRow("invalid lead byte") << QByteArray("\xFF");
    }
    // Every kind of ill-formed input fails with one fixed message, so callers can't tell the cases
    // apart by text.
    void illFormedBodiesFailToDecode()
    {
        QFETCH(QByteArray, body);
        try {
            decodeExpertSuppDocument(body);
            QFAIL("decoding should have failed");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("No mapping for the Unicode character exists in the target multi-byte "
                                                 "code page"));
        }
    }

    void standinTakesAGivenPort()
    {
        // The port is read before the reset because the old server must release it before the new
        // one binds it.
        const int port = standin->port();
        standin.reset();
        standin = std::make_unique<ExpertSuppStandin>(kKey);
        standin->start(port);
        QCOMPARE(standin->port(), port);
        QCOMPARE(standin->baseAddress(), QStringLiteral("127.0.0.1:%1/api/v2").arg(port));
        ExpertSuppProtocol p;
        // baseURL from init still reaches the new server because the port is unchanged.
        QCOMPARE(p.listDocuments(baseURL, kKey), 200);
    }

    // The ids hold a space and '&' so the documentId field must be percent-encoded. The sequence
    // is list, prepare, two downloads, two confirmations, prepare again and one download. That
    // gives six requests, because prepareDownload sends nothing itself.
    void eachCallCarriesExactlyItsFieldsInOrder()
    {
        standin->addDocument("D 1", "ORDERS", "{}");
        standin->addDocument("D&2", "ORDERS", "[]");
        ExpertSuppProtocol p;

        QCOMPARE(p.listDocuments(baseURL, kKey), 200);
        p.prepareDownload(baseURL, kKey);
        // download takes only the id; the address and key come from the preceding prepareDownload.
        QCOMPARE(p.download("D 1"), 200);
        QCOMPARE(p.download("D&2"), 200);
        QCOMPARE(p.confirm(baseURL, kKey, "D 1", md5Of("{}")), 200);
        QCOMPARE(p.confirm(baseURL, kKey, "D&2", md5Of("[]")), 200);
        // a removal after an intake prepares its download afresh
        p.prepareDownload(baseURL, kKey);
        // 404 because both confirmed documents have been removed at the service.
        QCOMPARE(p.download("D 1"), 404);

        const QList<RecordedRequest> r = standin->requests();
        QCOMPARE(r.size(), 6);
        const QList<QPair<QByteArray, QByteArray>> expected = {
            {"/api/v2/ListDocuments", "key=" + kKeyEncoded + "&documentType=ORDERS"},
            {"/api/v2/DownloadDocument", "key=" + kKeyEncoded + "&documentId=D%201"},
            {"/api/v2/DownloadDocument", "key=" + kKeyEncoded + "&documentId=D%262"},
            {"/api/v2/ConfirmDocument",
             "key=" + kKeyEncoded + "&documentId=D%201&md5=" + md5Of("{}").toLatin1()},
            {"/api/v2/ConfirmDocument",
             "key=" + kKeyEncoded + "&documentId=D%262&md5=" + md5Of("[]").toLatin1()},
            {"/api/v2/DownloadDocument", "key=" + kKeyEncoded + "&documentId=D%201"},
        };
        // Every call is a form POST with the key first and the same three Accept headers.
        for (int i = 0; i < r.size(); ++i) {
            QCOMPARE(r[i].method, QByteArray("POST"));
            QCOMPARE(r[i].target, expected[i].first);
            QCOMPARE(r[i].body, expected[i].second);
            QCOMPARE(r[i].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
            QCOMPARE(r[i].header("Accept"), QByteArray("application/json, text/plain; q=0.9, text/html;q=0.8,"));
            QCOMPARE(r[i].header("Accept-Charset"), QByteArray("utf-8, *;q=0.8"));
        }
        QCOMPARE(standin->remainingIds(), QStringList());
    }

    // The reshaped list reply adds an unknown member to the second document and sends count as the
    // string "3". The first pass makes one record with four fields; selectDocuments then replaces
    // the same table, which t refers to, with one record per ORDERS document. The DESADV document
    // isn't listed, because the list asks only for ORDERS.
    void listReplyIsReadInTwoPasses()
    {
        const QString longId = QString(300, u'x');
        standin->addDocument(longId, "ORDERS", "{}");
        standin->addDocument("B", "ORDERS", "{}");
        standin->addDocument("C", "DESADV", "{}");
        standin->failCall(Call::List, Fault::reshaped([](nlohmann::ordered_json& j) {
            j["documents"][1]["note"] = "extra";
            j["count"] = "3";
        }));
        ExpertSuppProtocol p;
        QCOMPARE(p.listDocuments(baseURL, kKey), 200);
        MemTable& t = p.FDMemTableDocList;
        QCOMPARE(t.recordCount(), 1);
        QCOMPARE(t.fieldNames(), QStringList({"error", "errorMessage", "count", "documents"}));
        QCOMPARE(p.listError(), false);
        QCOMPARE(p.listErrorMessage(), QString());
        // The count read from the string "3" still gives 3.
        QCOMPARE(p.listCount(), 3);
        // The documents member is kept as text of at most 255 characters; the 300-character id
        // makes it longer than that.
        QCOMPARE(t.asString("documents").size(), 255);

        p.selectDocuments();
        QCOMPARE(t.fieldNames(), QStringList({"documentId", "documentType"}));
        QCOMPARE(t.recordCount(), 2);
        t.first();
        // The 300-character id comes back cut to its first 255 characters, and the extra "note"
        // member is ignored.
        QCOMPARE(t.asString("documentId"), longId.left(255));
        t.next();
        QCOMPARE(t.asString("documentId"), QStringLiteral("B"));
        QCOMPARE(t.asString("documentType"), QStringLiteral("ORDERS"));

        // the next list reads the whole reply again
        QCOMPARE(p.listDocuments(baseURL, kKey), 200);
        QCOMPARE(t.recordCount(), 1);
        QCOMPARE(p.listCount(), 2);
    }

    // error is read as a boolean. true, "yes" and "Y" count as set, while false, the number 1 and
    // null do not.
    void errorMemberReadAsBoolean_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("error");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("yes") << QByteArray("\"yes\"") << true;
        QTest::newRow("Y") << QByteArray("\"Y\"") << true;
        QTest::newRow("number 1") << QByteArray("1") << false;
        QTest::newRow("null") << QByteArray("null") << false;
    }
    void errorMemberReadAsBoolean()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, error);
        standin->failCall(Call::List, Fault::withBody("{\"error\": " + value + ", \"count\": 0}"));
        ExpertSuppProtocol p;
        QCOMPARE(p.listDocuments(baseURL, kKey), 200);
        QCOMPARE(p.listError(), error);
    }

    // Each operation reacts differently to a 5xx status. The list and the download throw with the
    // status line, while the confirmation returns its status.
    void statusesOfFiveHundredPerOperation()
    {
        standin->addDocument("A", "ORDERS", "{}");
        standin->failCall(Call::List, Fault::withStatus(500, "{\"error\": true}", "application/json"));
        standin->failCall(Call::Download, Fault::withStatus(502));
        standin->failCall(Call::Confirm, Fault::withStatus(503, "down", "text/plain"));
        ExpertSuppProtocol p;

        const Error list = failureOf([&] { p.listDocuments(baseURL, kKey); });
        QCOMPARE(list.innermostMessage(), QStringLiteral("HTTP/1.1 500 Internal Server Error"));
        // The status code stays readable on the response object after the throw.
        QCOMPARE(p.RESTResponse1.StatusCode, 500);
        // the reply was taken into the list table before the call failed
        QCOMPARE(p.FDMemTableDocList.asString("error"), QStringLiteral("T"));

        p.prepareDownload(baseURL, kKey);
        const Error download = failureOf([&] { p.download("A"); });
        QCOMPARE(download.innermostMessage(), QStringLiteral("HTTP/1.1 502 Bad Gateway"));

        // A refused confirmation doesn't throw; the document stays at the service.
        QCOMPARE(p.confirm(baseURL, kKey, "A", md5Of("{}")), 503);
        QCOMPARE(standin->remainingIds(), QStringList{"A"});
    }

    // For the list, a non-JSON body fails the same way whatever the status, so JSON parsing comes
    // before any status check.
    void listBodyThatIsNotJsonFailsWhateverTheStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("404") << 404;
        QTest::newRow("503") << 503;
    }
    void listBodyThatIsNotJsonFailsWhateverTheStatus()
    {
        QFETCH(int, status);
        standin->failCall(Call::List, Fault::withStatus(status, "<html><body>no</body></html>", "text/html"));
        ExpertSuppProtocol p;
        const Error e = failureOf([&] { p.listDocuments(baseURL, kKey); });
        QCOMPARE(e.innermostMessage(), QStringLiteral("Response content is not valid JSON"));
    }

    // Where the failure is raised depends on the content type. With no type or text/plain, the
    // message carries the "REST request failed: " prefix. A declared iso-8859-2 charset or
    // octet-stream gives the bare message from downloadedText; the declared charset is not
    // honoured.
    void downloadedBodyIsStrictUtf8_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("message");
        const QString noMapping = kNoMappingMessage;
        // the web layer meets the bad bytes first when the reply says it is text
        QTest::newRow("no content type") << QByteArray() << "REST request failed: " + noMapping;
        QTest::newRow("text/plain") << QByteArray("text/plain") << "REST request failed: " + noMapping;
        QTest::newRow("declared iso-8859-2") << QByteArray("text/plain; charset=iso-8859-2") << noMapping;
        QTest::newRow("octet-stream") << QByteArray("application/octet-stream") << noMapping;
    }
    void downloadedBodyIsStrictUtf8()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QString, message);
        // "Iaşi" in ISO-8859-2
        standin->addDocument({"L2", "ORDERS", "{\"city\": \"Ia\xBAi\"}", contentType});
        ExpertSuppProtocol p;
        p.prepareDownload(baseURL, kKey);
        // If the download already throws, the QCOMPARE inside the lambda never runs, and the error
        // comes from download instead of downloadedText.
        const Error e = failureOf([&] {
            QCOMPARE(p.download("L2"), 200);
            p.downloadedText();
        });
        QCOMPARE(e.message(), message);
        // Whatever wraps it, the innermost cause is always the same no-mapping message.
        QCOMPARE(e.innermostMessage(), kNoMappingMessage);
    }

    void byteOrderMarkStaysAndCountsInTheChecksum()
    {
        const QByteArray body = "\xEF\xBB\xBF{\"orderNumber\": \"A\"}";
        standin->addDocument({"BOM", "ORDERS", body, "application/json"});
        ExpertSuppProtocol p;
        p.prepareDownload(baseURL, kKey);
        QCOMPARE(p.download("BOM"), 200);
        const QString text = p.downloadedText();
        // The byte order mark survives as U+FEFF and is part of both the checksum and the
        // confirmation.
        QCOMPARE(text.at(0), QChar(0xFEFF));
        const QString md5 = expertSuppChecksum(text);
        QCOMPARE(md5, md5Of(body));
        QCOMPARE(p.confirm(baseURL, kKey, "BOM", md5), 200);
        QCOMPARE(standin->confirmations().at(0).md5, md5Of(body));
        QVERIFY(standin->confirmations().at(0).accepted);
    }

    // A content coding on the download is removed before decoding: the document, its byte
    // order mark and its checksum are those of the inflated body.
    void compressedDownloadIsInflated_data()
    {
        // Column values are ints cast to and from StandinReply::Encoding. Gzip and deflate are
        // each tried with and without a JSON or bytes content type.
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QByteArray>("contentType");
        const int gzip = int(StandinReply::Encoding::Gzip);
        const int deflate = int(StandinReply::Encoding::Deflate);
        QTest::newRow("gzip, bytes") << gzip << QByteArray("application/octet-stream");
        QTest::newRow("gzip, JSON") << gzip << QByteArray("application/json");
        QTest::newRow("deflate, bytes") << deflate << QByteArray("application/octet-stream");
        QTest::newRow("deflate, no content type") << deflate << QByteArray();
    }
    void compressedDownloadIsInflated()
    {
        QFETCH(int, encoding);
        QFETCH(QByteArray, contentType);
        const QByteArray body = "\xEF\xBB\xBF{\"orderNumber\": \"Z-1\", \"city\": \"Ia\xC8\x99i\"}";
        standin->addDocument({"Z", "ORDERS", body, contentType});
        standin->failCall(Call::Download, Fault::compressed(StandinReply::Encoding(encoding)));
        ExpertSuppProtocol p;
        p.prepareDownload(baseURL, kKey);
        QCOMPARE(p.download("Z"), 200);
        // The raw response bytes are the compressed form, so equal text below proves the body was
        // inflated before decoding.
        QVERIFY(p.RESTResponse2.RawBytes != body); // compressed on the wire
        const QString text = p.downloadedText();
        // Expected text: U+FEFF followed by the UTF-8 decoding of the rest of the inflated body.
        QCOMPARE(text, QChar(0xFEFF) + QString::fromUtf8(body.mid(3)));
        const QString md5 = expertSuppChecksum(text);
        QCOMPARE(md5, md5Of(body));
        QCOMPARE(p.confirm(baseURL, kKey, "Z", md5), 200);
        QVERIFY(standin->confirmations().at(0).accepted);
    }

    // Both rows check that a dropped connection fails the call without a retry. In the reused row,
    // the same protocol object has first completed one confirmation.
    void droppedConnectionFailsTheCallWithoutRetry_data()
    {
        QTest::addColumn<bool>("reused");
        QTest::newRow("fresh connection") << false;
        QTest::newRow("reused connection") << true;
    }
    void droppedConnectionFailsTheCallWithoutRetry()
    {
        QFETCH(bool, reused);
        standin->addDocument("A", "ORDERS", "{}");
        standin->addDocument("B", "ORDERS", "[]");
        ExpertSuppProtocol p;
        if (reused)
            QCOMPARE(p.confirm(baseURL, kKey, "A", md5Of("{}")), 200);
        standin->failCall(Call::Confirm, Fault::dropped());
        const Error e = failureOf([&] { p.confirm(baseURL, kKey, "B", md5Of("[]")); });
        // Exactly one Confirm request per call was sent, so the dropped one was not repeated.
        QCOMPARE(standin->requests(Call::Confirm).size(), reused ? 2 : 1);
        QVERIFY2(e.message().startsWith("REST request failed: Error receiving data: "), qPrintable(e.message()));
        // The error text must never contain the key.
        QVERIFY(!e.message().contains(kKey));
        QCOMPARE(standin->remainingIds().contains("B"), true);
    }

    void confirmGivesUpAfterTenSeconds()
    {
        standin->addDocument("A", "ORDERS", "{}");
        // A 12000 ms delay exceeds the confirmation's own limit.
        standin->failCall(Call::Confirm, Fault::delayed(12000));
        ExpertSuppProtocol p;
        const Error e = failureOf([&] { p.confirm(baseURL, kKey, "A", md5Of("{}")); });
        // the confirmation's own limit: the list's and the download's 30 seconds would have waited
        QVERIFY2(e.message().startsWith("REST request failed: Error receiving data: "), qPrintable(e.message()));
    }

    void httpsAddressReachesTheOperationPath()
    {
        // The TLS server answers every request with "{}" as JSON. The CA bundle setting points the
        // client at the server's CA file.
        HttpStandin tls([](const RecordedRequest&) { return StandinReply::text("{}", "application/json"); },
                        HttpStandin::Mode::Tls);
        env->writeSettings({{"network/ca_bundle", HttpStandin::caFile()}});
        const QString address = QStringLiteral("localhost:%1/api/v2").arg(tls.port());
        ExpertSuppProtocol p;
        // listDocuments returns 200 for the bare "{}" reply.
        QCOMPARE(p.listDocuments(expertSuppBaseUrl("https", address), kKey), 200);
        // The "/api/v2" part of an https address still prefixes the operation path.
        QCOMPARE(tls.lastRequest().target, QByteArray("/api/v2/ListDocuments"));
        // A non-empty TLS version shows that the request really arrived over TLS.
        QVERIFY(!tls.lastRequest().tlsVersion.isEmpty());
    }

public:
    // Set by main before qExec; only the HTTPS test uses it, to write settings.
    TestEnv* env = nullptr;
};

int main(int argc, char** argv)
{
    // QCoreApplication is enough because this test shows no widgets.
    QCoreApplication app(argc, argv);
    TestEnv env(false);
    TestExpertSuppProtocol t;
    t.env = &env;
    return QTest::qExec(&t, argc, argv);
}
#include "test_expertsupp_protocol.moc"
