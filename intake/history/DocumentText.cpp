/*
 * Turns a received document's bytes into text for display. The bytes are decoded as UTF-8. When
 * the trimmed text starts like XML or JSON and the matching indenter succeeds, the indented form
 * replaces the text; otherwise the decoded text stays. Also builds the hex view's dump and the
 * lowercase MD5 text of the raw bytes.
 */
#include "DocumentText.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace zorel::intake {
namespace {

// Re-indents without parsing values, so numbers and escapes stay exactly as sent; false when
// the brackets do not nest (each closes the last one opened, of its own kind).
bool indentJson(const QString& in, QString& out)
{
    QString closers; // of the brackets still open, innermost last
    bool inString = false;
    auto newline = [&] { out += u'\n' + QString(closers.size() * 2, u' '); };
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QChar c = in[i];
        if (inString) {
            out += c;
            // A backslash copies the next character too, so an escaped quote does not end the
            // string.
            if (c == u'\\' && i + 1 < in.size())
                out += in[++i];
            else if (c == u'"')
                inString = false;
            continue;
        }
        switch (c.unicode()) {
        case u'"': inString = true; out += c; break;
        case u'{':
        case u'[': {
            const QChar closer = c == u'{' ? u'}' : u']';
            out += c;
            // an empty object or array stays on one line
            qsizetype j = i + 1;
            while (j < in.size() && in[j].isSpace())
                ++j;
            if (j < in.size() && in[j] == closer) {
                out += closer;
                i = j;
                break;
            }
            closers += closer;
            newline();
            break;
        }
        case u'}':
        case u']':
            // A closer with nothing open, or of the wrong kind as in {], makes the whole text
            // count as not JSON.
            if (closers.isEmpty() || closers.back() != c)
                return false;
            closers.chop(1);
            newline();
            out += c;
            break;
        case u',': out += c; newline(); break;
        case u':': out += QStringLiteral(": "); break;
        default:
            // Whitespace outside strings is dropped, since newline() lays out its own.
            if (!c.isSpace())
                out += c;
        }
    }
    return closers.isEmpty() && !inString;
}

bool indentXml(const QString& in, QString& out)
{
    QXmlStreamReader reader(in);
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    while (!reader.atEnd()) {
        reader.readNext();
        // Whitespace-only text is left out so that the writer's auto-formatting lays out the lines
        // by itself.
        if (reader.isWhitespace())
            continue;
        if (reader.tokenType() != QXmlStreamReader::Invalid)
            writer.writeCurrentToken(reader);
    }
    return !reader.hasError();
}

} // namespace

DocumentText readableDocument(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    DocumentText d;
    d.text = decoder(bytes);
    if (d.text.startsWith(QChar(0xFEFF)))
        d.text.remove(0, 1);
    const QString body = d.text.trimmed();
    QString out;
    // XML is tried only on a leading <, and JSON only on a leading { or [, so at most one indenter
    // writes to out. When it fails, d.text stays the decoded text.
    if (body.startsWith(u'<') && indentXml(body, out)) {
        d.kind = DocumentText::Kind::Xml;
        d.text = out.trimmed();
    } else if ((body.startsWith(u'{') || body.startsWith(u'[')) && indentJson(body, out)) {
        d.kind = DocumentText::Kind::Json;
        d.text = out;
    }
    return d;
}

QString hexDump(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size() * 5);
    for (qsizetype line = 0; line < bytes.size(); line += 16) {
        out += QStringLiteral("%1  ").arg(line, 8, 16, QLatin1Char('0'));
        QString ascii;
        for (qsizetype i = line; i < line + 16; ++i) {
            if (i < bytes.size()) {
                const auto b = uchar(bytes[i]);
                out += QStringLiteral("%1 ").arg(b, 2, 16, QLatin1Char('0'));
                // Bytes 0x20 to 0x7e show as themselves and any other byte as a dot: 0x41 shows A,
                // 0x0a shows a dot.
                ascii += b >= 0x20 && b < 0x7f ? QChar(b) : QChar(u'.');
            } else {
                // A short last line gets three spaces per missing byte, so its ASCII column lines
                // up with the full lines. Example: 20 bytes give lines at offsets 00000000 and
                // 00000010, the second holding 4 bytes.
                out += QStringLiteral("   ");
            }
            if (i == line + 7)
                out += u' ';
        }
        out += u' ' + ascii + u'\n';
    }
    return out;
}

QString md5Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace zorel::intake
