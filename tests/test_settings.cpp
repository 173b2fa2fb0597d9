#include "Error.h"
#include "Settings.h"
#include "TestEnv.h"

#include <QFile>
#include <QtTest>

using namespace zorel;
using namespace zorel::test;

class TestSettings : public QObject {
    Q_OBJECT
    TestEnv* env = nullptr;

private slots:
    void initTestCase() { env = new TestEnv(false); }
    void cleanupTestCase() { delete env; }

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
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestSettings t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_settings.moc"
