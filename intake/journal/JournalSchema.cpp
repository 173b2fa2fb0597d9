/*
 * Decides whether the journal's schema can be used, and brings it up to date. ensure() reads the
 * schema's state with inspect(), runs migrate() for the versions past the stored one, and then
 * asks grantsSuffice() whether the user may use every table, function and sequence the journal
 * needs. All three run on the shared connection db_. A missing privilege (SQLSTATE 42501) becomes
 * a false result in inspect() and migrate(); other database errors propagate.
 */
#include "JournalSchema.h"
#include "DbConnection.h"
#include "DbQuery.h"
#include "DbTransaction.h"
#include "Error.h"
#include "JournalSql.h"

namespace zorel::intake {
namespace {

// The SQLSTATE the server reports for a missing privilege.
const QString kInsufficientPrivilege = QStringLiteral("42501");

} // namespace

bool JournalSchema::ensure()
{
    const State state = inspect();
    // A schema that exists but lacks USAGE for this user ends the check at once. A missing schema
    // (present false) goes on to be created by the migrations.
    if (state.present && !state.usable)
        return false;
    // Version 0 (no schema, or no version table) runs every migration; a stored 3 with a last
    // built-in migration of 5 applies 4 and 5. schemaMigrations() throws rather than return an
    // empty list, so back() always has an element.
    if (state.version < schemaMigrations().back().version && !migrate(state.version))
        return false;
    // This runs even when nothing was migrated, so an up-to-date schema with too few grants still
    // yields false.
    return grantsSuffice();
}

JournalSchema::State JournalSchema::inspect()
{
    State state;
    // No row means there is no schema named zorel, and the state keeps its defaults: absent,
    // unusable, version 0.
    DbQuery schema = runSql(db_, QStringLiteral("select has_schema_privilege(oid, 'USAGE') as usable "
                                                "from pg_namespace where nspname = 'zorel'"));
    if (schema.isEmpty())
        return state;
    state.present = true;
    state.usable = schema.value(QStringLiteral("usable")).toBool();
    if (!state.usable)
        return state;
    // to_regclass gives null instead of an error for a missing table, so a schema without a
    // version table reads as version 0.
    DbQuery table = runSql(db_, QStringLiteral("select to_regclass('zorel.schema_version') is not null as versioned"));
    if (!table.value(QStringLiteral("versioned")).toBool())
        return state;
    try {
        // coalesce keeps an empty version table at 0.
        DbQuery version = runSql(db_, QStringLiteral("select coalesce(max(version), 0) as version from zorel.schema_version"));
        state.version = version.value(QStringLiteral("version")).toInt();
    } catch (const DbError& e) {
        // A schema the user may use but whose version table it may not read counts as unusable,
        // which makes ensure() return false.
        if (e.sqlState() != kInsufficientPrivilege)
            throw;
        state.usable = false;
    }
    return state;
}

bool JournalSchema::migrate(int fromVersion)
{
    try {
        // commit() is reached only when every statement of every pending migration has succeeded;
        // any throw skips it.
        DbTransaction transaction(db_);
        // IF NOT EXISTS notices of a concurrent or earlier partial run say nothing useful
        runSql(db_, QStringLiteral("set local client_min_messages = warning"));
        for (const SchemaMigration& m : schemaMigrations()) {
            // Only migrations newer than the stored version run, in the ascending order
            // schemaMigrations() returns them.
            if (m.version <= fromVersion)
                continue;
            // Each script is split first, since runSql runs one statement at a time.
            for (const QByteArray& statement : splitSqlScript(m.sql))
                runSql(db_, QString::fromUtf8(statement));
        }
        transaction.commit();
        return true;
    } catch (const DbError& e) {
        // Lacking the right to create or change the schema is a plain false result, not an error.
        if (e.sqlState() == kInsufficientPrivilege)
            return false;
        throw;
    }
}

bool JournalSchema::grantsSuffice()
{
    // The schema may come from a database administrator who granted less than the program needs.
    DbQuery q = runSql(db_, QStringLiteral(
        "select has_table_privilege('zorel.intake_journal', 'SELECT, INSERT, UPDATE')"
        "   and has_table_privilege('zorel.intake_run', 'SELECT, INSERT, UPDATE')"
        "   and has_table_privilege('zorel.run_lease', 'SELECT, INSERT, UPDATE')"
        "   and has_function_privilege('zorel.hold_run_lease(text, bigint, integer)', 'EXECUTE')"
        "   and has_function_privilege('zorel.begin_acceptance(text, bigint, integer, jsonb)', 'EXECUTE')"
        "   and has_function_privilege('zorel.set_ack_states(jsonb)', 'EXECUTE')"
        "   and has_function_privilege('zorel.journal_accepted(bigint, text, text, text, text, text, boolean, bytea,"
        " text, jsonb, integer)', 'EXECUTE')"
        "   and has_sequence_privilege('zorel.intake_journal_id_seq', 'USAGE')"
        "   and has_sequence_privilege('zorel.intake_run_id_seq', 'USAGE') as usable"));
    return q.value(QStringLiteral("usable")).toBool();
}

} // namespace zorel::intake
