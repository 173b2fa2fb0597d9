#include "DbTransaction.h"
#include "Error.h"

namespace zorel {

DbTransaction::DbTransaction(DbConnection& db) : db_(db)
{
    db_.exec("BEGIN");
}

DbTransaction::~DbTransaction()
{
    if (!open_ || !db_.isOpen())
        return;
    // Left by an error that is on its way up: a failing ROLLBACK means the connection broke,
    // which ends the transaction on the server all the same.
    try {
        db_.exec("ROLLBACK");
    } catch (const Error&) {
    }
}

void DbTransaction::commit()
{
    open_ = false;
    db_.exec("COMMIT");
}

} // namespace zorel
