#pragma once

namespace zorel::bench {

// Creates the connection module as a login would leave it: conQel pointed at the company
// database of the benchmark's cluster, the operator OP1 logged in.
void createConnectionModule();
void destroyConnectionModule();

} // namespace zorel::bench
