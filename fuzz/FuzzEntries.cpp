#include "FuzzEntries.h"
#include "CharsetDecoding.h"
#include "DocumentText.h"
#include "Error.h"
#include "Inflate.h"
#include "JsonTableAdapter.h"
#include "MemTable.h"
#include "RememberedLoginReader.h"
#include "RememberedLoginTable.h"
#include "RememberedLoginWriter.h"
#include "RestResponse.h"
#include "TecNetListReply.h"
#include "TecNetPayload.h"
#include "TecNetResultTable.h"
#include "TecNetXmlDocument.h"
#include "TextCodec.h"
#include "XmlWellFormedness.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <memory>

namespace zorel::fuzz {
namespace {

void require(bool promise, const char* what)
{
    if (!promise)
        throw BrokenPromise(what);
}

// Runs f; a zorel::Error is a clean refusal and ends the run quietly.
template <typename F>
bool refusedCleanly(F&& f)
{
    try {
        f();
        return false;
    } catch (const Error&) {
        return true;
    }
}

// The input split at its first line break: a short setting for the parser, then its bytes.
struct Split {
    QByteArray setting;
    QByteArray bytes;
};

Split splitFirstLine(const QByteArray& input)
{
    const qsizetype eol = input.indexOf('\n');
    if (eol < 0)
        return {QByteArray(), input};
    return {input.left(eol), input.mid(eol + 1)};
}

// Well-formed UTF-8 as RFC 3629 defines it, written out by its table of byte ranges.
bool isWellFormedUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    auto in = [&](qsizetype i, unsigned lo, unsigned hi) { return i < n && p[i] >= lo && p[i] <= hi; };
    for (qsizetype i = 0; i < n;) {
        const unsigned b = p[i];
        if (b <= 0x7F) {
            i += 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            if (!in(i + 1, 0x80, 0xBF))
                return false;
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            const unsigned lo = b == 0xE0 ? 0xA0 : 0x80;
            const unsigned hi = b == 0xED ? 0x9F : 0xBF;
            if (!in(i + 1, lo, hi) || !in(i + 2, 0x80, 0xBF))
                return false;
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            const unsigned lo = b == 0xF0 ? 0x90 : 0x80;
            const unsigned hi = b == 0xF4 ? 0x8F : 0xBF;
            if (!in(i + 1, lo, hi) || !in(i + 2, 0x80, 0xBF) || !in(i + 3, 0x80, 0xBF))
                return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

void tecnetList(const QByteArray& input)
{
    tecnet::TecNetXmlDocument document;
    QStringList ids;
    // as the REST window reads a UTF-8 reply
    if (refusedCleanly([&] {
            document.loadFromUtf8(checkUtf8Text(input));
            ids = tecnet::readOrderMessageIds(document);
        }))
        return;
    std::unique_ptr<MemTable> table(tecnet::makeResultTable(nullptr));
    tecnet::fillResultTable(*table, ids);
    require(table->recordCount() == ids.size(), "a listed order has no row");
    for (table->first(); !table->eof(); table->next())
        require(table->asString(QStringLiteral("id_comanda")).size() <= 100, "an identifier overflows its column");
}

void tecnetFetch(const QByteArray& input)
{
    tecnet::TecNetXmlDocument document;
    refusedCleanly([&] {
        document.loadFromText(QString::fromUtf8(input));
        const QString payload = tecnet::readFetchPayload(document);
        require(!payload.isEmpty(), "an empty payload was accepted");
        tecnet::decodeOrderDocument(payload);
    });
}

void base64(const QByteArray& input)
{
    require(tecnet::decodeBase64Lenient(QString::fromLatin1(input.toBase64())) == input,
            "standard Base64 does not decode back");
    require(tecnet::decodeBase64Lenient(QString::fromLatin1(input.toBase64(QByteArray::Base64UrlEncoding))).size()
                <= input.size(),
            "skipped characters produced bytes");
    const QString text = QString::fromLatin1(input);
    const QByteArray bytes = tecnet::decodeBase64Lenient(text);
    require(bytes.size() <= text.size() * 3 / 4 + 2, "more bytes than the characters hold");
    refusedCleanly([&] { tecnet::decodeOrderDocument(text); });
}

void utf8(const QByteArray& input)
{
    QString text;
    const bool refused = refusedCleanly([&] { text = decodeUtf8Strict(input); });
    require(refused != isWellFormedUtf8(input), "strict UTF-8 disagrees with RFC 3629");
    require(refusedCleanly([&] { checkUtf8Strict(input); }) == refused, "the check disagrees with the decoder");
    if (!refused)
        require(text.toUtf8() == input, "a decoded text does not encode back to its bytes");
}

// First line: the root element path; the rest: the reply's content.
void jsonAdapter(const QByteArray& input)
{
    const Split split = splitFirstLine(input);
    const QByteArray& root = split.setting;
    const QByteArray& body = split.bytes;
    MemTable table(QStringLiteral("FDMemTableDocList"));
    RestResponse response;
    JsonTableAdapter adapter;
    adapter.setDataSet(&table);
    adapter.setResponse(&response);
    response.StatusCode = 200;
    response.RawBytes = body;
    response.setContent(QString::fromUtf8(body));
    refusedCleanly([&] { response.notifyExecuted(); });
    refusedCleanly([&] { adapter.setRootElement(QString::fromUtf8(root)); });
    if (table.isOpen()) {
        for (table.first(); !table.eof(); table.next()) {
            for (const MemTable::Column& c : table.columns())
                require(table.asString(c.name).size() <= JsonTableAdapter::kFieldWidth, "a value overflows its field");
        }
    }
    refusedCleanly([&] { adapter.setRootElement(QString()); });
}

void rememberedLogin(const QByteArray& input)
{
    RememberedLoginDocument document;
    if (refusedCleanly([&] { document = RememberedLoginReader::read(input, QStringLiteral("fuzz.json")); }))
        return;
    const QByteArray written = RememberedLoginWriter::write(document);
    RememberedLoginDocument again;
    if (refusedCleanly([&] { again = RememberedLoginReader::read(written, QStringLiteral("again.json")); }))
        throw BrokenPromise("a file written from a read file does not read back");
    require(RememberedLoginWriter::write(again) == written, "a file read and written back changes");

    // The table the login window uses, loaded the way it loads it.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("login.json"));
    QFile file(path);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(input) == input.size(),
            "cannot write the input file");
    file.close();
    RememberedLoginTable table;
    table.loadFromFile(path);
    table.value(QStringLiteral("company"));
    table.value(QStringLiteral("userName"));
    table.setValue(QStringLiteral("company"), QStringLiteral("C"));
    table.post();
    RememberedLoginReader::read(table.toBytes(), QStringLiteral("edited.json"));
}

// First line: the character set name; the rest: the bytes.
void charset(const QByteArray& input)
{
    const Split split = splitFirstLine(input);
    const QByteArray& body = split.bytes;
    const QString set = QString::fromLatin1(split.setting);
    const bool known = isKnownCharset(set);
    for (bool strict : {true, false}) {
        const bool refused = refusedCleanly([&] { decodeCharset(body, set, strict); });
        require(known || refused, "an unknown character set decoded");
        require(!known || strict || !refused, "lenient decoding refused the bytes");
    }
}

// First byte: even for gzip, odd for deflate; the rest: the body.
void inflate(const QByteArray& input)
{
    if (input.isEmpty())
        return;
    constexpr qsizetype limit = 1024 * 1024;
    const QByteArray coding = (input.front() & 1) ? QByteArray("deflate") : QByteArray("gzip");
    refusedCleanly([&] {
        require(inflateBody(input.mid(1), coding, limit).size() <= limit, "inflated past the limit");
    });
}

// Whether a stream reader reads the text to its end without an error.
bool streamReaderTakes(const QString& text)
{
    QXmlStreamReader reader(text);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// The byte pass after pugixml: the fault it gives lies within the text, and a text that Qt's
// stream reader takes whole (a document without a DTD, which may declare entities the pass
// does not know) has none.
void xmlWellFormedness(const QByteArray& input)
{
    const std::optional<tecnet::XmlFault> fault = tecnet::findWellFormednessFault(input);
    if (!fault)
        return;
    require(fault->offset >= 0 && fault->offset <= input.size(), "a fault outside the text");
    if (isWellFormedUtf8(input) && !input.contains("<!DOCTYPE") && streamReaderTakes(QString::fromUtf8(input)))
        throw BrokenPromise("a fault in a document the stream reader takes");
}

// The history's readable view of a document received, given what it shows as XML.
void documentXml(const QByteArray& input)
{
    const QByteArray bytes = input.trimmed().startsWith('<') ? input : '<' + input;
    const intake::DocumentText shown = intake::readableDocument(bytes);
    if (shown.kind != intake::DocumentText::Kind::Xml)
        return;
    require(streamReaderTakes(shown.text), "the indented XML does not read back");
}

// A JSON text's tokens: every character outside strings but white space, strings whole.
QString jsonTokens(const QString& text)
{
    QString tokens;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inString) {
            tokens += c;
            if (c == u'\\' && i + 1 < text.size())
                tokens += text[++i];
            else if (c == u'"')
                inString = false;
        } else if (!c.isSpace()) {
            tokens += c;
            inString = c == u'"';
        }
    }
    return tokens;
}

// Whether every bracket outside strings closes the last one opened, of its own kind.
bool bracketsNest(const QString& tokens)
{
    QString open;
    bool inString = false;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QChar c = tokens[i];
        if (inString) {
            if (c == u'\\')
                ++i;
            else if (c == u'"')
                inString = false;
        } else if (c == u'"') {
            inString = true;
        } else if (c == u'{' || c == u'[') {
            open += c;
        } else if (c == u'}' || c == u']') {
            if (open.isEmpty() || open.back() != (c == u'}' ? u'{' : u'['))
                return false;
            open.chop(1);
        }
    }
    return open.isEmpty() && !inString;
}

// The history's readable view of a document received, given what it shows as JSON: the
// indenting only adds white space, and only to brackets that nest.
void documentJson(const QByteArray& input)
{
    const QByteArray trimmed = input.trimmed();
    const QByteArray bytes = trimmed.startsWith('{') || trimmed.startsWith('[') ? input : '{' + input;
    const intake::DocumentText shown = intake::readableDocument(bytes);
    if (shown.kind != intake::DocumentText::Kind::Json)
        return;
    const QString tokens = jsonTokens(shown.text);
    require(bracketsNest(tokens), "brackets that do not nest were shown as JSON");
    QString sent = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless)(bytes);
    if (sent.startsWith(QChar(0xFEFF)))
        sent.remove(0, 1);
    require(tokens == jsonTokens(sent), "the indenting changed more than white space");
}

} // namespace

const std::vector<Entry>& entries()
{
    static const std::vector<Entry> all = {
        {"tecnet_list", tecnetList},       {"tecnet_fetch", tecnetFetch},
        {"base64", base64},                {"utf8", utf8},
        {"json_adapter", jsonAdapter},     {"remembered_login", rememberedLogin},
        {"charset", charset},              {"inflate", inflate},
        {"xml_wellformedness", xmlWellFormedness},
        {"document_xml", documentXml},     {"document_json", documentJson},
    };
    return all;
}

} // namespace zorel::fuzz
