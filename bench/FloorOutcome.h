#pragma once

namespace zorel::bench {

// What a floor run did with the orders it listed.
struct FloorOutcome {
    int taken = 0;    // orders the procedure took and whose message was acknowledged
    int refused = 0;  // orders the procedure refused (left waiting)
};

} // namespace zorel::bench
