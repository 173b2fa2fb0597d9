#pragma once

#include <QString>

namespace zorel::bench {

// Rows of earlier runs to put in the journal before a run: accepted and acknowledged orders of
// one provider, other message ids, made from a sample document of that provider.
struct JournalFill {
    int rows = 0;
    QString provider;       // the journal's provider value
    QString operatorCode;
    QString document;       // a sample document of the provider
    QString numberInSample; // replaced in each row's document by its own order number
};

// Empties the intake journal and the table of its runs, once the program has created them, so
// that every run starts on the same journal; then puts fill.rows rows in it, one a minute back
// from now, with their documents cleared past the program's default keeping time (365 days),
// and vacuums and analyzes it as the server's autovacuum would have.
void resetJournal(const JournalFill& fill = {});

// The journal's accepted and acknowledged rows of the provider whose message ids start with
// prefix: what a run that took every order leaves.
int acknowledgedInJournal(const QString& provider, const QString& prefix);

} // namespace zorel::bench
