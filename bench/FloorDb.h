#pragma once

#include "ConnParams.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace zorel::bench {

struct FloorResultClear {
    void operator()(PGresult* r) const;
};
using FloorResult = std::unique_ptr<PGresult, FloorResultClear>;

// One value of a statement: text (a view of a whole std::string, so that a NUL ends it), or
// binary when the statement casts it to bytea.
struct FloorValue {
    std::string_view bytes;
    bool binary = false;
    bool null = false;
};

// The floor's database side: one libpq connection, open for the whole run.
class FloorDb {
public:
    explicit FloorDb(const ConnParams& params);
    ~FloorDb();
    FloorDb(const FloorDb&) = delete;
    FloorDb& operator=(const FloorDb&) = delete;

    // Runs "SELECT * FROM <procedure>($1, $2)" with two text values. True when the procedure
    // took the order (its third output, the document number, lands in number); false with the
    // server's message in error when it refused it.
    bool callOrderProcedure(const char* sql, const std::string& emitent, const std::string& document,
                            std::string& number, std::string& error);

    // Runs one statement with text values; returns the first column of each row (NULL as
    // empty). Throws std::runtime_error with the server's message.
    std::vector<std::string> firstColumn(const std::string& sql, const std::vector<std::string>& params);

    // Runs one statement (PQexecParams: an unnamed statement, parsed at every call) and returns
    // its result whatever its status; throws std::runtime_error only when the connection is lost.
    FloorResult run(const char* sql, const std::vector<FloorValue>& values);
    // The same for a statement run at every order: prepared by name at its first call, so that the
    // server parses and plans it once (the floor's connection is direct).
    FloorResult runPrepared(const char* name, const char* sql, const std::vector<FloorValue>& values);
    // The same, but a status other than rows or done throws std::runtime_error with the server's message.
    FloorResult runOk(const char* sql, const std::vector<FloorValue>& values);

private:
    PGconn* conn_;
    std::vector<std::string> prepared_;
};

// The server's primary message of a failed result.
std::string primaryMessage(const PGresult* result);

} // namespace zorel::bench
