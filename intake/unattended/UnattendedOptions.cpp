/*
 * Turns zorel-intake's command line into UnattendedOptions, throwing UsageError for any mistake.
 * Parser holds a QCommandLineParser with every option registered; it is built afresh for parsing
 * and again for the help text, so both list the same options. single, duration and count read one
 * option's value, refusing a repeated option and, for the last two, malformed or negative numbers.
 * parseUnattendedOptions reads every value first and only then checks how they combine.
 * asksForCheck lets the caller tell a check's usage errors apart without a parse.
 */
#include "UnattendedOptions.h"

#include <QCommandLineParser>

namespace zorel::intake {
namespace {

struct Parser {
    QCommandLineParser p;
    QCommandLineOption company{QStringLiteral("company"), QStringLiteral("the company, as named in the directory"),
                               QStringLiteral("NAME")};
    QCommandLineOption operatorCode{QStringLiteral("operator"), QStringLiteral("the operator code"),
                                    QStringLiteral("CODE")};
    QCommandLineOption provider{QStringLiteral("provider"), QStringLiteral("tecnet, expertsupplier or all"),
                                QStringLiteral("PROVIDER")};
    QCommandLineOption listOnly{QStringLiteral("list-only"),
                                QStringLiteral("only list the waiting messages (no order procedure, no acknowledge)")};
    QCommandLineOption json{QStringLiteral("json"), QStringLiteral("print one JSON object per line")};
    QCommandLineOption withoutJournal{
        QStringLiteral("without-journal"),
        QStringLiteral("take orders in even when the intake journal is unavailable (no lease: a pooler or a racing "
                       "run may then take an order twice)")};
    QCommandLineOption passwordFile{
        QStringLiteral("password-file"),
        QStringLiteral("read the operator's password from FILE (readable by its owner only); "
                       "otherwise from the environment variable ZOREL_OPERATOR_PASSWORD"),
        QStringLiteral("FILE")};
    QCommandLineOption metricsFile{
        QStringLiteral("metrics-file"),
        QStringLiteral("after the run, write its metrics for node_exporter's textfile collector to PATH "
                       "(through a temporary file in the same folder)"),
        QStringLiteral("PATH")};
    QCommandLineOption check{QStringLiteral("check"),
                             QStringLiteral("judge the intake's health from the journal, as a monitoring plugin "
                                            "(exit 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN); takes nothing in")};
    QCommandLineOption warningAge{QStringLiteral("warning-age"),
                                  QStringLiteral("--check: WARNING when the last successful run is older (default 15m)"),
                                  QStringLiteral("D")};
    QCommandLineOption criticalAge{QStringLiteral("critical-age"),
                                   QStringLiteral("--check: CRITICAL when the last successful run is older (default 1h)"),
                                   QStringLiteral("D")};
    QCommandLineOption warningPending{
        QStringLiteral("warning-pending"),
        QStringLiteral("--check: WARNING with more acknowledges pending (default 1)"), QStringLiteral("N")};
    QCommandLineOption criticalPending{
        QStringLiteral("critical-pending"),
        QStringLiteral("--check: CRITICAL with more acknowledges pending (default 10)"), QStringLiteral("N")};
    // An ordinary option rather than Qt's built-in help, so parsing only flags it and the caller
    // prints unattendedUsage itself.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("show this help")};
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("show the program's version")};

    Parser()
    {
        p.setApplicationDescription(QStringLiteral("Takes in the orders waiting at the EDI providers, unattended."));
        // In this mode -company is read as --company, which is why asksForCheck also accepts
        // -check.
        p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        p.addOptions({company, operatorCode, provider, listOnly, json, withoutJournal, passwordFile, metricsFile, check, warningAge,
                      criticalAge, warningPending, criticalPending, help, version});
    }
};

// Returns the option's one value, or an empty string when it was not given; a repeat such as
// --company A --company B throws, naming the option by its last name.
QString single(const QCommandLineParser& p, const QCommandLineOption& option)
{
    const QStringList values = p.values(option);
    if (values.size() > 1)
        throw UsageError(QStringLiteral("--%1 se da o singura data").arg(option.names().constLast()));
    return values.isEmpty() ? QString() : values.constFirst();
}

// A duration in seconds, or with a unit: 90, 90s, 15m, 1h, 2d.
qint64 duration(const QCommandLineParser& p, const QCommandLineOption& option, qint64 fallback)
{
    const QString text = single(p, option);
    if (text.isEmpty())
        return fallback;
    // The suffix is tested on text, whose last character matches at most one unit, so at most one
    // chop happens: 15m gives unit 60 and digits 15, hence 900 seconds, while 90 keeps unit 1 and
    // gives 90.
    static const QList<std::pair<QChar, qint64>> units{{u's', 1}, {u'm', 60}, {u'h', 3600}, {u'd', 86400}};
    qint64 unit = 1;
    QString digits = text;
    for (const auto& [suffix, seconds] : units) {
        if (text.endsWith(suffix)) {
            unit = seconds;
            digits.chop(1);
        }
    }
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    // A malformed value such as 15min (no unit matched, so the whole text must be a number), a
    // lone m (nothing left after the chop), or a negative value is a usage error.
    if (!ok || value < 0)
        throw UsageError(QStringLiteral("--%1 cere o durata (secunde, sau cu s, m, h, d): %2")
                             .arg(option.names().constLast(), text));
    return value * unit;
}

// Like duration but without units; 0 is accepted and a negative count is refused.
qint64 count(const QCommandLineParser& p, const QCommandLineOption& option, qint64 fallback)
{
    const QString text = single(p, option);
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < 0)
        throw UsageError(QStringLiteral("--%1 cere un numar: %2").arg(option.names().constLast(), text));
    return value;
}

} // namespace

