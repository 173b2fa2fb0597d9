/*
 * Checks, against a real Secret Service, where the database password is kept and found. It covers
 * a Keyring write, read and remove round trip, and the lookup order of DatabasePassword: keyring,
 * then the settings file, then the PostgreSQL password file named by PGPASSFILE. It also checks
 * that the connections of TdmCon follow that order and that the dialog TZorel_Setari moves the
 * password between the keyring and the settings file. place() sets up all three places before each
 * case that needs them. initTestCase stops the whole run when the keyring cannot be written.
 */
#include "DatabasePassword.h"
#include "DbConnection.h"
#include "Keyring.h"
#include "TestEnv.h"
#include "u_Zorel_Setari.h"
#include "u_dmCon.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace zorel;
using namespace zorel::test;

// Lets DatabasePassword::Source serve as a column type in lookupOrder's data table.
Q_DECLARE_METATYPE(zorel::DatabasePassword::Source)

// Against a real Secret Service: run by CTest inside tests/fixture/with_keyring.sh.
class TestKeyring : public QObject {
    Q_OBJECT
    TestEnv* env = nullptr;
    // Holds the password file that place() writes and that PGPASSFILE names.
    QTemporaryDir pgpass;

    // Puts the database password in these places; an empty text leaves the place empty.
    void place(const QString& keyring, const QString& file, const QString& passwordFile)
    {
        // An empty keyring text removes the entry; Ok and NotFound both pass, and only Unavailable
        // fails.
        if (keyring.isEmpty())
            QVERIFY(Keyring::remove(DatabasePassword::kKeyringKey).status != Keyring::Status::Unavailable);
        else
            QCOMPARE(Keyring::write(DatabasePassword::kKeyringKey, keyring).status, Keyring::Status::Ok);
        env->writeSettings({{"database/password", file}});
        const QString path = QDir(pgpass.path()).filePath("pgpass");
        // The file is rewritten each time, so an empty passwordFile leaves it empty, not holding
        // the previous case's line.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (!passwordFile.isEmpty())
            f.write("*:*:*:qel:" + passwordFile.toUtf8() + "\n");
        f.close();
        // Owner-only access, since libpq ignores a password file that group or others can read.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        qputenv("PGPASSFILE", path.toUtf8());
    }

private slots:
    void initTestCase()
    {
        env = new TestEnv;
        // A throwaway entry proves that the keyring answers; on failure, its problem text goes
        // into the message.
        const Keyring::Answer probe = Keyring::write(QStringLiteral("probe"), QStringLiteral("x"));
        QVERIFY2(probe.status == Keyring::Status::Ok,
                 qPrintable("no Secret Service (run through ctest): " + probe.problem));
    }
    void cleanupTestCase() { delete env; }

    void roundTripKeepsEveryCharacter()
    {
        // Mixes accented letters, a currency sign, quotes, a backslash and CJK characters, to show
        // that the value comes back unchanged.
        const QString secret = QStringLiteral("parolă-ȘȚ €✓ \"'\\ 密码");
        QCOMPARE(Keyring::write(QStringLiteral("round/trip"), secret).status, Keyring::Status::Ok);
        const Keyring::Answer read = Keyring::read(QStringLiteral("round/trip"));
        QCOMPARE(read.status, Keyring::Status::Ok);
        QCOMPARE(read.value, secret);
        QCOMPARE(Keyring::remove(QStringLiteral("round/trip")).status, Keyring::Status::Ok);
        // After removal, a read reports NotFound, not an empty value.
        QCOMPARE(Keyring::read(QStringLiteral("round/trip")).status, Keyring::Status::NotFound);
    }

    void lookupOrder_data()
    {
        QTest::addColumn<QString>("keyring");
        QTest::addColumn<QString>("file");
        QTest::addColumn<DatabasePassword::Source>("source");
        QTest::addColumn<QString>("value");
        // The keyring wins over the file; with the keyring empty the file is used; with both empty
        // the source is PasswordFile and the value is empty.
        QTest::newRow("keyring before file") << "din-keyring" << "din-fisier" << DatabasePassword::Source::Keyring
                                             << "din-keyring";
        QTest::newRow("file when the keyring has none") << "" << "din-fisier"
                                                        << DatabasePassword::Source::SettingsFile << "din-fisier";
        QTest::newRow("password file when neither") << "" << "" << DatabasePassword::Source::PasswordFile << "";
    }
    void lookupOrder()
    {
        QFETCH(QString, keyring);
        QFETCH(QString, file);
        QFETCH(DatabasePassword::Source, source);
        QFETCH(QString, value);
        // The password file is left empty here; only the keyring and the settings file are tested.
        place(keyring, file, {});
        const DatabasePassword p = DatabasePassword::lookup(Settings::current());
        QCOMPARE(p.source, source);
        QCOMPARE(p.value, value);
        QVERIFY(p.keyringProblem.isEmpty());
    }

