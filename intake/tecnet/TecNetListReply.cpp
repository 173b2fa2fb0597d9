#include "TecNetListReply.h"
#include "Error.h"
#include "TecNetXmlDocument.h"

#include <cstring>

namespace zorel::tecnet {
namespace {

// Identifiers are ASCII in practice: those are widened directly, which is several times
// quicker than the general decoder on a list of many thousand short values.
QString identifierText(const char* value)
{
    const size_t length = std::strlen(value);
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(value[i]) >= 0x80)
            return QString::fromUtf8(value, qsizetype(length));
    }
    QString text(qsizetype(length), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<unsigned char>(value[i]);
    return text;
}

} // namespace

QStringList readOrderMessageIds(const TecNetXmlDocument& document)
{
    QStringList ids;
    const pugi::xml_node root = document.documentElement();
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        const pugi::xml_attribute type = n.attribute("messageType");
        if (!type || std::strcmp(type.value(), "ORDERS") != 0)
            continue;
        const pugi::xml_attribute id = n.attribute("id");
        if (!id)
            throw Error(QStringLiteral("Mesajul ORDERS de la linia %1 din lista TecNet nu are atributul id")
                            .arg(document.lineOf(n)));
        ids.push_back(identifierText(id.value()));
    }
    return ids;
}

QStringList takeOrderMessageIds(TecNetXmlDocument& document)
{
    QStringList ids;
    try {
        ids = readOrderMessageIds(document);
    } catch (...) {
        document.close();
        throw;
    }
    document.close();
    return ids;
}

} // namespace zorel::tecnet
