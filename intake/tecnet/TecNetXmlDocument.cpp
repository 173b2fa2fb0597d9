#include "TecNetXmlDocument.h"
#include "Error.h"

#include <algorithm>
#include <cctype>

namespace zorel::tecnet {
namespace {

constexpr int kLineStartChars = 40;

} // namespace

void TecNetXmlDocument::loadFromText(const QString& text)
{
    close();
    text_ = text;
    start_ = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    buffer_ = QStringView(text_).mid(start_).toUtf8();
    // In place: a long list is not copied once more. A fragment parse keeps text outside
    // the document element and several top-level elements as nodes, so that a reply which
    // is not one XML document can be refused.
    const pugi::xml_parse_result result =
        doc_.load_buffer_inplace(buffer_.data(), size_t(buffer_.size()), pugi::parse_default | pugi::parse_fragment,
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
        case pugi::node_cdata: {
            // point at the text itself, not at the line break before it
            const QByteArray original = originalUtf8();
            qsizetype at = n.offset_debug();
            while (at < original.size() && isspace(static_cast<unsigned char>(original[at])))
                ++at;
            refuse(QStringLiteral("Text is not allowed outside the document element"), at);
        }
        default:
            break;
        }
    }
    if (!element)
        refuse(QStringLiteral("No document element found"), buffer_.size());
    active_ = true;
}

void TecNetXmlDocument::close()
{
    doc_.reset();
    buffer_.clear();
    text_.clear();
    start_ = 0;
    active_ = false;
}

pugi::xml_node TecNetXmlDocument::documentElement() const
{
    return doc_.document_element();
}

int TecNetXmlDocument::lineOf(const pugi::xml_node& node) const
{
    const QByteArray original = originalUtf8();
    const ptrdiff_t offset = std::clamp<ptrdiff_t>(node.offset_debug(), 0, original.size());
    return int(std::count(original.constBegin(), original.constBegin() + offset, '\n')) + 1;
}

QByteArray TecNetXmlDocument::originalUtf8() const
{
    return QStringView(text_).mid(start_).toUtf8();
}

void TecNetXmlDocument::refuse(const QString& reason, ptrdiff_t offset)
{
    const QString message = describeFault(reason, offset);
    close();
    throw Error(message);
}

QString TecNetXmlDocument::describeFault(const QString& reason, ptrdiff_t offset) const
{
    const QByteArray original = originalUtf8();
    offset = std::clamp<ptrdiff_t>(offset, 0, original.size());
    const char* begin = original.constData();
    const int line = int(std::count(begin, begin + offset, '\n')) + 1;
    const qsizetype lineStart = offset == 0 ? 0 : original.lastIndexOf('\n', offset - 1) + 1;
    qsizetype lineEnd = original.indexOf('\n', lineStart);
    if (lineEnd < 0)
        lineEnd = original.size();
    // 4 bytes per character at most: enough bytes for the characters shown
    const qsizetype take = std::min<qsizetype>(lineEnd - lineStart, kLineStartChars * 4);
    QString start = QString::fromUtf8(begin + lineStart, take).left(kLineStartChars);
    if (start.endsWith(u'\r'))
        start.chop(1);
    QString message = QStringLiteral("%1 at line %2").arg(reason).arg(line);
    if (!start.isEmpty())
        message += QStringLiteral(": ") + start;
    return message;
}

} // namespace zorel::tecnet