    // The connection module's connections find the password where the lookup says, at
    // their first opening: a wrong password in a later place does not matter, one in an
    // earlier place does.
    void connectionsUseTheFirstPlace_data()
    {
        // right is the cluster's real password, and "gresita" stands wrong in the other places. In
        // the last row, a wrong keyring entry is used even though both later places hold the right
        // password, so the connection fails.
        const QString right = PgCluster::get().password;
        QTest::addColumn<QString>("keyring");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("passwordFile");
        QTest::addColumn<bool>("connects");
        QTest::newRow("keyring") << right << "gresita" << "gresita" << true;
        QTest::newRow("file") << "" << right << "gresita" << true;
        QTest::newRow("password file") << "" << "" << right << true;
        QTest::newRow("wrong keyring hides the file") << "gresita" << right << right << false;
    }
    void connectionsUseTheFirstPlace()
    {
        QFETCH(QString, keyring);
        QFETCH(QString, file);
        QFETCH(QString, passwordFile);
        QFETCH(bool, connects);
        place(keyring, file, passwordFile);
        // Built after place(), so its connections look the password up in the places just
        // arranged.
        TdmCon con;
        // a worker's connection takes the settings as a value, password looked up
        DbConnection copy(QStringLiteral("copy"));
        copy.applySettings(con.conQelMob.settings());
        for (DbConnection* c : {&con.conQelMob, &copy}) {
            QString failure;
            try {
                // The query opens the connection, which is when the password is needed.
                c->exec("select 1");
            } catch (const DbError& e) {
                failure = e.message();
            }
            // No failure is allowed exactly when the row expects a connection; otherwise the
            // message has to be the server's refusal of the password for the user "qel".
            QVERIFY2(failure.isEmpty() == connects, qPrintable(failure));
            if (!connects)
                QVERIFY2(failure.contains(QStringLiteral("password authentication failed for user \"qel\"")),
                         qPrintable(failure));
        }
    }

    void dialogKeepsThePasswordInTheKeyringByDefault()
    {
        // The keyring is empty and the settings file holds the right password.
        place({}, PgCluster::get().password, {});
        TZorel_Setari d;
        d.FormShow();
        // The dialog starts in keyring mode even though the password was found in the file; its
        // label stays hidden, and the edit shows the password that was found.
        QVERIFY(d.passwordInKeyring());
        QVERIFY(d.LabelKeyring->isHidden());
        QCOMPARE(d.EditParolaDb->text(), PgCluster::get().password);

        // saving moves it out of the file into the keyring
        d.EditParolaDb->setText(QStringLiteral("nouă-parolă"));
        QTest::mouseClick(d.ButtonSalveaza, Qt::LeftButton);
        QVERIFY(!d.isVisible());
        // After saving, the settings file keeps the host but not the password, which is now in the
        // keyring.
        QSettings ini(env->configFile(), QSettings::IniFormat);
        QVERIFY(!ini.contains("database/password"));
        QCOMPARE(ini.value("database/central_host").toString(), PgCluster::get().host);
        QCOMPARE(Keyring::read(DatabasePassword::kKeyringKey).value, QStringLiteral("nouă-parolă"));
        QFile raw(env->configFile());
        QVERIFY(raw.open(QIODevice::ReadOnly));
        // The raw bytes must not contain "parol", a piece of the new password, so no form of it is
        // left in the file.
        QVERIFY(!raw.readAll().contains("parol"));

        // and choosing the file moves it back out of the keyring
        d.FormShow();
        QCOMPARE(d.EditParolaDb->text(), QStringLiteral("nouă-parolă"));
        // Index 1 picks the settings file, as the checks after saving show: the keyring entry is
        // gone and the file holds the password.
        d.ComboParolaLoc->setCurrentIndex(1);
        QTest::mouseClick(d.ButtonSalveaza, Qt::LeftButton);
        QVERIFY(!d.isVisible());
        QCOMPARE(Keyring::read(DatabasePassword::kKeyringKey).status, Keyring::Status::NotFound);
        QCOMPARE(QSettings(env->configFile(), QSettings::IniFormat).value("database/password").toString(),
                 QStringLiteral("nouă-parolă"));
    }
};

int main(int argc, char** argv)
{
    // A QApplication is created because the dialog is a widget.
    QApplication app(argc, argv);
    TestKeyring t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_keyring.moc"
