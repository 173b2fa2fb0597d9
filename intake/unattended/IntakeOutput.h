#pragma once

#include "IntakeEngine.h"
#include "IntakeJournalTypes.h"

#include <QString>
#include <cstdio>

namespace zorel::intake {

// What one provider's run came to, for its summary line.
struct ProviderSummary {
    RunSummary run;
    int unacknowledged = 0; // accepted (now or before) but the provider did not take the acknowledge
    int status = 0; // the provider's exit status
};

// zorel-intake's standard output, one line per message and a summary line per provider, each
// written out at once. Text lines are tab-separated, with "\\", tab, CR and LF in texts written
// as \\, \t, \r and \n:
//   tecnet<TAB>MESSAGE-ID<TAB>row text
//   summary<TAB>tecnet<TAB>total=3 accepted=2 already_accepted=0 refused=1 failed=0 conflict=0 unknown=0
//     elsewhere=0 unacknowledged=0 stopped=no status=1 (on one line)
// and with --list-only:
//   tecnet<TAB>MESSAGE-ID<TAB>ORDERS
//   summary<TAB>tecnet<TAB>waiting=1 status=0
// With json each line is one JSON object instead, keys in this order:
//   {"provider":"tecnet","message":"ID","outcome":"accepted","acknowledged":true,"text":"..."}
//   {"provider":"tecnet","summary":{"total":3,...,"stopped":false,"status":1}}
//   {"provider":"tecnet","message":"ID","type":"ORDERS"}
//   {"provider":"tecnet","summary":{"waiting":1,"status":0}}
// Errors and warnings go to the standard error as "error: text" and "warning: text", with the
// journal's priority prefix ("<3>", "<4>") when the standard error is the system journal.
class IntakeOutput {
public:
    explicit IntakeOutput(bool json, std::FILE* out = stdout, std::FILE* err = stderr);

    void message(Provider provider, const QString& id, Outcome outcome, bool acknowledged, const QString& text);
    void summary(Provider provider, const ProviderSummary& s);
    void waiting(Provider provider, const QString& id, const QString& type);
    void waitingSummary(Provider provider, int waiting, int status);
    void error(const QString& text);
    void warning(const QString& text);

    // A text field of a text line: backslash, tab, CR and LF escaped.
    static QString escaped(const QString& text);

private:
    void line(const QString& text);
    void diagnostic(const char* level, const char* kind, const QString& text);

    bool json_;
    std::FILE* out_;
    std::FILE* err_;
    bool journal_;
};

} // namespace zorel::intake
