/*
 * Builds the node_exporter textfile for one company from the providers' run records and writes it
 * so that no reader sees a partial file. Exposition accumulates the text: family writes a metric's
 * HELP and TYPE once, then one sample per run whose sample function gives a value, and line
 * renders a sample with the company and provider labels plus any extra ones. The journal-derived
 * families leave out a run's sample when its health is missing or its journal unreadable, while
 * journal_readable reports that as 0.
 */
#include "MetricsFile.h"
#include "Error.h"

#include <QSaveFile>
#include <cmath>
#include <functional>

namespace zorel::intake {
namespace {

// A label value: backslash, double quote and line feed escaped.
QByteArray labelValue(const QString& text)
{
    QByteArray v = text.toUtf8();
    // The escapes of Prometheus label values, so a company name with a quote or a newline cannot
    // end the label early.
    v.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
    return v;
}

QByteArray number(double value)
{
    // Whole values print without decimals and others with three: 1700000000.0 gives "1700000000",
    // 1.23456 gives "1.235".
    return QByteArray::number(value, 'f', value == std::floor(value) ? 0 : 3);
}

class Exposition {
public:
    explicit Exposition(const QString& company) : company_(labelValue(company)) {}

    // One family: its header, then a sample of each run for which sample returns a value.
    void family(const char* name, const char* type, const char* help, const std::vector<ProviderRun>& runs,
                const std::function<std::optional<double>(const ProviderRun&)>& sample)
    {
        header(name, type, help);
        // A family whose sample gives nullopt for every run still writes its header.
        for (const ProviderRun& run : runs)
            if (const std::optional<double> value = sample(run))
                line(name, run, {}, *value);
    }

    void header(const char* name, const char* type, const char* help)
    {
        text_ += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    }

    void line(const char* name, const ProviderRun& run, const QByteArray& extraLabels, double value)
    {
        // extraLabels must start with a comma, for example ",outcome=\"refused\"", giving
        // name{company="X",provider="tecnet",outcome="refused"} 2.
        text_ += QByteArray(name) + "{company=\"" + company_ + "\",provider=\"" + labelValue(providerKey(run.provider)) +
                 '"' + extraLabels + "} " + number(value) + '\n';
    }

    const QByteArray& text() const { return text_; }

private:
    QByteArray company_;
    QByteArray text_;
};

std::optional<double> fromJournal(const ProviderRun& run, const std::function<std::optional<double>(const JournalHealth&)>& f)
{
    // f is called only when the journal could be read; otherwise the sample is left out rather
    // than written as 0.
    return run.health && run.health->journal ? f(*run.health) : std::nullopt;
}

} // namespace

QByteArray metricsText(const QString& company, const std::vector<ProviderRun>& runs)
{
    Exposition e(company);
    e.family("zorel_intake_last_run_timestamp_seconds", "gauge", "When this instance's last intake run started.", runs,
             [](const ProviderRun& r) { return r.startedAt; });
    e.family("zorel_intake_last_run_duration_seconds", "gauge", "How long this instance's last intake run took.", runs,
             [](const ProviderRun& r) { return r.duration; });
    e.family("zorel_intake_last_exit_status", "gauge",
             "The exit status of the last run for the provider (0 all taken, 1 some not taken, 2 failed, 3 busy).",
             runs, [](const ProviderRun& r) { return double(r.exitStatus); });

    e.header("zorel_intake_last_run_messages", "gauge", "Messages of the last run, by the journal's outcome.");
    for (const ProviderRun& run : runs) {
        // the usual outcomes always have a sample, so that a rule on them never sees it vanish
        std::map<QString, qint64> messages{{QStringLiteral("accepted"), 0},
                                           {QStringLiteral("already_accepted"), 0},
                                           {QStringLiteral("refused"), 0},
                                           {QStringLiteral("failed"), 0}};
        // The run's outcomes overwrite the zero entries or add new ones; the map writes them in
        // key order for each run.
        for (const auto& [outcome, n] : run.messages)
            messages[outcome] = n;
        for (const auto& [outcome, n] : messages)
            e.line("zorel_intake_last_run_messages", run, ",outcome=\"" + labelValue(outcome) + '"', double(n));
    }

    e.family("zorel_intake_journal_readable", "gauge",
             "1 when the run could read the company's intake journal (the metrics below come from it).", runs,
             [](const ProviderRun& r) { return r.health && r.health->journal ? 1.0 : 0.0; });
    e.family("zorel_intake_last_success_timestamp_seconds", "gauge",
             "When the last intake run of the provider that no failure stopped ended, on any machine (0: never).", runs,
             [](const ProviderRun& r) { return fromJournal(r, [](const JournalHealth& h) { return h.lastSuccessAt.value_or(0); }); });
    e.family("zorel_intake_acknowledges_pending", "gauge",
             "Accepted messages whose acknowledge or confirmation has not gone through.", runs,
             [](const ProviderRun& r) { return fromJournal(r, [](const JournalHealth& h) { return double(h.pendingAcknowledges); }); });
    e.family("zorel_intake_oldest_pending_acknowledge_age_seconds", "gauge",
             "How long ago the oldest message with its acknowledge pending was accepted (0: none).", runs,
             [](const ProviderRun& r) {
                 // With no pending acknowledge the age is reported as 0.
                 return fromJournal(r, [](const JournalHealth& h) { return h.ageOf(h.oldestPendingAt).value_or(0); });
             });
    return e.text();
}

void writeMetricsFile(const QString& path, const QByteArray& text)
{
    // QSaveFile writes to a temporary file and commit() renames it over path; on any failure it is
    // not committed and path keeps its old content.
    QSaveFile file(path);
    // readable by node_exporter, which runs as a user of its own
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                             QFileDevice::ReadOther) ||
        !file.commit())
        throw Error(QStringLiteral("Fisierul de metrici %1 nu a putut fi scris: %2").arg(path, file.errorString()));
}

} // namespace zorel::intake
