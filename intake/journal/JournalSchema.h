#pragma once

namespace zorel {
class DbConnection;
}

namespace zorel::intake {

// The journal's schema in a company database: created or brought up to date by the built-in
// migrations, when the database user may.
class JournalSchema {
public:
    explicit JournalSchema(DbConnection& db) : db_(db) {}

    // Applies the migrations the database lacks, in one transaction; false when the user may
    // not create the schema or may not use the one there. Other errors throw DbError.
    // Needs a user action around it: the transaction lives on the open connection.
    bool ensure();

private:
    struct State {
        bool present = false;
        bool usable = false;
        int version = 0;
    };
    State inspect();
    bool migrate(int fromVersion);
    bool grantsSuffice();

    DbConnection& db_;
};

} // namespace zorel::intake
