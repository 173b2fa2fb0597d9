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
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("show this help")};
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("show the program's version")};

    Parser()
    {
        p.setApplicationDescription(QStringLiteral("Takes in the orders waiting at the EDI providers, unattended."));
        p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        p.addOptions({company, operatorCode, provider, listOnly, json, withoutJournal, passwordFile, help, version});
    }
};

QString single(const QCommandLineParser& p, const QCommandLineOption& option)
{
    const QStringList values = p.values(option);
    if (values.size() > 1)
        throw UsageError(QStringLiteral("--%1 se da o singura data").arg(option.names().constLast()));
    return values.isEmpty() ? QString() : values.constFirst();
}

} // namespace

UnattendedOptions parseUnattendedOptions(const QStringList& arguments)
{
    Parser parser;
    if (!parser.p.parse(arguments))
        throw UsageError(parser.p.errorText());
    UnattendedOptions o;
    o.help = parser.p.isSet(parser.help);
    o.version = parser.p.isSet(parser.version);
    if (o.help || o.version)
        return o;
    if (!parser.p.positionalArguments().isEmpty())
        throw UsageError(QStringLiteral("Argument neasteptat: ") + parser.p.positionalArguments().constFirst());

    o.company = single(parser.p, parser.company);
    o.operatorCode = single(parser.p, parser.operatorCode);
    const QString provider = single(parser.p, parser.provider);
    o.passwordFile = single(parser.p, parser.passwordFile);
    o.listOnly = parser.p.isSet(parser.listOnly);
    o.json = parser.p.isSet(parser.json);
    o.withoutJournal = parser.p.isSet(parser.withoutJournal);
    if (o.company.isEmpty())
        throw UsageError(QStringLiteral("Lipseste --company"));
    if (o.operatorCode.isEmpty())
        throw UsageError(QStringLiteral("Lipseste --operator"));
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
    if (parser.p.isSet(parser.passwordFile) && o.passwordFile.isEmpty())
        throw UsageError(QStringLiteral("--password-file cere un fisier"));
    return o;
}

QString unattendedUsage()
{
    Parser parser;
    return QStringLiteral("Usage: zorel-intake --company NAME --operator CODE --provider tecnet|expertsupplier|all "
                          "[--list-only] [--json] [--without-journal] [--password-file FILE]\n") +
           parser.p.helpText().section(u'\n', 1);
}

} // namespace zorel::intake
