/*
 * Tests the TecNet protocol helpers with no network: deriving the configuration, the form fields
 * of the list, fetch and acknowledge requests, the legacy body, loading XML replies and their
 * exact error texts, reading order identifiers and fetch payloads, lenient base64, strict UTF-8
 * order decoding and the success outcome text. The helpers in the anonymous namespace load a
 * TecNetXmlDocument from text and return what one reader gives, or catch an Error and return its
 * message. Each slot with a _data twin runs once per row, taking that row's values through QFETCH.
 */
#include "Error.h"
#include "TecNetConfig.h"
#include "TecNetListReply.h"
#include "TecNetOrderProcedure.h"
#include "TecNetPayload.h"
#include "TecNetRequests.h"
#include "TecNetXmlDocument.h"
#include "TextCodec.h"

#include <QtTest>

using namespace zorel;
using namespace zorel::tecnet;

namespace {

// Runs f and returns the message of the Error it throws, or an empty string when f returns
// normally. Exceptions of other types are not caught here and so fail the running test.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.message();
    }
    return {};
}

// Loads the text and reads the ORDERS identifiers. A load or read failure throws out of here, so
// callers that expect a failure wrap the call in errorOf.
QStringList idsOf(const QString& xml)
{
    TecNetXmlDocument doc;
    doc.loadFromText(xml);
    return readOrderMessageIds(doc);
}

// Loads the text and returns the fetch payload that readFetchPayload finds. Failures throw, as in
// idsOf.
QString payloadOf(const QString& xml)
{
    TecNetXmlDocument doc;
    doc.loadFromText(xml);
    return readFetchPayload(doc);
}

// An order document with non-ASCII letters and a dash, so that UTF-8 and base64 round trips go
// through multi-byte sequences.
const QString kOrder = QStringLiteral("<Order><OrderNumber>PO-1</OrderNumber><Buyer>CLI001</Buyer><Note>"
                                      "Livrare rapidă, vă rog — mulțumim! Ambalaj standard pentru palet EUR.</Note>"
                                      "</Order>");

} // namespace

class TestTecNetProtocol : public QObject {
    Q_OBJECT
private slots:
    void derivedValuesJoinTheColumnsAsStored()
    {
        // derive joins the protocol, "://" and the address with no trimming, so the address's
        // leading space stays in both URLs. User and password are stored with '&' and '='
        // unescaped.
        const TecNetConfig c = TecNetConfig::derive("https", " edi.example:8443", "user 1", "p&ss=");
        QCOMPARE(c.urlDownload, QStringLiteral("https:// edi.example:8443/xml_servlet_download/data"));
        QCOMPARE(c.urlUpload, QStringLiteral("https:// edi.example:8443/xml_servlet_upload/data"));
        QCOMPARE(c.userName, QStringLiteral("user 1"));
        QCOMPARE(c.userPass, QStringLiteral("p&ss="));
    }

    void requestFieldsInTheirOrder()
    {
        const TecNetConfig c = TecNetConfig::derive("http", "h", "u", "p");
        // FormFields are compared with ==, so field order counts as well as content. The list
        // request carries no idMessage.
        const FormFields list{{"username", "u"}, {"password", "p"}, {"http_message_type", "HttpMsgListOfMessagesToDownload"},
                              {"retailerId", "-666"}, {"nonEdiTecnet", "true"}};
        // The fetch request puts idMessage right after http_message_type and messageType last. The
        // identifier is kept with its spaces.
        const FormFields fetch{{"username", "u"},          {"password", "p"},         {"http_message_type", "GeneralHttpMsg"},
                               {"idMessage", " id 7 "},    {"retailerId", "-666"},    {"nonEdiTecnet", "true"},
                               {"messageType", "ORDERS"}};
        // The acknowledge request has no retailerId, unlike list and fetch.
        const FormFields ack{{"username", "u"},       {"password", "p"},       {"http_message_type", "HttpMsgMessageDownloadedOk"},
                             {"idMessage", " id 7 "}, {"nonEdiTecnet", "true"}, {"messageType", "ORDERS"}};
        QVERIFY(listRequestFields(c) == list);
        QVERIFY(fetchRequestFields(c, " id 7 ") == fetch);
        QVERIFY(acknowledgeRequestFields(c, " id 7 ") == ack);
    }

