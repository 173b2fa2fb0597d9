#pragma once

#include "ExpertSuppStandin.h"
#include "TecNetStandin.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace zorel::chaos {

// Where a stand-in holds a reply so that a kill lands there.
enum class HoldAt {
    Fetch,             // a fetch or download: before the order procedure
    AcknowledgeBefore, // the acknowledge or confirmation arrived, the provider did not take it
    AcknowledgeAfter,  // the provider took it, its reply never reaches the program
};

// The two providers' stand-ins, the company database's order book and journal, and the
// rules that must hold between them after every round.
class ChaosWorld {
public:
    ChaosWorld();

    // Points the directory's company at the pgbouncer in front of the cluster, or at the cluster.
    void reachCompanyThroughPooler(bool pooled);

    // Queues orders at both providers, message id = order number, all of them valid.
    void queueRound(int round, int orders);
    bool queuesEmpty() const;

    // Holds the nth request of that kind from now on at one provider.
    std::shared_ptr<test::ReplyHold> hold(bool tecnet, HoldAt at, int nth);
    void clearFaults();

    // The kind of the last request the stand-ins saw since mark(): "none", "list", "fetch",
    // "acknowledge", for telling where a kill at a random moment landed.
    void mark();
    QString lastRequestSinceMark() const;

    // The broken rules, one text each; empty when every rule holds. Messages still waiting
    // count as not lost only while drained is false.
    QStringList violations(int round, bool drained) const;
    void forgetRecords();

private:
    test::TecNetStandin tn_;
    test::ExpertSuppStandin es_;
    QStringList queued_; // "tecnet/ID" and "expertsupplier/ID" of the round
    qsizetype tnMark_ = 0;
    qsizetype esMark_ = 0;
};

} // namespace zorel::chaos
