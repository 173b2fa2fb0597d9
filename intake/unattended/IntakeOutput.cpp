/*
 * Writes zorel-intake's per-message and summary lines to out, as tab-separated text or as one JSON
 * object per line, and its errors and warnings to err. Whether err is the system journal is
 * decided once, in the constructor; from then on diagnostic prefixes every line of an error or
 * warning with its priority. Each write is flushed at once.
 */
#include "IntakeOutput.h"
#include "JournalStream.h"

#include <nlohmann/json.hpp>

namespace zorel::intake {
namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString& text)
{
    // toStdString yields UTF-8, which is what the JSON library expects in its strings.
    return text.toStdString();
}

QString fromJson(const Json& j)
{
    // dump(-1) writes compact JSON on a single line with non-ASCII characters kept as they are;
    // invalid UTF-8 is replaced instead of making dump throw. ordered_json keeps the keys in the
    // order they were set.
    return QString::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace

IntakeOutput::IntakeOutput(bool json, std::FILE* out, std::FILE* err)
    : json_(json), out_(out), err_(err), journal_(isJournalStream(err))
{
}

// In the system journal an error line gets priority "err" and a warning "warning" (each line of
// a text of several lines), so that journalctl -p err lists the errors alone.
void IntakeOutput::diagnostic(const char* level, const char* kind, const QString& text)
{
    // With the journal, "a\nb" at level "<3>" becomes "<3>error: a" and "<3>b"; without it the
    // text is written unchanged after "error: ".
    QByteArray line = kind + (": " + text.toUtf8());
    if (journal_)
        line = level + line.replace("\n", QByteArray("\n") + level);
    std::fprintf(err_, "%s\n", line.constData());
    std::fflush(err_);
}

QString IntakeOutput::escaped(const QString& text)
{
    QString s;
    s.reserve(text.size());
    // Each character is handled once, so "a\tb\\" becomes "a\\tb\\\\" and no escape is escaped
    // again.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\': s += QStringLiteral("\\\\"); break;
        case u'\t': s += QStringLiteral("\\t"); break;
        case u'\r': s += QStringLiteral("\\r"); break;
        case u'\n': s += QStringLiteral("\\n"); break;
        default: s += c;
        }
    }
    return s;
}

void IntakeOutput::line(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out_);
    // whoever reads the lines (a journal, a pipe) sees each message as it ends
    std::fflush(out_);
}

void IntakeOutput::message(Provider provider, const QString& id, Outcome outcome, bool acknowledged, const QString& text)
{
    if (json_) {
        Json j;
        j["provider"] = utf8(providerKey(provider));
        j["message"] = utf8(id);
        j["outcome"] = utf8(outcomeKey(outcome));
        j["acknowledged"] = acknowledged;
        j["text"] = utf8(text);
        line(fromJson(j));
        return;
    }
    // The text form carries the provider, id and text only; outcome and acknowledged appear only
    // in JSON.
    line(providerKey(provider) + u'\t' + escaped(id) + u'\t' + escaped(text));
}

void IntakeOutput::summary(Provider provider, const ProviderSummary& s)
{
    if (json_) {
        Json counts;
        counts["total"] = s.run.total;
        counts["accepted"] = s.run.accepted;
        counts["already_accepted"] = s.run.alreadyAccepted;
        counts["refused"] = s.run.refused;
        counts["failed"] = s.run.failed;
        counts["conflict"] = s.run.conflicts;
        counts["unknown"] = s.run.unknown;
        counts["elsewhere"] = s.run.elsewhere;
        counts["unacknowledged"] = s.unacknowledged;
        counts["stopped"] = s.run.stopped;
        // In JSON stopped is a boolean and status a number; the text form writes stopped as yes or
        // no.
        counts["status"] = s.status;
        Json j;
        j["provider"] = utf8(providerKey(provider));
        j["summary"] = counts;
        line(fromJson(j));
        return;
    }
    // Each chained arg() fills the lowest-numbered placeholder left, so %10, %11 and %12 are
    // filled in turn after %9.
    line(QStringLiteral("summary\t%1\ttotal=%2 accepted=%3 already_accepted=%4 refused=%5 failed=%6 "
                        "conflict=%7 unknown=%8 elsewhere=%9 unacknowledged=%10 stopped=%11 status=%12")
             .arg(providerKey(provider))
             .arg(s.run.total)
             .arg(s.run.accepted)
             .arg(s.run.alreadyAccepted)
             .arg(s.run.refused)
             .arg(s.run.failed)
             .arg(s.run.conflicts)
             .arg(s.run.unknown)
             .arg(s.run.elsewhere)
             .arg(s.unacknowledged)
             .arg(s.run.stopped ? QStringLiteral("yes") : QStringLiteral("no"))
             .arg(s.status));
}

void IntakeOutput::waiting(Provider provider, const QString& id, const QString& type)
{
    if (json_) {
        Json j;
        j["provider"] = utf8(providerKey(provider));
        j["message"] = utf8(id);
        j["type"] = utf8(type);
        line(fromJson(j));
        return;
    }
    line(providerKey(provider) + u'\t' + escaped(id) + u'\t' + escaped(type));
}

void IntakeOutput::waitingSummary(Provider provider, int waiting, int status)
{
    if (json_) {
        Json counts;
        counts["waiting"] = waiting;
        counts["status"] = status;
        Json j;
        j["provider"] = utf8(providerKey(provider));
        j["summary"] = counts;
        line(fromJson(j));
        return;
    }
    line(QStringLiteral("summary\t%1\twaiting=%2 status=%3").arg(providerKey(provider)).arg(waiting).arg(status));
}

void IntakeOutput::error(const QString& text)
{
    // "<3>" and "<4>" are the syslog levels err and warning, used only when err is the journal.
    diagnostic("<3>", "error", text);
}

void IntakeOutput::warning(const QString& text)
{
    diagnostic("<4>", "warning", text);
}

} // namespace zorel::intake