// Looks at the raw arguments without the parser, so it answers even when the parse itself threw;
// only these two exact spellings count.
bool asksForCheck(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--check")) || arguments.contains(QStringLiteral("-check"));
}

UnattendedOptions parseUnattendedOptions(const QStringList& arguments)
{
    Parser parser;
    // Unknown options and options missing their value fail here with the parser's own message.
    if (!parser.p.parse(arguments))
        throw UsageError(parser.p.errorText());
    UnattendedOptions o;
    o.help = parser.p.isSet(parser.help);
    o.version = parser.p.isSet(parser.version);
    // Help and version return before any other check, so --help works without --company or
    // --provider.
    if (o.help || o.version)
        return o;
    if (!parser.p.positionalArguments().isEmpty())
        throw UsageError(QStringLiteral("Argument neasteptat: ") + parser.p.positionalArguments().constFirst());

    // single throws on a repeat, so a repeated option is reported before any missing or
    // conflicting one.
    o.company = single(parser.p, parser.company);
    o.operatorCode = single(parser.p, parser.operatorCode);
    const QString provider = single(parser.p, parser.provider);
    o.passwordFile = single(parser.p, parser.passwordFile);
    o.listOnly = parser.p.isSet(parser.listOnly);
    o.json = parser.p.isSet(parser.json);
    o.withoutJournal = parser.p.isSet(parser.withoutJournal);
    o.metricsFile = single(parser.p, parser.metricsFile);
    o.check = parser.p.isSet(parser.check);
    // Thresholds not given on the command line keep CheckThresholds' defaults.
    const CheckThresholds defaults;
    o.thresholds.warningAge = duration(parser.p, parser.warningAge, defaults.warningAge);
    o.thresholds.criticalAge = duration(parser.p, parser.criticalAge, defaults.criticalAge);
    o.thresholds.warningPending = count(parser.p, parser.warningPending, defaults.warningPending);
    o.thresholds.criticalPending = count(parser.p, parser.criticalPending, defaults.criticalPending);
    // The combination checks run only after every value is read, so a malformed threshold is
    // reported before a missing --company.
    if (o.company.isEmpty())
        throw UsageError(QStringLiteral("Lipseste --company"));
    // A check only reads the journal, so listing, metrics and a password file are refused with it.
    if (o.check && (o.listOnly || !o.metricsFile.isEmpty() || !o.passwordFile.isEmpty()))
        throw UsageError(QStringLiteral("--check nu se foloseste cu --list-only, --metrics-file sau --password-file"));
    if (o.listOnly && !o.metricsFile.isEmpty())
        throw UsageError(QStringLiteral("--metrics-file nu se foloseste cu --list-only"));
    // isSet together with an empty value, as for --metrics-file "", is told apart from the option
    // not given at all.
    if (parser.p.isSet(parser.metricsFile) && o.metricsFile.isEmpty())
        throw UsageError(QStringLiteral("--metrics-file cere un fisier"));
    // Only a check may go without an operator code.
    if (o.operatorCode.isEmpty() && !o.check)
        throw UsageError(QStringLiteral("Lipseste --operator"));
    // Provider names must match exactly; all runs TecNet first, then ExpertSupplier, and that
    // order is the order of the run.
    if (provider == QStringLiteral("tecnet"))
        o.providers = {Provider::TecNet};
    else if (provider == QStringLiteral("expertsupplier"))
        o.providers = {Provider::ExpertSupplier};
    else if (provider == QStringLiteral("all"))
        o.providers = {Provider::TecNet, Provider::ExpertSupplier};
    else if (provider.isEmpty())
        throw UsageError(QStringLiteral("Lipseste --provider"));
    else
        throw UsageError(QStringLiteral("Furnizor necunoscut: %1 (tecnet, expertsupplier sau all)").arg(provider));
    // Checked after the provider, so a missing or unknown provider is reported first.
    if (parser.p.isSet(parser.passwordFile) && o.passwordFile.isEmpty())
        throw UsageError(QStringLiteral("--password-file cere un fisier"));
    return o;
}

// Puts a two-line synopsis of its own before the parser's help text, from which the first line,
// Qt's generated usage line, is dropped.
QString unattendedUsage()
{
    Parser parser;
    return QStringLiteral("Usage: zorel-intake --company NAME --operator CODE --provider tecnet|expertsupplier|all "
                          "[--list-only] [--json] [--without-journal] [--password-file FILE] [--metrics-file PATH]\n"
                          "       zorel-intake --check --company NAME --provider tecnet|expertsupplier|all "
                          "[--warning-age D] [--critical-age D] [--warning-pending N] [--critical-pending N]\n") +
           parser.p.helpText().section(u'\n', 1);
}

} // namespace zorel::intake
