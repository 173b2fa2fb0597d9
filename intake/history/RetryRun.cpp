/*
 * Takes chosen messages in again by running the intake engine once per provider, TecNet first and
 * then ExpertSupplier. For each provider it collects the wanted ids, and the conflict documents to
 * take in as new, into its own copy of the options. It then opens a ProviderLink and gives the
 * engine a list function that keeps only the provider's waiting messages that are still wanted.
 * Ids left in the set after the run were not listed by the provider, and each run's figures are
 * added into one summary.
 */
#include "RetryRun.h"
#include "ProviderLink.h"

#include <QSet>

namespace zorel::intake {

RetryRun::RetryRun(DbConnection& db, QString operatorCode, QString hostName, IntakeRunOptions options,
                   const std::atomic_bool& stop)
    : db_(db), operatorCode_(std::move(operatorCode)), hostName_(std::move(hostName)), options_(options), stop_(stop)
{
}

RetrySummary RetryRun::run(const QList<RetryTarget>& targets)
{
    RetrySummary summary;
    for (Provider provider : {Provider::TecNet, Provider::ExpertSupplier}) {
        QSet<QString> wanted;
        // This is a copy per provider, so one provider's takeAsNew entries never reach the other
        // provider's run.
        IntakeRunOptions options = options_;
        for (const RetryTarget& t : targets) {
            if (t.provider != provider)
                continue;
            wanted.insert(t.messageId);
            if (!t.newDocumentMd5.isEmpty())
                options.takeAsNew.insert(t.messageId, t.newDocumentMd5);
        }
        // A provider with no target, or a stop asked before its turn, opens no link and adds
        // nothing to the summary.
        if (wanted.isEmpty() || stop_.load())
            continue;
        std::unique_ptr<ProviderLink> link = ProviderLink::open(provider, db_);
        IntakeEngine engine(link->intake(), db_, {provider, operatorCode_, hostName_, false}, stop_, options);
        connect(&engine, &IntakeEngine::progress, this, &RetryRun::progress);
        connect(&engine, &IntakeEngine::notice, this, &RetryRun::notice);
        const RunSummary s = engine.run([&] {
            QList<IntakeMessage> still;
            for (const IntakeMessage& m : link->waiting())
                if (wanted.remove(m.id))
                    still.append(m);
            return still;
        });
        summary.notWaiting += int(wanted.size());
        summary.runs.total += s.total;
        summary.runs.handled += s.handled;
        summary.runs.stopped = summary.runs.stopped || s.stopped;
        // This is not added up: the summary keeps the journal of the last provider that ran.
        summary.runs.journal = s.journal;
        summary.runs.accepted += s.accepted;
        summary.runs.alreadyAccepted += s.alreadyAccepted;
        summary.runs.refused += s.refused;
        summary.runs.failed += s.failed;
        summary.runs.conflicts += s.conflicts;
        summary.runs.unknown += s.unknown;
    }
    return summary;
}

} // namespace zorel::intake
