#include "intake_process.h"
#include "test_faults_common.h"

#include <QCoreApplication>
#include <QtTest>

namespace zorel::test {
namespace {

const QString kTnUser = QStringLiteral("tn-user");
const QString kTnPass = QStringLiteral("tn-pass");
const QString kEsKey = QStringLiteral("es-key");

} // namespace

// Keeps only lines that start with "error: "; mid(7) drops that seven-character prefix.
QString IntakeRun::errors() const
{
    QStringList e;
    for (const QString& l : err.split(u'\n', Qt::SkipEmptyParts))
        if (l.startsWith(QStringLiteral("error: ")))
            e << l.mid(7);
    return e.join(u'\n');
}

QProcessEnvironment intakeEnvironment(const std::optional<QString>& password)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed first, so that nullopt means no variable even when the test program itself has one
    // set.
    env.remove(QStringLiteral("ZOREL_OPERATOR_PASSWORD"));
    if (password)
        env.insert(QStringLiteral("ZOREL_OPERATOR_PASSWORD"), *password);
    // run under a service, error lines would carry the journal's priority prefix
    env.remove(QStringLiteral("JOURNAL_STREAM"));
    return env;
}

void startIntake(QProcess& p, const QStringList& arguments, const QProcessEnvironment& env)
{
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZOREL_INTAKE_PROGRAM), arguments);
    // On failure QVERIFY2 marks the test failed and returns from this helper only; the caller goes
    // on.
    QVERIFY2(p.waitForStarted(10000), qPrintable(p.errorString()));
}

IntakeRun finishIntake(QProcess& p)
{
    IntakeRun r;
    // Waits two minutes at most. A run still going then only draws a warning, and its exit status
    // and output are read as they stand.
    if (!p.waitForFinished(120000))
        qWarning("zorel-intake did not finish");
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

IntakeRun runIntake(const QStringList& arguments, const QProcessEnvironment& env)
{
    QProcess p;
    startIntake(p, arguments, env);
    return finishIntake(p);
}

IntakeProviders::IntakeProviders(OwnCompanyDatabase& db, QString idPrefix)
    : tn(kTnUser, kTnPass), es(kEsKey), idPrefix_(std::move(idPrefix))
{
    tn.start();
    es.start();
    // One exec carries both updates: the TECNET row gets user name and password, while the
    // ExpertSupp_standard row gets only user_pass, which holds the key.
    db.exec(QStringLiteral("update firma_servicii_web set protocol_transmisie = 'http', adresa_ip = %1, "
                           "user_name = %2, user_pass = %3 where firma = 'TECNET';"
                           "update firma_servicii_web set protocol_transmisie = 'http', adresa_ip = %4, "
                           "user_pass = %5 where firma = 'ExpertSupp_standard'")
                .arg(sqlLiteral(tn.address()), sqlLiteral(kTnUser), sqlLiteral(kTnPass), sqlLiteral(es.baseAddress()),
                     sqlLiteral(kEsKey)));
}

QString IntakeProviders::add(const QString& provider, const QString& buyer)
{
    // The counter is shared by every IntakeProviders in the process. Together with the prefix and
    // process id, as in "p-4242-3", it keeps ids distinct across instances and across runs of the
    // program.
    static int counter = 0;
    const QString id = QStringLiteral("%1-%2-%3").arg(idPrefix_).arg(QCoreApplication::applicationPid()).arg(++counter);
    if (provider == u"tecnet")
        tn.addMessage(id, tecNetOrderXml(id, buyer, {{QStringLiteral("ART-1"), QStringLiteral("2")}}));
    else
        es.addDocument(id, QStringLiteral("ORDERS"),
                       QStringLiteral(R"({"orderNumber": "%1", "buyer": "%2", "lines": [{"item": "ART-1", "quantity": 2}]})")
                           .arg(id, buyer)
                           .toUtf8());
    return id;
}

QStringList IntakeProviders::waiting(const QString& provider) const
{
    return provider == u"tecnet" ? tn.remainingIds() : es.remainingIds();
}

QStringList IntakeProviders::acknowledged(const QString& provider) const
{
    if (provider == u"tecnet")
        return tn.acknowledgedIds();
    QStringList ids;
    // Only accepted confirmations count as acknowledged.
    for (const auto& c : es.confirmations())
        if (c.accepted)
            ids << c.documentId;
    return ids;
}

std::shared_ptr<ReplyHold> IntakeProviders::holdFetch(const QString& provider, int nth)
{
    auto hold = std::make_shared<ReplyHold>();
    if (provider == u"tecnet")
        tn.failRequest(TecNetStandin::Request::Fetch, TecNetStandin::Fault::held(hold), nth);
    else
        es.failCall(ExpertSuppStandin::Call::Download, ExpertSuppStandin::Fault::held(hold), nth);
    return hold;
}

std::shared_ptr<ReplyHold> IntakeProviders::holdAcknowledge(const QString& provider, int nth)
{
    auto hold = std::make_shared<ReplyHold>();
    if (provider == u"tecnet")
        tn.failRequest(TecNetStandin::Request::Acknowledge, TecNetStandin::Fault::held(hold), nth);
    else
        es.failCall(ExpertSuppStandin::Call::Confirm, ExpertSuppStandin::Fault::held(hold), nth);
    return hold;
}

} // namespace zorel::test
