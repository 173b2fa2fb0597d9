#pragma once

#include <string>
#include <vector>

namespace zorel::bench {

// A TecNet list reply read with bare pugixml: the id of every child of the document element
// whose messageType is "ORDERS", in order. Throws std::runtime_error when it is not XML.
std::vector<std::string> readTecNetListFloor(const std::string& bytes);

} // namespace zorel::bench
