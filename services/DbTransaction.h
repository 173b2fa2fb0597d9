#pragma once

#include "DbConnection.h"

namespace zorel {

// A transaction on one connection: BEGIN when made, ROLLBACK when left without commit().
// The connection must stay open in between (a user action is running on its thread).
class DbTransaction {
public:
    explicit DbTransaction(DbConnection& db);
    ~DbTransaction();
    DbTransaction(const DbTransaction&) = delete;
    DbTransaction& operator=(const DbTransaction&) = delete;

    void commit();

private:
    DbConnection& db_;
    bool open_ = true;
};

} // namespace zorel
