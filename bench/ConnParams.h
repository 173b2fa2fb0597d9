#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zorel::bench {

// libpq connection keywords and their values, in order.
using ConnParams = std::vector<std::pair<std::string, std::string>>;

} // namespace zorel::bench
