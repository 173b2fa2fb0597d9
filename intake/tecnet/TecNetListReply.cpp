#include "TecNetListReply.h"
#include "Error.h"
#include "TecNetXmlDocument.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace zorel::tecnet {
namespace {

// The identifiers as texts. A list holds many thousand short identifiers: the ASCII ones
// (all of them, in practice) are widened into one shared block, each text a part of it
// ended by its own NUL, so that the list costs one allocation instead of one per entry. A
// text that is changed later detaches from the block as any shared QString does.
QStringList identifierTexts(const std::vector<std::string_view>& values)
{
    qsizetype units = 0;
    for (const std::string_view value : values)
        units += qsizetype(value.size()) + 1;
    QString block(units, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(block.data());

    QStringList ids(qsizetype(values.size()));
    QString* id = ids.data();
    for (const std::string_view value : values) {
        char16_t* const start = out;
        unsigned char any = 0;
        for (const char c : value) {
            any |= static_cast<unsigned char>(c);
            *out++ = static_cast<unsigned char>(c);
        }
        if (any >= 0x80) {
            out = start;
            *id++ = QString::fromUtf8(value.data(), qsizetype(value.size()));
            continue;
        }
        *out++ = u'\0';
        // one more reference to the block, which no other thread can see yet: counted
        // without the locked instruction a copy of the text would take
        auto* shared = block.data_ptr().d_ptr();
        shared->ref_.storeRelaxed(shared->ref_.loadRelaxed() + 1);
        *id++ = QString(QString::DataPointer(shared, start, out - start - 1));
    }
    return ids;
}

} // namespace

QStringList readOrderMessageIds(const TecNetXmlDocument& document)
{
    // the values stay in the document while the texts are made
    std::vector<std::string_view> values;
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
        values.emplace_back(id.value());
    }
    return identifierTexts(values);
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
