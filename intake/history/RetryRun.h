#pragma once

#include "IntakeEngine.h"

#include <QList>
#include <QObject>
#include <atomic>

namespace zorel::intake {

// A refused or failed message to take in again, or a conflicting one to take in as a new
// document.
struct RetryTarget {
    Provider provider = Provider::TecNet;
    QString messageId;
    QString newDocumentMd5; // a conflict's document: taken in only while the provider serves the same
};

struct RetrySummary {
    RunSummary runs;     // the intake runs' figures added up
    int notWaiting = 0;  // targets the provider no longer lists
};

// Takes selected messages in again through the intake engine: for each provider, a run whose
// list is the provider's list kept to the selected messages, so that the engine's rules hold
// as in the windows (run lease, one acceptance per message, acknowledge, journal rows, stop).
// Made and used on a worker thread.
class RetryRun : public QObject {
    Q_OBJECT
public:
    RetryRun(DbConnection& db, QString operatorCode, QString hostName, IntakeRunOptions options,
             const std::atomic_bool& stop);

    RetrySummary run(const QList<RetryTarget>& targets);

signals:
    // Within the run of one provider at a time.
    void progress(int handled, int total);
    void notice(const QString& text);

private:
    DbConnection& db_;
    QString operatorCode_;
    QString hostName_;
    IntakeRunOptions options_;
    const std::atomic_bool& stop_;
};

} // namespace zorel::intake
