#pragma once

#include "ConnParams.h"
#include "FloorJournal.h"
#include "FloorOutcome.h"

#include <string>

namespace zorel::bench {

struct TecNetFloorSetup {
    std::string url; // the service endpoint
    std::string userName;
    std::string password;
    std::string emitent; // the operator code handed to the procedure
    ConnParams database;
    FloorJournalSetup journal; // on: the journaled floor
};

// The TecNet intake as a bare loop: the list request, then per order message the fetch,
// the order procedure and, after a success, the acknowledge; one libcurl handle and one
// libpq connection for the whole run. Journaled, the database work per order is the
// program's with its journal (FloorJournal). Throws std::runtime_error when a request fails.
FloorOutcome runTecNetFloor(const TecNetFloorSetup& setup);

} // namespace zorel::bench
