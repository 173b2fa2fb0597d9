#pragma once

#include "ConnParams.h"
#include "FloorJournal.h"
#include "FloorOutcome.h"

#include <string>

namespace zorel::bench {

struct ExpertSuppFloorSetup {
    std::string baseUrl; // protocol://address, the operations' paths follow
    std::string key;
    std::string emitent;
    ConnParams database;
    FloorJournalSetup journal; // on: the journaled floor
};

// The ExpertSupplier intake as a bare loop: the list call, then per document the download,
// the order procedure and, after a success, the confirmation with the body's MD5; one
// libcurl handle and one libpq connection for the whole run. Journaled, the database work per
// document is the program's with its journal (FloorJournal).
FloorOutcome runExpertSuppFloor(const ExpertSuppFloorSetup& setup);

} // namespace zorel::bench
