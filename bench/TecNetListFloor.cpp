/*
 * Reads a TecNet list reply with bare pugixml, as the floor that the window's reading is timed
 * against.
 */
#include "TecNetListFloor.h"

#include <cstring>
#include <pugixml.hpp>
#include <stdexcept>

namespace zorel::bench {

std::vector<std::string> readTecNetListFloor(const std::string& bytes)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.data(), bytes.size()))
        throw std::runtime_error("floor: the list reply is not XML");
    std::vector<std::string> ids;
    // Only direct children of the root are visited; nested elements and non-element nodes are
    // skipped.
    for (pugi::xml_node n = doc.document_element().first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && std::strcmp(n.attribute("messageType").value(), "ORDERS") == 0)
            ids.emplace_back(n.attribute("id").value());
    }
    return ids;
}

} // namespace zorel::bench
