#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorel::bench {

class FloorDb;

// The journaled floor's settings: off for the bare floor.
struct FloorJournalSetup {
    bool on = false;
    std::string provider;  // the journal's provider value: "tecnet", "expertsupplier"
    std::string procedure; // the order procedure's call with the operator as $1 and the document as $2
    std::string hostName;
    int leaseSeconds = 120;
};

// The database work of an intake run with its journal, written by hand on the floor's one
// connection: the provider's run lease and the run's row, one look-up of the listed messages
// already accepted, then per order the procedure and its "accepted" row in one statement that
// checks the lease and commits durably and writes the acknowledge state of the order before (or,
// for the last, one statement at the end). The order's statement is prepared once; the others
// run unnamed (PQexecParams).
class FloorJournal {
public:
    FloorJournal(FloorDb& db, const FloorJournalSetup& setup, std::string operatorCode);

    // Takes the lease, registers the run and looks the messages up; throws std::runtime_error
    // when the lease is held or a message was accepted before (the floor runs on a fresh journal).
    void beginRun(const std::vector<std::string>& messageIds);
    // True when the procedure took the order: its number in number, the row's id in entryId.
    // False with the server's message in error, after journaling the refusal.
    bool accept(const std::string& messageId, const std::string& procedureText, std::string_view raw,
                std::string& number, std::string& error, std::string& entryId);
    void acknowledged(const std::string& entryId);
    // Closes the run's row and releases the lease.
    void endRun(int handled);

private:
    FloorDb& db_;
    const FloorJournalSetup& setup_;
    std::string operator_;
    std::string acceptSql_;
    std::string runId_;
    std::string leaseSeconds_;
    std::string pendingAck_; // the row acknowledged last, its state not yet written
};

} // namespace zorel::bench
