#include "TecNetListReply.h"
#include "Error.h"
#include "TecNetXmlDocument.h"

#include <cstring>

namespace zorel::tecnet {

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
        ids.push_back(QString::fromUtf8(id.value()));
    }
    return ids;
}

} // namespace zorel::tecnet
