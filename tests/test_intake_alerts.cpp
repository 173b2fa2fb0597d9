// The systemd units of the unattended intake as the package ships them: checked by the real
// systemd-analyze, the service's command line with and without a metrics folder, and the
// failure unit's script handing the administrator's command what it needs.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kUnits = QStringLiteral(ZOREL_SYSTEMD_UNIT_DIR);

struct Ran {
    int exitCode = -1;
    QString out;
    QString err;
};

Ran run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
        const QByteArray& input = {})
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    if (!p.waitForStarted(10000))
        return {-1, {}, p.errorString()};
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

bool writeFile(const QString& path, const QByteArray& content, QFileDevice::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return false;
    f.close();
    return permissions == QFileDevice::Permissions{} || f.setPermissions(permissions);
}

const QFileDevice::Permissions kExecutable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// A script that writes its arguments, one a line, and then its standard input into out.
QByteArray recorder(const QString& out)
{
    return QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\necho '--stdin--' >> '%1'\ncat >> '%1'\n")
        .arg(out)
        .toUtf8();
}

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestIntakeAlerts : public QObject {
    Q_OBJECT
private slots:
    void unitsVerify_data();
    void unitsVerify();
    void serviceCommandLine_data();
    void serviceCommandLine();
    void onFailureCommand_data();
    void onFailureCommand();
};

void TestIntakeAlerts::unitsVerify_data()
{
    QTest::addColumn<QString>("unit");
    QTest::newRow("intake service") << "zorel-intake@demo-tecnet.service";
    QTest::newRow("intake timer") << "zorel-intake@demo-tecnet.timer";
    QTest::newRow("failure service") << "zorel-intake-failure@demo-tecnet.service";
}

// systemd-analyze verify in a root laid out as the installed package's, beside the system's
// own units: unknown keys, bad specifiers, missing programs and dependencies all show.
void TestIntakeAlerts::unitsVerify()
{
    QFETCH(QString, unit);
    QTemporaryDir root;
    const QString r = root.path();
    QVERIFY(QDir(r).mkpath("usr/lib/systemd") && QDir(r).mkpath("usr/bin") && QDir(r).mkpath("usr/lib/zorel"));
    QVERIFY(QFile::link("usr/bin", r + "/bin") && QFile::link("usr/lib", r + "/lib"));
    QCOMPARE(run("cp", {"-a", "/usr/lib/systemd/system", r + "/usr/lib/systemd/"}).exitCode, 0);
    QVERIFY(QFile::copy("/bin/sh", r + "/usr/bin/sh"));
    QVERIFY(QFile::copy(QStringLiteral(ZOREL_INTAKE_PROGRAM), r + "/usr/bin/zorel-intake"));
    QVERIFY(QFile::copy(kUnits + "/zorel-intake-on-failure", r + "/usr/lib/zorel/zorel-intake-on-failure"));
    for (const QString& name : QDir(kUnits).entryList({"*.service", "*.timer"}, QDir::Files)) {
        QFile::remove(r + "/usr/lib/systemd/system/" + name);
        QVERIFY(QFile::copy(kUnits + u'/' + name, r + "/usr/lib/systemd/system/" + name));
    }
    QVERIFY(writeFile(r + "/etc/zorel/intake/demo-tecnet.env", "ZOREL_COMPANY=Demo Company\nZOREL_OPERATOR=OP1\n"));
    QVERIFY(writeFile(r + "/etc/zorel/intake/demo-tecnet.password", "parola1\n"));

    const Ran v = run("systemd-analyze", {"verify", "--man=no", "--root=" + r, unit});
    QVERIFY2(v.exitCode == 0 && v.err.trimmed().isEmpty() && v.out.trimmed().isEmpty(), qPrintable(v.err + v.out));
}

void TestIntakeAlerts::serviceCommandLine_data()
{
    QTest::addColumn<QString>("metricsDir");
    QTest::addColumn<QStringList>("arguments");
    const QStringList common{"--company", "Demo Company SRL", "--operator", "OP 1", "--provider", "tecnet",
                             "--password-file", "/run/credentials/zorel-intake@demo-tecnet.service/password"};
    QTest::newRow("without a metrics folder") << "" << common;
    QTest::newRow("with a metrics folder")
        << "/var/lib/zorel metrics" << common + QStringList{"--metrics-file", "/var/lib/zorel metrics/zorel-intake-demo-tecnet.prom"};
}

