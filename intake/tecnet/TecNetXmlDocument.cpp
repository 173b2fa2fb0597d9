/*
 * Loads one XML reply into a pugixml document and refuses anything that is not a single
 * well-formed element. The text is stripped of a byte order mark and kept in text_, so the
 * parser's offsets point into it. It is parsed as a fragment, then checked for top-level text,
 * extra elements and the faults pugixml lets pass. Every refusal goes through refuse, which builds
 * the message from text_ before close clears it and then throws, so a failed load leaves the
 * document inactive.
 */
#include "TecNetXmlDocument.h"
#include "Error.h"
#include "XmlWellFormedness.h"

#include <algorithm>
#include <cctype>

namespace zorel::tecnet {
namespace {

constexpr int kLineStartChars = 40;

} // namespace

void TecNetXmlDocument::loadFromText(const QString& text)
{
    QStringView view(text);
    if (view.startsWith(QChar(0xFEFF)))
        view = view.mid(1);
    loadFromUtf8(view.toUtf8());
}

void TecNetXmlDocument::loadFromUtf8(const QByteArray& text)
{
    // Clearing first means a load that throws leaves neither the old nor the new document behind.
    close();
    // Offsets from the parse, from offset_debug and from the well-formedness pass are byte offsets
    // into text_, which lineOf and describeFault count through.
    text_ = text.startsWith("\xEF\xBB\xBF") ? text.mid(3) : text;
    // A fragment parse keeps text outside the document element and several top-level
    // elements as nodes, so that a reply which is not one XML document can be refused.
    const pugi::xml_parse_result result =
        doc_.load_buffer(text_.constData(), size_t(text_.size()), pugi::parse_default | pugi::parse_fragment,
                         pugi::encoding_utf8);
    if (!result)
        refuse(QString::fromUtf8(result.description()), result.offset);

    pugi::xml_node element;
    for (pugi::xml_node n = doc_.first_child(); n; n = n.next_sibling()) {
        switch (n.type()) {
        case pugi::node_element:
            if (element)
                refuse(QStringLiteral("Only one top level element is allowed"), n.offset_debug());
            element = n;
            break;
        case pugi::node_pcdata:
        // refuse never returns, so this case does not fall through into default.
        case pugi::node_cdata: {
            // point at the text itself, not at the line break before it
            qsizetype at = n.offset_debug();
            while (at < text_.size() && isspace(static_cast<unsigned char>(text_[at])))
                ++at;
            refuse(QStringLiteral("Text is not allowed outside the document element"), at);
        }
        default:
            break;
        }
    }
    // With empty text, or only comments and declarations, the fault points at the end of the text,
    // so the message names its last line.
    if (!element)
        refuse(QStringLiteral("No document element found"), text_.size());
    // what pugixml takes although it is not well-formed
    if (const std::optional<XmlFault> fault = findWellFormednessFault(text_))
        refuse(fault->reason, fault->offset);
    active_ = true;
}

void TecNetXmlDocument::close()
{
    doc_.reset();
    text_.clear();
    active_ = false;
}

pugi::xml_node TecNetXmlDocument::documentElement() const
{
    return doc_.document_element();
}

int TecNetXmlDocument::lineOf(const pugi::xml_node& node) const
{
    const ptrdiff_t offset = std::clamp<ptrdiff_t>(node.offset_debug(), 0, text_.size());
    return int(std::count(text_.constBegin(), text_.constBegin() + offset, '\n')) + 1;
}

void TecNetXmlDocument::refuse(const QString& reason, ptrdiff_t offset)
{
    const QString message = describeFault(reason, offset);
    close();
    throw Error(message);
}

QString TecNetXmlDocument::describeFault(const QString& reason, ptrdiff_t offset) const
{
    offset = std::clamp<ptrdiff_t>(offset, 0, text_.size());
    const char* begin = text_.constData();
    const int line = int(std::count(begin, begin + offset, '\n')) + 1;
    const qsizetype lineStart = offset == 0 ? 0 : text_.lastIndexOf('\n', offset - 1) + 1;
    qsizetype lineEnd = text_.indexOf('\n', lineStart);
    if (lineEnd < 0)
        lineEnd = text_.size();
    // 4 bytes per character at most: enough bytes for the characters shown
    const qsizetype take = std::min<qsizetype>(lineEnd - lineStart, kLineStartChars * 4);
    // A cut inside a multi-byte character can only fall past the 40th character, which left()
    // drops.
    QString start = QString::fromUtf8(begin + lineStart, take).left(kLineStartChars);
    // CRLF line endings leave a '\r' just before the '\n' that ended the line.
    if (start.endsWith(u'\r'))
        start.chop(1);
    QString message = QStringLiteral("%1 at line %2").arg(reason).arg(line);
    if (!start.isEmpty())
        message += QStringLiteral(": ") + start;
    return message;
}

} // namespace zorel::tecnet
