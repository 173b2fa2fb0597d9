#include "Error.h"
#include "Settings.h"
#include "SettingsCheck.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

using namespace zorel;
using namespace zorel::test;

namespace {

Settings workable()
{
    Settings s;
    s.centralHost = QStringLiteral("db.example");
    s.centralPort = 5432;
    s.sslMode = QStringLiteral("verify-full");
    s.soundsBaseUrl = QStringLiteral("https://sunete.example/qelSounds/");
    return s;
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
    TestEnv* env = nullptr;
    QTemporaryDir files;

private slots:
    void initTestCase()
    {
        env = new TestEnv(false);
        QFile ca(files.filePath("ca.pem"));
        QVERIFY(ca.open(QIODevice::WriteOnly));
        ca.write("-----BEGIN CERTIFICATE-----\n");
    }
    void cleanupTestCase() { delete env; }

    void checkRefusesWhatCannotWork_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        const QString ca = files.filePath("ca.pem");
        const QString missing = files.filePath("missing.pem");
        QTest::newRow("good values") << "" << "" << "";
        QTest::newRow("good files") << "files" << ca << "";
        QTest::newRow("port 0") << "port" << "0" << "Portul 0 nu este intre 1 si 65535";
        QTest::newRow("port 65536") << "port" << "65536" << "Portul 65536 nu este intre 1 si 65535";
        QTest::newRow("port 65535") << "port" << "65535" << "";
        QTest::newRow("no server") << "host" << " " << "Serverul central lipseste";
        QTest::newRow("unknown ssl mode") << "sslmode" << "required" << "Mod SSL necunoscut: required";
        QTest::newRow("libpq's default ssl mode") << "sslmode" << "" << "";
        QTest::newRow("missing root certificate") << "sslrootcert" << missing
                                                  << "Certificatul radacina nu exista sau nu poate fi citit: " + missing;
        QTest::newRow("root certificate is a folder") << "sslrootcert" << files.path()
                                                      << "Certificatul radacina nu exista sau nu poate fi citit: " + files.path();
        QTest::newRow("missing ca bundle") << "ca_bundle" << missing
                                           << "Fisierul CA suplimentar nu exista sau nu poate fi citit: " + missing;
        QTest::newRow("negative journal days") << "journal" << "-1"
                                               << "Zilele de pastrare a documentelor in jurnal nu pot fi negative";
        QTest::newRow("sounds over ftp") << "sounds" << "ftp://sunete.example/"
                                         << "Adresa sunetelor nu este o adresa http sau https: ftp://sunete.example/";
        QTest::newRow("sounds without host") << "sounds" << "http://"
                                             << "Adresa sunetelor nu este o adresa http sau https: http://";
    }
    void checkRefusesWhatCannotWork()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, refusal);
        Settings s = workable();
        if (field == u"port") s.centralPort = value.toInt();
        else if (field == u"host") s.centralHost = value;
        else if (field == u"sslmode") s.sslMode = value;
        else if (field == u"sslrootcert") s.sslRootCert = value;
        else if (field == u"ca_bundle") s.caBundle = value;
        else if (field == u"sounds") s.soundsBaseUrl = value;
        else if (field == u"files") s.sslRootCert = s.caBundle = value;
        else if (field == u"journal") s.journalKeepDocumentsDays = value.toInt();
        QString refused;
        try {
            checkSettings(s);
        } catch (const Error& e) {
            refused = e.message();
        }
        QCOMPARE(refused, refusal);
    }

    void saveWritesEveryKeyAndKeepsSecretsPrivate_data()
    {
        QTest::addColumn<QString>("databasePassword");
        QTest::addColumn<QString>("operatorPassword");
        QTest::addColumn<bool>("private_");
        QTest::newRow("database password") << "parolă-Ș" << "" << true;
        QTest::newRow("operator password") << "" << "op" << true;
        QTest::newRow("no secret") << "" << "" << false;
    }
    void saveWritesEveryKeyAndKeepsSecretsPrivate()
    {
        QFETCH(QString, databasePassword);
        QFETCH(QString, operatorPassword);
        QFETCH(bool, private_);
        QFile::remove(env->configFile());
        Settings s = workable();
        s.centralPort = 6543;
        s.databasePassword = databasePassword;
        s.defaultOperatorPassword = operatorPassword;
        s.sslRootCert = files.filePath("ca.pem");
        s.caBundle = files.filePath("ca.pem");
        s.journalKeepDocumentsDays = 30;
        s.parallelRequests = 2;
        Settings::save(s);

        const QFile::Permissions others = QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther;
        if (private_)
            QCOMPARE(QFile::permissions(env->configFile()) & others, QFile::Permissions());
        const Settings read = Settings::current();
        QCOMPARE(read.centralHost, s.centralHost);
        QCOMPARE(read.centralPort, 6543);
        QCOMPARE(read.databasePassword, databasePassword);
        QCOMPARE(read.sslMode, s.sslMode);
        QCOMPARE(read.sslRootCert, s.sslRootCert);
        QCOMPARE(read.defaultOperatorPassword, operatorPassword);
        QCOMPARE(read.soundsBaseUrl, s.soundsBaseUrl);
        QCOMPARE(read.caBundle, s.caBundle);
        QCOMPARE(read.journalKeepDocumentsDays, 30);
        QCOMPARE(read.parallelRequests, 2);
        // an empty value leaves no key behind, so a password kept elsewhere leaves the file
        QCOMPARE(QSettings(env->configFile(), QSettings::IniFormat).contains("database/password"),
                 !databasePassword.isEmpty());
    }

    void saveKeepsKeysItDoesNotKnow()
    {
        env->writeSettings({{"network/future_key", "kept"}});
        Settings::save(workable());
        QCOMPARE(QSettings(env->configFile(), QSettings::IniFormat).value("network/future_key").toString(),
                 QStringLiteral("kept"));
    }

    void valuesAndDefaults()
    {
        env->writeSettings({{"database/central_host", "db.example"},
                            {"network/ca_bundle", "/tmp/ca.pem"},
                            {"network/proxy", " http://proxy.example:3128 "}});
        const Settings s = Settings::load();
        QCOMPARE(s.centralHost, QStringLiteral("db.example"));
        QCOMPARE(s.centralPort, 5432);
        QCOMPARE(s.defaultOperatorPassword, QStringLiteral("implicit-test"));
        QCOMPARE(s.caBundle, QStringLiteral("/tmp/ca.pem"));
        QCOMPARE(s.proxy, QStringLiteral("http://proxy.example:3128"));
        QVERIFY(s.databasePassword.isEmpty());
        QVERIFY(s.sslMode.isEmpty());
    }

    // A number the program cannot use falls back to the default: at most 16 requests in
    // flight; 0 days keeps the journal's documents forever.
    void numbersAsRead_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("read");
        const QString parallel = QStringLiteral("network/parallel_requests");
        QTest::newRow("requests: absent") << parallel << QString() << 1;
        QTest::newRow("requests: one after another") << parallel << "1" << 1;
        QTest::newRow("requests: four") << parallel << "4" << 4;
        QTest::newRow("requests: eight") << parallel << "8" << 8;
        QTest::newRow("requests: zero") << parallel << "0" << 1;
        QTest::newRow("requests: negative") << parallel << "-3" << 1;
        QTest::newRow("requests: not a number") << parallel << "multe" << 1;
        QTest::newRow("requests: above the cap") << parallel << "500" << kMaxParallelRequests;
        const QString keep = QStringLiteral("journal/keep_documents_days");
        QTest::newRow("days: absent") << keep << QString() << 365;
        QTest::newRow("days: a month") << keep << "30" << 30;
        QTest::newRow("days: zero, forever") << keep << "0" << 0;
        QTest::newRow("days: negative") << keep << "-1" << 365;
        QTest::newRow("days: not a number") << keep << "mereu" << 365;
    }
    void numbersAsRead()
    {
        QFETCH(QString, key);
        QFETCH(QString, written);
        QFETCH(int, read);
        env->writeSettings({{key, written}});
        if (written.isNull())
            QSettings(env->configFile(), QSettings::IniFormat).remove(key);
        const Settings s = Settings::load();
        QCOMPARE(key == u"journal/keep_documents_days" ? s.journalKeepDocumentsDays : s.parallelRequests, read);
    }

    // A lease term the intake cannot use falls back to the default.
    void leaseSecondsAsRead_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("read");
        QTest::newRow("absent") << QString() << 120;
        QTest::newRow("short, as the tests use") << "2" << 2;
        QTest::newRow("ten minutes") << "600" << 600;
        QTest::newRow("zero") << "0" << 120;
        QTest::newRow("negative") << "-5" << 120;
        QTest::newRow("not a number") << "doua minute" << 120;
    }
    void leaseSecondsAsRead()
    {
        QFETCH(QString, written);
        QFETCH(int, read);
        env->writeSettings({{"journal/lease_seconds", written}});
        if (written.isNull())
            QSettings(env->configFile(), QSettings::IniFormat).remove("journal/lease_seconds");
        QCOMPARE(Settings::load().journalLeaseSeconds, read);
    }

    void fileWithPasswordReadableByOthersIsRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("permissions");
        QTest::addColumn<bool>("refused");
        const int owner = int(QFile::ReadOwner | QFile::WriteOwner);
        QTest::newRow("database password, group-readable") << "database/password" << (owner | int(QFile::ReadGroup)) << true;
        QTest::newRow("operator password, world-readable") << "login/default_password" << (owner | int(QFile::ReadOther)) << true;
        QTest::newRow("proxy with a password, group-readable")
            << "network/proxy" << (owner | int(QFile::ReadGroup)) << true;
        QTest::newRow("database password, private") << "database/password" << owner << false;
    }
    void fileWithPasswordReadableByOthersIsRefused()
    {
        QFETCH(QString, key);
        QFETCH(int, permissions);
        QFETCH(bool, refused);
        env->writeSettings({{key, key == "network/proxy" ? "http://user:s3cret@proxy.example:3128" : "s3cret"}});
        QFile::setPermissions(env->configFile(), QFile::Permissions(permissions));
        try {
            Settings::load();
            QVERIFY(!refused);
        } catch (const Error& e) {
            QVERIFY(refused);
            QVERIFY2(e.message().contains(env->configFile()), qPrintable(e.message()));
            QVERIFY(e.message().contains("chmod 600"));
            QVERIFY(!e.message().contains("s3cret"));
        }
    }

    // Whoever may change the file could point the program at a server of theirs: refused
    // whether or not it holds a password, and the reason says what to do.
    void fileOthersMayChangeIsRefused_data()
    {
        QTest::addColumn<int>("permissions");
        QTest::addColumn<int>("owner"); // -1: the running user
        QTest::addColumn<QString>("refusal"); // empty: read
        const int own = int(QFile::ReadOwner | QFile::WriteOwner);
        const int readable = own | int(QFile::ReadGroup | QFile::ReadOther);
        QTest::newRow("group-writable") << (readable | int(QFile::WriteGroup)) << -1 << "chmod go-w";
        QTest::newRow("world-writable") << (readable | int(QFile::WriteOther)) << -1 << "chmod go-w";
        QTest::newRow("another user's") << readable << 65534 << "chown ";
        QTest::newRow("readable by all, writable by its owner") << readable << -1 << "";
    }
    void fileOthersMayChangeIsRefused()
    {
        QFETCH(int, permissions);
        QFETCH(int, owner);
        QFETCH(QString, refusal);
        env->writeSettings({{"database/central_host", "db.example"}});
        QSettings(env->configFile(), QSettings::IniFormat).remove("login/default_password");
        const QByteArray path = QFile::encodeName(env->configFile());
        if (owner >= 0 && ::getuid() != 0)
            QSKIP("only root can give a file to another user");
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(env->configFile(), QFile::ReadOwner | QFile::WriteOwner);
            QVERIFY(::chown(path.constData(), ::getuid(), ::getgid()) == 0);
        });
        QVERIFY(::chown(path.constData(), owner >= 0 ? uid_t(owner) : ::getuid(), ::getgid()) == 0);
        QVERIFY(QFile::setPermissions(env->configFile(), QFile::Permissions(permissions)));
        try {
            QCOMPARE(Settings::load().centralHost, QStringLiteral("db.example"));
            QVERIFY2(refusal.isEmpty(), "read");
        } catch (const Error& e) {
            QVERIFY2(!refusal.isEmpty(), qPrintable(e.message()));
            QVERIFY2(e.message().startsWith(QStringLiteral("Fisierul de setari ") + env->configFile() + u' '),
                     qPrintable(e.message()));
            QVERIFY2(e.message().contains(refusal), qPrintable(e.message()));
        }
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestSettings t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_settings.moc"
