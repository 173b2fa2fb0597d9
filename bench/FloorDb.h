#pragma once

#include "ConnParams.h"

#include <string>
#include <vector>

typedef struct pg_conn PGconn;

namespace zorel::bench {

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

private:
    PGconn* conn_;
};

} // namespace zorel::bench
