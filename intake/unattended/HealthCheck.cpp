/*
 * Turns what the intake journal says of each provider into one monitoring-plugin line and an exit
 * status. checkIntakeHealth finds the company's database through the directory, reads each
 * provider's JournalHealth and hands them to judgeHealth; database and other errors become an
 * UNKNOWN line instead. judgeHealth grades the age of the last successful intake and the count of
 * pending acknowledges against the thresholds, keeps the worst grade, joins the providers' texts
 * with "; " and appends performance data, with each name prefixed by the provider's key when there
 * is more than one provider.
 */
#include "HealthCheck.h"
#include "CompanyLogin.h"
#include "Error.h"
#include "UserAction.h"
#include "u_dmCon.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace zorel::intake {
namespace {

const char* statusWord(int status)
{
    // Any value other than the three named ones, kCheckUnknown included, prints as UNKNOWN.
    switch (status) {
    case kCheckOk: return "OK";
    case kCheckWarning: return "WARNING";
    case kCheckCritical: return "CRITICAL";
    default: return "UNKNOWN";
    }
}

QString line(int status, const QString& text, const QString& performance = {})
{
    // one line, and "|" starts the performance data
    const QString flat = text.simplified().replace(u'|', u'/');
    QString l = QStringLiteral("ZOREL INTAKE %1 - %2").arg(QLatin1String(statusWord(status)), flat);
    if (!performance.isEmpty())
        l += QStringLiteral(" | ") + performance;
    return l;
}

int levelOf(double value, qint64 warning, qint64 critical)
{
    // Both comparisons are strict: with the default ages 900 and 3600, 900 s is OK, 901 s WARNING
    // and 3601 s CRITICAL; with the pending defaults 1 and 10, one pending acknowledge is still OK
    // and two give WARNING.
    if (value > double(critical))
        return kCheckCritical;
    return value > double(warning) ? kCheckWarning : kCheckOk;
}

QString ageText(qint64 seconds)
{
    // Integer division truncates: 119 gives "119 s", 7199 gives "119 min", 7200 gives "2 ore" and
    // 172800 gives "2 zile".
    if (seconds < 120)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 2 * 3600)
        return QStringLiteral("%1 min").arg(seconds / 60);
    if (seconds < 2 * 86400)
        return QStringLiteral("%1 ore").arg(seconds / 3600);
    return QStringLiteral("%1 zile").arg(seconds / 86400);
}

// Rows of the last day worth watching: every outcome but the good ones, refused and failed always.
std::map<QString, qint64> troubleLastDay(const JournalHealth& h)
{
    // refused and failed start at zero so both always appear in the text and the performance data;
    // the std::map keeps the outcomes in key order.
    std::map<QString, qint64> trouble{{QStringLiteral("refused"), 0}, {QStringLiteral("failed"), 0}};
    for (const auto& [outcome, n] : h.outcomesLastDay)
        if (outcome != u"accepted" && outcome != u"already_accepted" && outcome != u"deleted")
            trouble[outcome] = n;
    return trouble;
}

} // namespace

CheckResult judgeHealth(const std::vector<std::pair<Provider, JournalHealth>>& healths, const CheckThresholds& limits)
{
    int worst = kCheckOk;
    QStringList texts;
    QStringList performance;
    // Names get a provider prefix only with several providers, so a single-provider check keeps
    // plain names such as "pending".
    const bool several = healths.size() > 1;
    for (const auto& [provider, h] : healths) {
        const QString key = providerKey(provider);
        // One provider without a journal makes the whole result UNKNOWN, whatever the providers
        // before it gave.
        if (!h.journal)
            return unknownHealth(QStringLiteral("jurnalul preluarilor nu exista in baza de date a companiei"));
        const QString prefix = several ? key + u'_' : QString();
        const std::optional<double> age = h.ageOf(h.lastSuccessAt);
        // Ages are floored to whole seconds and a negative age counts as 0.
        const qint64 ageSeconds = age ? qint64(std::max(0.0, std::floor(*age))) : 0;
        const qint64 pendingAge = h.oldestPendingAt ? qint64(std::max(0.0, std::floor(*h.ageOf(h.oldestPendingAt)))) : 0;

        // A provider that never had a successful intake is CRITICAL at once; std::max works
        // because OK, WARNING and CRITICAL are 0, 1 and 2.
        const int ageLevel = age ? levelOf(double(ageSeconds), limits.warningAge, limits.criticalAge) : kCheckCritical;
        const int pendingLevel = levelOf(double(h.pendingAcknowledges), limits.warningPending, limits.criticalPending);
        worst = std::max({worst, ageLevel, pendingLevel});

        QString text = key + QStringLiteral(": ") +
                       (age ? QStringLiteral("ultima preluare reusita acum %1").arg(ageText(ageSeconds))
                            : QStringLiteral("nicio preluare reusita"));
        text += QStringLiteral(", %1 confirmari in asteptare").arg(h.pendingAcknowledges);
        if (h.pendingAcknowledges > 0)
            text += QStringLiteral(" (cea mai veche de %1)").arg(ageText(pendingAge));
        const std::map<QString, qint64> trouble = troubleLastDay(h);
        text += QStringLiteral(", %1 refuzate in 24 ore").arg(trouble.at(QStringLiteral("refused")));
        texts << text;

        // With an age of 120 s and the default limits this gives "last_success_age=120s;900;3600";
        // with no success the value is "U".
        performance << QStringLiteral("%1last_success_age=%2;%3;%4")
                           .arg(prefix, age ? QString::number(ageSeconds) + u's' : QStringLiteral("U"))
                           .arg(limits.warningAge)
                           .arg(limits.criticalAge);
        performance << QStringLiteral("%1pending=%2;%3;%4")
                           .arg(prefix)
                           .arg(h.pendingAcknowledges)
                           .arg(limits.warningPending)
                           .arg(limits.criticalPending);
        performance << QStringLiteral("%1oldest_pending_age=%2s").arg(prefix).arg(pendingAge);
        for (const auto& [outcome, n] : trouble)
            performance << QStringLiteral("%1%2_24h=%3").arg(prefix, outcome).arg(n);
    }
    return {worst, line(worst, texts.join(QStringLiteral("; ")), performance.join(u' '))};
}

CheckResult unknownHealth(const QString& why)
{
    return {kCheckUnknown, line(kCheckUnknown, why)};
}

CheckResult checkIntakeHealth(const QString& company, const QList<Provider>& providers, const CheckThresholds& limits)
{
    // The connection is a local TdmCon, pointed at the company's database by pointAtCompany rather
    // than using the application's own.
    TdmCon con;
    std::vector<std::pair<Provider, JournalHealth>> healths;
    try {
        UserAction action;
        DbQuery directory = makeDirectoryQuery();
        pointAtCompany(con, directory, company);
        // The directory query is closed once the company's database has been found; only
        // con.conQel is read after it.
        directory.close();
        for (Provider provider : providers)
            healths.emplace_back(provider, readJournalHealth(con.conQel, provider));
    } catch (const DbError& e) {
        // no SQLSTATE: the server was never reached
        return unknownHealth((e.sqlState().isEmpty() ? QStringLiteral("baza de date nu raspunde: ")
                                                      : QStringLiteral("jurnalul preluarilor nu a putut fi citit: ")) +
                             e.message());
    } catch (const Error& e) {
        return unknownHealth(e.message());
    }
    return judgeHealth(healths, limits);
}

} // namespace zorel::intake
