#pragma once

#include "IntakeJournalTypes.h"

#include <QList>
#include <QObject>
#include <atomic>

namespace zorel {
class DbConnection;
}

namespace zorel::intake {

struct AckPendingSummary {
    int total = 0;
    int acknowledged = 0;
    int failed = 0;
    int skipped = 0;   // not of the kind the action takes, or acknowledged meanwhile
    int conflicts = 0; // a cleared document downloaded again with other content: not acknowledged
    bool stopped = false;
};

// What the acknowledges are for.
enum class AckOnly {
    // accepted messages whose own acknowledge failed: journaled "already accepted"
    LateAcknowledge,
    // failed or conflicting messages whose document the journal keeps, removed at the provider
    // without being taken in: journaled "deleted"
    Removal,
};

// Sends the acknowledge or confirmation of selected messages without calling the order
// procedure. Each message sent gets a journal row of its own, with how the acknowledge went;
// the selected row stays as it is. A late acknowledge of an accepted message whose document was
// cleared downloads it again and confirms it only when it is the document accepted. Holds the
// provider's run lease meanwhile, so that no intake run acknowledges the same message at the same
// time. Made and used on a worker thread.
class AckPendingRun : public QObject {
    Q_OBJECT
public:
    AckPendingRun(DbConnection& db, QString operatorCode, QString hostName, const std::atomic_bool& stop,
                  AckOnly kind = AckOnly::LateAcknowledge);

    // entryIds: the accepted rows, as the history shows them.
    AckPendingSummary run(const QList<qint64>& entryIds);

signals:
    void progress(int handled, int total);

private:
    void runProvider(Provider provider, const QList<qint64>& entryIds, AckPendingSummary& summary);

    DbConnection& db_;
    QString operatorCode_;
    QString hostName_;
    const std::atomic_bool& stop_;
    AckOnly kind_;
};

} // namespace zorel::intake