    void legacyBodyIsHandBuiltAndUnencoded()
    {
        const TecNetConfig c = TecNetConfig::derive("http", "h", "demo", "p&x=ă");
        // legacyBody puts '&' before every field, the first one included, and escapes nothing: the
        // '&' and '=' of the password and the space in "M 1" appear raw. The result is the UTF-8
        // bytes of that text.
        QCOMPARE(legacyBody(fetchRequestFields(c, "M 1")),
                 QStringLiteral("&username=demo&password=p&x=ă&http_message_type=GeneralHttpMsg&idMessage=M 1"
                                "&retailerId=-666&nonEdiTecnet=true&messageType=ORDERS")
                     .toUtf8());
        // The UTF-8 byte order mark is never put in front of the body.
        QVERIFY(!legacyBody(listRequestFields(c)).startsWith("\xEF\xBB\xBF"));
    }

    // Each expected error reads "reason at line N: " and then the start of the line holding the
    // fault, cut to at most 40 characters. Lines are counted by line breaks, and a CRLF counts
    // once. For example, "<r>" plus 60 'x' shows "<r>" plus 37 'x', which is 40 characters.
    void malformedRepliesNameReasonLineAndLineStart_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("error");
        // With no document element there is no line text to show, so the message ends at the line
        // number.
        QTest::newRow("empty") << "" << "No document element found at line 1";
        QTest::newRow("plain text") << "Not Found" << "Text is not allowed outside the document element at line 1: Not Found";
        QTest::newRow("unclosed tag on line 3")
            << "<List>\n  <Message id=\"1\" messageType=\"ORDERS\"/>\n  <Message id=\"2\"\n</List>"
            << "Error parsing start element tag at line 4: </List>";
        QTest::newRow("mismatched end tag")
            << "<a>\r\n<b>x</c>\r\n</a>" << "Start-end tags mismatch at line 2: <b>x</c>";
        QTest::newRow("two document elements") << "<a/>\n<b/>" << "Only one top level element is allowed at line 2: <b/>";
        QTest::newRow("text after the document element") << "<a/>\ntrailing" << "Text is not allowed outside the document element at line 2: trailing";
        // the reply is parsed in place: lines and line starts still come from the text as sent
        QTest::newRow("after a value with an escape and a line break")
            << "<a x=\"p&amp;\r\nq\">\r\n<b>x</c>\r\n</a>" << "Start-end tags mismatch at line 3: <b>x</c>";
        // The byte order mark is dropped before lines are counted and excerpts are cut, so the
        // excerpt starts at "<b/>".
        QTest::newRow("byte order mark not shown")
            << QChar(0xFEFF) + QStringLiteral("<a/>\n<b/>") << "Only one top level element is allowed at line 2: <b/>";
        QTest::newRow("long line shows its start")
            << "<r>" + QString(60, u'x') + "</q>" << "Start-end tags mismatch at line 1: <r>" + QString(37, u'x');
        // not well-formed, though pugixml alone takes it
        QTest::newRow("repeated attribute")
            << "<L>\n<m id=\"1\" messageType=\"ORDERS\" id=\"2\"/>\n</L>"
            << "Duplicate attribute 'id' at line 2: <m id=\"1\" messageType=\"ORDERS\" id=\"2\"/>";
        // Twenty attributes a0 to a19 on one line. The repeated a3 comes only after all of them,
        // so the check has to find it past a long run of names. The 40-character excerpt ends in
        // the middle of "a6".
        QString many = "<L>\n<m";
        for (int i = 0; i < 20; ++i)
            many += QStringLiteral(" a%1=\"\"").arg(i);
        QTest::newRow("repeated among many attributes")
            << many + " a3=\"\"/>\n</L>" << "Duplicate attribute 'a3' at line 2: <m a0=\"\" a1=\"\" a2=\"\" a3=\"\" a4=\"\" a5=\"\" a";
        QTest::newRow("bare & in text")
            << "<a>\n<b>x & y</b>\n</a>" << "The character '&' must begin an entity or character reference at line 2: <b>x & y</b>";
        QTest::newRow("bare & in an attribute")
            << "<a>\n<b c=\"x&y\"/>\n</a>"
            << "The character '&' must begin an entity or character reference at line 2: <b c=\"x&y\"/>";
        QTest::newRow("undeclared entity in text")
            << "<a>\n<b>&amp;&foo;</b>\n</a>" << "Reference to undeclared entity 'foo' at line 2: <b>&amp;&foo;</b>";
        // The line reported is the one where the bad reference lies, not the line where the tag
        // opens.
        QTest::newRow("undeclared entity, the tag's third line")
            << "<a\n x=\"&amp;\"\n y=\"&lt;&nbsp;\"/>" << "Reference to undeclared entity 'nbsp' at line 3:  y=\"&lt;&nbsp;\"/>";
        QTest::newRow("undeclared entity, the text's third line")
            << "<a>one\r\ntwo &amp;\r\nthree &x; four</a>" << "Reference to undeclared entity 'x' at line 3: three &x; four</a>";
        QTest::newRow("< in an attribute value")
            << "<a>\n<b c=\"1<2\"/>\n</a>" << "The character '<' cannot be used in an attribute value at line 2: <b c=\"1<2\"/>";
        // the checks read tags by their quotes, many bytes at a time: a fault across such a
        // run, after quotes and ">" inside values, or after markup skipped whole
        QTest::newRow("< late in a long value")
            << "<a>\n<b c=\"0123456789abcdefghijklmnopqrstuv<w\"/>\n</a>"
            << "The character '<' cannot be used in an attribute value at line 2: <b c=\"0123456789abcdefghijklmnopqrstuv<w";
        QTest::newRow("< in the second value, other quote and > in the first")
            << "<a>\n<b c=\"'>'\" d='x\"<'/>\n</a>"
            << "The character '<' cannot be used in an attribute value at line 2: <b c=\"'>'\" d='x\"<'/>";
        // The fault sits in the final bytes of the input, with nothing after the tag.
        QTest::newRow("< in a value in the last bytes") << "<a b=\"<\"/>"
                                                       << "The character '<' cannot be used in an attribute value at line 1: <a b=\"<\"/>";
        // The repeated name is reported on its own line, 3, even though its "=" and value come on
        // the following lines.
        QTest::newRow("repeated attribute around line breaks and =")
            << "<L>\n<m id = \"1\"\tmessageType=\n\"ORDERS\" id\r\n=\n'2'/>\n</L>"
            << "Duplicate attribute 'id' at line 3: \"ORDERS\" id";
        QTest::newRow("repeated long attribute, the last of three")
            << "<a>\n<b attribute-with-a-long-name=\"1\" other=\"2\" attribute-with-a-long-name=\"3\"/>\n</a>"
            << "Duplicate attribute 'attribute-with-a-long-name' at line 2: <b attribute-with-a-long-name=\"1\" other=";
        QTest::newRow("repeated attribute after comment, CDATA and instruction with markup")
            << "<?pi <x a='1' a='1'>?><a><!-- \"x' <b c='<'> --><![CDATA[ <d e=\"1\" e=\"2\"> ]]>\n<f g=\"1\" g=\"2\"/></a>"
            << "Duplicate attribute 'g' at line 2: <f g=\"1\" g=\"2\"/></a>";
        QTest::newRow("repeated attribute after ]]> in text")
            << "<a>x ]]> y\n<b c=\"1\" c=\"2\"/></a>" << "Duplicate attribute 'c' at line 2: <b c=\"1\" c=\"2\"/></a>";
        QTest::newRow("bare & after a value with a reference")
            << "<a>\n<b c=\"&amp;&#x3C;\" d=\"1 & 2\"/>\n</a>"
            << "The character '&' must begin an entity or character reference at line 2: <b c=\"&amp;&#x3C;\" d=\"1 & 2\"/>";
        // tags with enough text after them are taken whole, from the bits of their quotes
        const QString rest = "\n<pad text=\"" + QString(64, u'.') + "\"/>\n</L>";
        QTest::newRow("whole tag: repeated attribute")
            << "<L>\n<m id=\"1\" messageType=\"ORDERS\" id=\"2\"/>" + rest
            << "Duplicate attribute 'id' at line 2: <m id=\"1\" messageType=\"ORDERS\" id=\"2\"/>";
        QTest::newRow("whole tag: repeated, names sharing a start")
            << "<L>\n<m idx=\"1\" i=\"2\" id=\"3\" d=\"4\" id=\"5\"/>" + rest
            << "Duplicate attribute 'id' at line 2: <m idx=\"1\" i=\"2\" id=\"3\" d=\"4\" id=\"5\"/>";
        QTest::newRow("whole tag: repeated first attribute, white space around =")
            << "<L>\n<m x = \"1\"\ty=\n\"2\" x\r\n=\n\"3\"/>" + rest << "Duplicate attribute 'x' at line 3: \"2\" x";
        QTest::newRow("whole tag: repeated after >, = and spaces in values")
            << "<L>\n<m a=\">\" b=\"p = q r\" a=\"y\"/>" + rest
            << "Duplicate attribute 'a' at line 2: <m a=\">\" b=\"p = q r\" a=\"y\"/>";
        QTest::newRow("whole tag: < in a value")
            << "<L>\n<m id=\"1\" messageType=\"OR<DERS\"/>" + rest
            << "The character '<' cannot be used in an attribute value at line 2: <m id=\"1\" messageType=\"OR<DERS\"/>";
        QTest::newRow("whole tag: bare & in a value")
            << "<L>\n<m id=\"1 & 2\" messageType=\"ORDERS\"/>" + rest
            << "The character '&' must begin an entity or character reference at line 2: <m id=\"1 & 2\" messageType=\"ORDERS\"/>";
        QTest::newRow("whole tag: repeated in single quotes")
            << "<L>\n<m id='1' messageType='ORDERS' id='2'/>" + rest
            << "Duplicate attribute 'id' at line 2: <m id='1' messageType='ORDERS' id='2'/>";
        // The tag runs past 64 bytes, and the repeated attribute lies within them. The excerpt is
        // still cut at 40 characters.
        QTest::newRow("tag ending past 64 bytes: repeated within them")
            << "<L>\n<m a=\"1\" b=\"2\" a=\"3\" c=\"" + QString(70, u'z') + "\"/>" + rest
            << "Duplicate attribute 'a' at line 2: <m a=\"1\" b=\"2\" a=\"3\" c=\"zzzzzzzzzzzzzzzz";
        // Character references must name a nonzero code point no higher than 0x10FFFF and must
        // have digits. Each row shows the reference it rejects.
        QTest::newRow("character reference to NUL")
            << "<a>&#0;</a>" << "Invalid character reference \"&#0;\" at line 1: <a>&#0;</a>";
        QTest::newRow("character reference beyond Unicode")
            << "<a b=\"&#x110000;\"/>" << "Invalid character reference \"&#x110000;\" at line 1: <a b=\"&#x110000;\"/>";
        QTest::newRow("character reference without digits")
            << "<a>&#x;</a>" << "Invalid character reference \"&#x;\" at line 1: <a>&#x;</a>";
    }
    // The document first holds "<ok/>". The checks after the failed load then show that a failure
    // leaves the document inactive and without an element, rather than keeping the previous
    // content.
    void malformedRepliesNameReasonLineAndLineStart()
    {
        QFETCH(QString, xml);
        QFETCH(QString, error);
        TecNetXmlDocument doc;
        doc.loadFromText("<ok/>");
        QCOMPARE(errorOf([&] { doc.loadFromText(xml); }), error);
        QVERIFY(!doc.isActive());
        QVERIFY(!doc.documentElement());
    }

    // Only children of the document element whose messageType is exactly "ORDERS" are listed, in
    // document order. Case and a trailing space matter, and an entry with no messageType is
    // skipped. The element's name plays no part, and nested entries are not read.
    void listReplies_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("no child") << "<Messages/>" << QStringList{};
        QTest::newRow("only other types")
            << "<M><m id=\"1\" messageType=\"orders\"/><m id=\"2\" messageType=\"INVOIC\"/><m id=\"3\"/>"
               "<m id=\"4\" messageType=\"ORDERS \"/></M>"
            << QStringList{};
        QTest::newRow("document order, duplicates kept")
            << "<M><a id=\"B\" messageType=\"ORDERS\"/><b id=\"A\" messageType=\"ORDERS\"/>"
               "<c id=\"B\" messageType=\"ORDERS\"/></M>"
            << QStringList{"B", "A", "B"};
        QTest::newRow("indented, with text, comments and nested entries")
            << "<?xml version=\"1.0\"?>\n<M>\n  <!-- waiting -->\n  text\n  <![CDATA[x]]>\n"
               "  <m id=\"1\" messageType=\"ORDERS\">\n    <m id=\"nested\" messageType=\"ORDERS\"/>\n  </m>\n"
               "  <m messageType=\"DESADV\" id=\"2\"/>\n</M>\n"
            << QStringList{"1"};
        // Identifiers come back as sent: leading and trailing spaces, an empty value, and "&amp;"
        // resolved to "&".
        QTest::newRow("identifier kept as sent")
            << "<M><m id=\"  Id Mic 1 \" messageType=\"ORDERS\"/><m id=\"\" messageType=\"ORDERS\"/>"
               "<m id=\"a&amp;b\" messageType=\"ORDERS\"/></M>"
            << QStringList{"  Id Mic 1 ", "", "a&b"};
        // References are resolved before comparing, in the identifier and also in messageType,
        // whose resolved value must equal ORDERS.
        QTest::newRow("references resolved")
            << "<M><m id=\"a&#x26;b&#38;&lt;&gt;&quot;&apos;&#x0103;&#537;\" messageType=\"ORD&#69;RS\"/></M>"
            << QStringList{QString::fromUtf8("a&b&<>\"'\u0103\u0219")};
        // Markup inside the instruction, comment, CDATA and attribute values is not taken as
        // entries. A '>' or the other quote inside a value does not end the tag.
        QTest::newRow("markup inside comments, CDATA, instructions and values is no tag")
            << "<?xml version=\"1.0\"?><?pi <m id='x' id='y'>?>\n<M><!-- <m id=\"c\" id=\"d\"> --><![CDATA[<m c=\"<\">]]>"
               "<m note=\"a > b, 'c'\" id=\"1\" messageType=\"ORDERS\"/><m id='2\"' messageType='ORDERS'/></M>"
            << QStringList{"1", "2\""};
        const QString padding = "<pad text=\"" + QString(64, u'.') + "\"/>";
        QTest::newRow("tags taken whole: markup in values, white space around =")
            << "<M>\n<m note=\"a > b = 'c' d\" id\n=\t\"1\" messageType=\"ORDERS\"/>\n<m id=\"2\" "
               "messageType=\"ORDERS\" idx=\"3\" i=\"4\" d=\"5\"/>\n<m id='3' messageType='ORDERS'/>\n" +
                   padding + "\n</M>"
            << QStringList{"1", "2", "3"};
        // A 150-character identifier comes back whole, with no cut at this layer.
        QTest::newRow("150 characters") << "<M><m messageType=\"ORDERS\" id=\"" + QString(150, u'7') + "\"/></M>"
                                        << QStringList{QString(150, u'7')};
        // The input is already a QString, so the declared ISO-8859-2 encoding is disregarded and
        // the byte order mark is dropped.
        QTest::newRow("byte order mark, declared encoding disregarded")
            << QChar(0xFEFF) + QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><M><m id=\"ăș\" "
                                              "messageType=\"ORDERS\"/></M>")
            << QStringList{"ăș"};
    }
    void listReplies()
    {
        QFETCH(QString, xml);
        QFETCH(QStringList, ids);
        QCOMPARE(idsOf(xml), ids);
    }

    // the identifiers of a list share one block of text: each must still be a text of its own
    void listedIdentifiersAreTextsOfTheirOwn()
    {
        // takeOrderMessageIds is called before the document is reloaded. The ids must survive the
        // reload, which rewrites the document's own text.
        TecNetXmlDocument doc;
        doc.loadFromText("<M><m id=\"A-1\" messageType=\"ORDERS\"/><m id=\"ăș\" messageType=\"ORDERS\"/>"
                         "<m id=\"\" messageType=\"ORDERS\"/><m id=\"C-3\" messageType=\"ORDERS\"/></M>");
        QStringList ids = takeOrderMessageIds(doc);
        doc.loadFromText("<M><m id=\"X-9\" messageType=\"ORDERS\"/></M>");
        QCOMPARE(ids, (QStringList{"A-1", "ăș", "", "C-3"}));
        // QString::fromUtf16 without a length reads up to a zero code unit, so equality shows that
        // each id's data ends right after its last character.
        for (const QString& id : ids)
            QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t*>(id.utf16())), id); // ended where it ends
        // Appending, writing one character and chopping must change only the entry written. The
        // others keep their values.
        QString& first = ids[0];
        first.append(QStringLiteral("-changed"));
        first[0] = u'Z';
        ids[2].append(u'B');
        ids.last().chop(1);
        QCOMPARE(ids, (QStringList{"Z-1-changed", "ăș", "B", "C-"}));
        // The copies must keep their contents after the original list is cleared.
        const QStringList copies = ids;
        ids.clear();
        QCOMPARE(copies, (QStringList{"Z-1-changed", "ăș", "B", "C-"}));
    }

    // An ORDERS entry with no id fails the whole list, and the message names the line where the
    // entry starts.
    void orderEntryWithoutIdFailsTheList_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("error");
        QTest::newRow("third line")
            << "<M>\n<m id=\"1\" messageType=\"ORDERS\"/>\n<m messageType=\"ORDERS\"/>\n</M>"
            << "Mesajul ORDERS de la linia 3 din lista TecNet nu are atributul id";
        // a line break inside a value before it still counts
        QTest::newRow("after a value spanning two lines")
            << "<M>\n<m id=\"1\r\n2\" messageType=\"ORDERS\"/>\n<m messageType=\"ORDERS\"/>\n</M>"
            << "Mesajul ORDERS de la linia 4 din lista TecNet nu are atributul id";
    }
    void orderEntryWithoutIdFailsTheList()
    {
        QFETCH(QString, xml);
        QFETCH(QString, error);
        QCOMPARE(errorOf([&] { idsOf(xml); }), error);
    }

    // The payload is the document element's first child when that is text or CDATA, else the
    // single text or CDATA inside its first element. Whitespace-only text before an element is
    // skipped, while text that has content is returned untrimmed, as the "text before an element"
    // row shows.
    void payloadPlaces_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("payload");
        QTest::newRow("text under the document element") << "<r>QUJD</r>" << "QUJD";
        QTest::newRow("CDATA under the document element") << "<r><![CDATA[QUJD]]><x/></r>" << "QUJD";
        QTest::newRow("element holding text") << "<r>\n  <data>QUJD</data>\n  <other/>\n</r>" << "QUJD";
        QTest::newRow("element holding CDATA") << "<r><data><![CDATA[QU\nJD]]></data></r>" << "QU\nJD";
        QTest::newRow("text before an element") << "<r>\n  QUJD\n  <x/></r>" << "\n  QUJD\n  ";
        // Character and entity references in the payload are resolved, so "&#10;" turns into a
        // line break.
        QTest::newRow("text with references") << "<r>QU&#x4A;D&#10;&#x52;&amp;</r>" << "QUJD\nR&";
    }
    void payloadPlaces()
    {
        QFETCH(QString, xml);
        QFETCH(QString, payload);
        QCOMPARE(payloadOf(xml), payload);
    }

    // Blank text right under the document element counts as no child at all. In a child element,
    // empty or blank content instead gives the empty-payload error, and an element child or text
    // mixed with CDATA gives the single-text-node error.
    void payloadFaults_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("error");
        QTest::newRow("no child") << "<r>\n   \n</r>" << "Element \"r\" has no child node";
        QTest::newRow("element content") << "<r><data><b64>QUJD</b64></data></r>"
                                         << "Element \"data\" does not contain a single text node";
        QTest::newRow("mixed content") << "<r><data>QU<![CDATA[JD]]></data></r>"
                                       << "Element \"data\" does not contain a single text node";
        QTest::newRow("empty element") << "<r><data/></r>" << "The message payload is empty";
        QTest::newRow("blank element") << "<r><data>  \n </data></r>" << "The message payload is empty";
        QTest::newRow("empty CDATA") << "<r><![CDATA[]]></r>" << "The message payload is empty";
    }
    void payloadFaults()
    {
        QFETCH(QString, xml);
        QFETCH(QString, error);
        QCOMPARE(errorOf([&] { payloadOf(xml); }), error);
    }

    // Builds three forms of kOrder's UTF-8 bytes: padded on one line, cut into 76-character CRLF
    // lines, and with the padding removed. The QVERIFY makes sure the unpadded row really differs,
    // that is, kOrder's byte count leaves padding to remove.
    void lenientBase64_data()
    {
        const QByteArray order = kOrder.toUtf8();
        const QString padded = QString::fromLatin1(order.toBase64());
        QString lines;
        // Every slice of up to 76 characters, the last one included, ends with CRLF.
        for (qsizetype i = 0; i < padded.size(); i += 76)
            lines += padded.mid(i, 76) + "\r\n";
        QString unpadded = padded;
        while (unpadded.endsWith(u'='))
            unpadded.chop(1);
        QVERIFY(unpadded != padded);

        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("one line, padded") << padded << order;
        QTest::newRow("76-column lines") << lines << order;
        QTest::newRow("no padding") << unpadded << order;
        // Spaces, tabs, '-', '_', '=' and line breaks are skipped wherever they occur.
        QTest::newRow("spaces, tabs, '-' and '_' skipped") << " QU-JD\tR_E=\n" << QByteArray("ABCD");
        // Six characters give four bytes: a trailing group of two characters yields one byte. In
        // the next row a trailing group of three yields two, and in the row after a lone leftover
        // character yields nothing.
        QTest::newRow("final group of 3") << "QUJDRA" << QByteArray("ABCD");
        QTest::newRow("final group of 2") << "QUJDREU" << QByteArray("ABCDE");
        QTest::newRow("single left-over dropped") << "QUJDR" << QByteArray("ABC");
        // A non-ASCII character is skipped and does not count toward a group.
        QTest::newRow("non-ASCII skipped") << "QUJ\u00e2D" << QByteArray("ABC");
        // All five byte values, including zero and 0xFF, must round trip.
        QTest::newRow("every byte value") << QString::fromLatin1(QByteArray("\x00\xff\x80\x7f\x01", 5).toBase64())
                                          << QByteArray("\x00\xff\x80\x7f\x01", 5);
    }
    void lenientBase64()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(decodeBase64Lenient(text), bytes);
    }

    // decodeOrderDocument keeps a leading byte order mark as U+FEFF in the text. Bytes that are
    // not valid UTF-8 throw kNoMappingMessage instead of being replaced.
    void orderDocumentIsStrictUtf8WithItsByteOrderMark()
    {
        const QByteArray withBom = "\xEF\xBB\xBF" + kOrder.toUtf8();
        QCOMPARE(decodeOrderDocument(QString::fromLatin1(withBom.toBase64())), QChar(0xFEFF) + kOrder);
        QCOMPARE(errorOf([] { decodeOrderDocument(QString::fromLatin1(QByteArray("<a>\xE2\x28</a>").toBase64())); }),
                 kNoMappingMessage);
    }

    // Whether the base64 comes straight under the document element or inside a child element, it
    // decodes to the same order.
    void payloadAsTextOrElementGivesTheSameOrder()
    {
        const QString b64 = QString::fromLatin1(kOrder.toUtf8().toBase64(QByteArray::Base64Encoding));
        QCOMPARE(decodeOrderDocument(payloadOf("<r>" + b64 + "</r>")), kOrder);
        QCOMPARE(decodeOrderDocument(payloadOf("<r>\n  <payload>" + b64 + "</payload>\n</r>")), kOrder);
    }

    // The date appears in the current locale's short format and the number as given. A null date
    // or number leaves its place empty after "data = " or "nr = ".
    void successOutcomeText_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("text");
        const QDate d(2024, 6, 13);
        QTest::newRow("date and number") << d << "CMD000042"
                                         << "Comanda preluata in QEL, data = " + QLocale().toString(d, QLocale::ShortFormat) +
                                                ", nr = CMD000042";
        QTest::newRow("no date") << QDate() << "7" << "Comanda preluata in QEL, data = , nr = 7";
        QTest::newRow("no number") << QDate() << QString() << "Comanda preluata in QEL, data = , nr = ";
    }
    void successOutcomeText()
    {
        QFETCH(QDate, date);
        QFETCH(QString, number);
        QFETCH(QString, text);
        // The middle field, the document type "CMD_C", does not appear in the outcome text.
        QCOMPARE(successOutcome({date, "CMD_C", number}), text);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication with no GUI. The .moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestTecNetProtocol)
#include "test_tecnet_protocol.moc"
