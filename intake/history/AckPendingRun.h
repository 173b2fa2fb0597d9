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
    int skipped = 0; // not accepted, or acknowledged meanwhile
    bool stopped = false;
};

// Sends the acknowledge or confirmation of accepted messages whose own one failed, without
// calling the order procedure again. Each message sent gets a journal row of its own
// ("already accepted", with how the acknowledge went); the accepted row stays as it is. Holds
// the provider's run lease meanwhile, so that no intake run acknowledges the same message at
// the same time. Made and used on a worker thread.
class AckPendingRun : public QObject {
    Q_OBJECT
public:
    AckPendingRun(DbConnection& db, QString operatorCode, QString hostName, const std::atomic_bool& stop);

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
};

} // namespace zorel::intake
