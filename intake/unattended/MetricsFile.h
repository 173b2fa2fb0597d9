#pragma once

#include "IntakeJournalTypes.h"
#include "JournalHealth.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace zorel::intake {

// What one provider's run of zorel-intake came to, for the metrics file.
struct ProviderRun {
    Provider provider = Provider::TecNet;
    double startedAt = 0; // seconds since the epoch
    double duration = 0;  // seconds
    int exitStatus = 0;   // the provider's own status
    std::map<QString, qint64> messages; // this run's messages by the journal's outcome
    std::optional<JournalHealth> health; // nullopt: the journal could not be read
};

// The runs in Prometheus' text exposition format, as node_exporter's textfile collector reads
// it: each metric family once, with # HELP and # TYPE, one sample per provider labelled with
// the company and the provider.
QByteArray metricsText(const QString& company, const std::vector<ProviderRun>& runs);

// Writes text to a temporary file in path's folder and renames it over path, so that a reader
// sees the old file or the new one, never half of one. Throws Error on failure.
void writeMetricsFile(const QString& path, const QByteArray& text);

} // namespace zorel::intake
