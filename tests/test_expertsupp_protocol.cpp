#include "Error.h"
#include "ExpertSuppDocument.h"
#include "ExpertSuppSettings.h"
#include "TextCodec.h"

#include <QCryptographicHash>
#include <QtTest>

using namespace zorel;

class TestExpertSuppProtocol : public QObject {
    Q_OBJECT
private slots:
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

    void decodedTextAndChecksum_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty body") << QByteArray() << QString();
        QTest::newRow("ascii") << QByteArray("{\"orderNumber\":\"A1\"}") << QStringLiteral("{\"orderNumber\":\"A1\"}");
        QTest::newRow("byte order mark kept") << QByteArray("\xEF\xBB\xBF{}") << QString(QChar(0xFEFF)) + "{}";
        QTest::newRow("romanian letters") << QByteArray("\xC8\x99" "a\xC4\x83") << QStringLiteral("\u0219a\u0103");
        QTest::newRow("astral") << QByteArray("\xF0\x9F\x98\x80") << QString::fromUcs4(U"\U0001F600");
    }
    void decodedTextAndChecksum()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        const QString decoded = decodeExpertSuppDocument(body);
        QCOMPARE(decoded, text);
        QCOMPARE(decoded.isNull(), false);
        // the checksum of every document that decodes is the MD5 of the body as downloaded
        const QString md5 = expertSuppChecksum(decoded);
        QCOMPARE(md5, QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex()));
        QCOMPARE(md5.size(), 32);
        QCOMPARE(md5, md5.toLower());
    }

    void checksumOfKnownInputs()
    {
        QCOMPARE(expertSuppChecksum(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
        QCOMPARE(expertSuppChecksum(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
        // U+FEFF goes into the digest as EF BB BF
        QCOMPARE(expertSuppChecksum(QString(QChar(0xFEFF))),
                 QString::fromLatin1(QCryptographicHash::hash("\xEF\xBB\xBF", QCryptographicHash::Md5).toHex()));
    }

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
};

QTEST_GUILESS_MAIN(TestExpertSuppProtocol)
#include "test_expertsupp_protocol.moc"
