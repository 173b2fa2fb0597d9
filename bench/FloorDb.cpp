/*
 * Wraps one libpq connection for the floor: the constructor connects from key/value parameters and
 * throws on failure, and the methods run statements that either return a single answer
 * (callOrderProcedure, firstColumn) or a FloorResult that frees itself. run, runPrepared and runOk
 * throw when the connection is gone; runOk also when the statement failed. Named statements are
 * prepared once per connection and remembered in prepared_.
 */
#include "FloorDb.h"

#include <algorithm>
#include <libpq-fe.h>
#include <stdexcept>
#include <vector>

namespace zorel::bench {
namespace {

// The values in the arrays libpq takes.
struct ValueArrays {
    // The arrays only point into the values' views, so the values must outlive the statement call
    // that uses them.
    explicit ValueArrays(const std::vector<FloorValue>& values)
    {
        for (const FloorValue& v : values) {
            // A null pointer is how libpq receives SQL NULL; the length is then ignored.
            data.push_back(v.null ? nullptr : v.bytes.data());
            lengths.push_back(int(v.bytes.size()));
            formats.push_back(v.binary ? 1 : 0);
        }
    }
    std::vector<const char*> data;
    std::vector<int> lengths, formats;
};

} // namespace

void FloorResultClear::operator()(PGresult* r) const
{
    PQclear(r);
}

std::string primaryMessage(const PGresult* result)
{
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    // Without a primary field, as when no server message exists, the whole error text is used.
    return primary ? primary : PQresultErrorMessage(result);
}

FloorDb::FloorDb(const ConnParams& params)
{
    std::vector<const char*> keys, values;
    for (const auto& [k, v] : params) {
        keys.push_back(k.c_str());
        values.push_back(v.c_str());
    }
    // PQconnectdbParams reads both arrays up to a null entry.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = PQconnectdbParams(keys.data(), values.data(), 0);
    if (PQstatus(conn_) != CONNECTION_OK) {
        const std::string error = PQerrorMessage(conn_);
        // The connection object exists even when connecting failed and must still be freed.
        PQfinish(conn_);
        throw std::runtime_error("floor connection failed: " + error);
    }
}

FloorDb::~FloorDb()
{
    PQfinish(conn_);
}

bool FloorDb::callOrderProcedure(const char* sql, const std::string& emitent, const std::string& document,
                                 std::string& number, std::string& error)
{
    const char* values[] = {emitent.c_str(), document.c_str()};
    const int lengths[] = {int(emitent.size()), int(document.size())};
    PGresult* r = PQexecParams(conn_, sql, 2, nullptr, values, lengths, nullptr, 0);
    // Taken means exactly one row of three columns; the document number is read from the third.
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 && PQnfields(r) == 3;
    if (ok) {
        number.assign(PQgetvalue(r, 0, 2));
    } else {
        const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
        error.assign(primary ? primary : PQerrorMessage(conn_));
    }
    PQclear(r);
    // A refusal returns false, but a lost connection throws, since every later document would fail
    // too.
    if (!ok && PQstatus(conn_) != CONNECTION_OK)
        throw std::runtime_error("floor connection lost: " + error);
    return ok;
}

std::vector<std::string> FloorDb::firstColumn(const std::string& sql, const std::vector<std::string>& params)
{
    std::vector<const char*> values;
    for (const std::string& p : params)
        values.push_back(p.c_str());
    PGresult* r = PQexecParams(conn_, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        const std::string error = PQresultErrorMessage(r);
        PQclear(r);
        throw std::runtime_error("floor query failed: " + error);
    }
    std::vector<std::string> rows;
    // PQgetvalue gives an empty string for NULL, which is where NULL as empty comes from.
    for (int i = 0; i < PQntuples(r); ++i)
        rows.emplace_back(PQgetvalue(r, i, 0));
    PQclear(r);
    return rows;
}

FloorResult FloorDb::run(const char* sql, const std::vector<FloorValue>& values)
{
    const ValueArrays a(values);
    FloorResult r(PQexecParams(conn_, sql, int(values.size()), nullptr, a.data.data(), a.lengths.data(),
                               a.formats.data(), 0));
    // A failed statement is returned for the caller to inspect; only a broken connection throws
    // here.
    if (PQstatus(conn_) != CONNECTION_OK)
        throw std::runtime_error(std::string("floor connection lost: ") + PQerrorMessage(conn_));
    return r;
}

FloorResult FloorDb::runPrepared(const char* name, const char* sql, const std::vector<FloorValue>& values)
{
    // The name alone decides: a later call with a known name runs the first statement prepared
    // under it, whatever sql it passes.
    if (std::find(prepared_.begin(), prepared_.end(), name) == prepared_.end()) {
        FloorResult made(PQprepare(conn_, name, sql, 0, nullptr));
        if (PQresultStatus(made.get()) != PGRES_COMMAND_OK)
            throw std::runtime_error("floor: cannot prepare " + std::string(name) + ": " + primaryMessage(made.get()));
        prepared_.emplace_back(name);
    }
    const ValueArrays a(values);
    FloorResult r(PQexecPrepared(conn_, name, int(values.size()), a.data.data(), a.lengths.data(), a.formats.data(), 0));
    if (PQstatus(conn_) != CONNECTION_OK)
        throw std::runtime_error(std::string("floor connection lost: ") + PQerrorMessage(conn_));
    return r;
}

FloorResult FloorDb::runOk(const char* sql, const std::vector<FloorValue>& values)
{
    FloorResult r = run(sql, values);
    const ExecStatusType status = PQresultStatus(r.get());
    // Both the rows of a query and the completion of a command count as success.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw std::runtime_error("floor statement failed: " + primaryMessage(r.get()));
    return r;
}

} // namespace zorel::bench