// The service's ExecStart run by sh as systemd would (its $$ and specifiers resolved): the
// environment file's values stay whole words, and the metrics option appears only with a folder.
void TestIntakeAlerts::serviceCommandLine()
{
    QFETCH(QString, metricsDir);
    QFETCH(QStringList, arguments);
    QTemporaryDir folder;
    const QString seen = folder.filePath("arguments");
    const QString program = folder.filePath("zorel-intake");
    QVERIFY(writeFile(program, recorder(seen), kExecutable));

    const QString unit = readAll(kUnits + "/zorel-intake@.service");
    const QRegularExpressionMatch exec =
        QRegularExpression(QStringLiteral("^ExecStart=/bin/sh -c '(.*)'$"), QRegularExpression::MultilineOption).match(unit);
    QVERIFY2(exec.hasMatch(), qPrintable(unit));
    QString script = exec.captured(1);
    script.replace("$$", "$")
        .replace("%i", "demo-tecnet")
        .replace("%d", "/run/credentials/zorel-intake@demo-tecnet.service")
        .replace("/usr/bin/zorel-intake", program);
    QVERIFY(!script.contains(u'%'));

    QProcessEnvironment env;
    env.insert("PATH", "/usr/bin:/bin");
    env.insert("ZOREL_COMPANY", "Demo Company SRL");
    env.insert("ZOREL_OPERATOR", "OP 1");
    env.insert("ZOREL_PROVIDER", "tecnet");
    if (!metricsDir.isEmpty())
        env.insert("ZOREL_METRICS_DIR", metricsDir);
    QCOMPARE(run("/bin/sh", {"-c", script}, env).exitCode, 0);
    QCOMPARE(readAll(seen).section("--stdin--", 0, 0).split(u'\n', Qt::SkipEmptyParts), arguments);
}

void TestIntakeAlerts::onFailureCommand_data()
{
    QTest::addColumn<QString>("command"); // "executable", "not executable", "absent"
    QTest::addColumn<bool>("runs");
    QTest::newRow("the administrator's command") << "executable" << true;
    QTest::newRow("a command that may not run") << "not executable" << false;
    QTest::newRow("no command") << "absent" << false;
}

// The failure unit's script gives the command the instance, the exit status systemd reports
// and the failed run's last lines (as its third argument and on its standard input), read from
// the journal by the run's invocation id. journald does not run here: journalctl is a
// stand-in that records how it was asked and answers with two lines.
void TestIntakeAlerts::onFailureCommand()
{
    QFETCH(QString, command);
    QFETCH(bool, runs);
    QTemporaryDir folder;
    const QString bin = folder.filePath("bin");
    const QString asked = folder.filePath("journalctl-arguments");
    const QString received = folder.filePath("received");
    QVERIFY(writeFile(bin + "/journalctl",
                      QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n"
                                     "printf 'error: Err: Apel EDI Tecnet, StatusCode=503\\n"
                                     "summary\\ttecnet\\ttotal=0 status=2\\n'\n")
                          .arg(asked)
                          .toUtf8(),
                      kExecutable));
    const QString commandPath = folder.filePath("on-failure");
    if (command != u"absent")
        QVERIFY(writeFile(commandPath, recorder(received),
                          command == u"executable" ? kExecutable : QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    QProcessEnvironment env;
    env.insert("PATH", bin + ":/usr/bin:/bin");
    env.insert("ZOREL_ON_FAILURE", commandPath);
    env.insert("MONITOR_EXIT_STATUS", "2");
    env.insert("MONITOR_INVOCATION_ID", "0123456789abcdef0123456789abcdef");
    const Ran r = run("/bin/sh", {kUnits + "/zorel-intake-on-failure", "demo-tecnet"}, env);
    QCOMPARE(r.exitCode, 0);
    if (!runs) {
        QVERIFY(!QFile::exists(received));
        QVERIFY2(r.out.contains("nicio alerta pentru zorel-intake@demo-tecnet.service"), qPrintable(r.out));
        return;
    }
    const QString lines = "error: Err: Apel EDI Tecnet, StatusCode=503\nsummary\ttecnet\ttotal=0 status=2";
    QCOMPARE(readAll(received), "demo-tecnet\n2\n" + lines + "\n--stdin--\n" + lines + u'\n');
    const QStringList journalctl = readAll(asked).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(journalctl.contains("_SYSTEMD_INVOCATION_ID=0123456789abcdef0123456789abcdef"), qPrintable(journalctl.join(u' ')));
    QVERIFY(journalctl.contains("--lines=30"));
}

QTEST_GUILESS_MAIN(TestIntakeAlerts)

#include "test_intake_alerts.moc"
