/*
 * Drives the menu window's settings dialog against a real PostgreSQL test cluster and checks what
 * it shows, saves and applies. Each test opens the one dialog with the menu's Ctrl+Comma shortcut,
 * edits its controls and clicks its buttons. It then compares labels, the INI settings file,
 * Settings::load and the dmCon connections. ErrorBox texts are recorded into a list that init
 * empties, so every test asserts exactly the boxes it raised. Tests that depend on start-up state
 * write settings first and then rebuild the application objects, and the keyring test relies on
 * running without a session bus.
 */
#include "ApplicationObjects.h"
#include "DatabasePassword.h"
#include "DbQuery.h"
#include "ErrorBox.h"
#include "TestEnv.h"
#include "u_Zorel_Setari.h"
#include "u_Zorim_Menu.h"
#include "u_dmCon.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

using namespace zorel;
using namespace zorel::test;

namespace {

// libpq's own words for a refused login, asked of libpq directly.
QString libpqRefusal(const PgCluster& pg, const QString& password)
{
    // Host, port, database and user are fixed, so the password alone decides whether libpq refuses
    // the login.
    const QByteArray info = QStringLiteral("host=%1 port=%2 dbname=qel_mob user=qel password=%3")
                                .arg(pg.host)
                                .arg(pg.port)
                                .arg(password)
                                .toUtf8();
    // PQconnectdb blocks until the login succeeds or fails. PgConnPtr owns the connection, so the
    // message is read while conn still lives.
    const PgConnPtr conn(PQconnectdb(info.constData()));
    // libpq's message ends in a newline; it is trimmed so it matches the text the dialog shows
    // after its own prefix.
    return QString::fromUtf8(PQerrorMessage(conn.get())).trimmed();
}

} // namespace

// Run without a session bus: the system keyring is unavailable here (see test_keyring).
class TestSettingsDialog : public QObject {
    Q_OBJECT
    TestEnv* env = nullptr;
    // Texts of the ErrorBox calls since init cleared it; tests compare the whole list to prove
    // which boxes appeared.
    QStringList errors;

    // Looks the dialog up among the menu's children; it is null until something has created it.
    TZorel_Setari* dialog() const { return Zorim_Menu->findChild<TZorel_Setari*>(); }

    // The shortcut only reaches the menu while it is the active window, so activation is awaited
    // first. Returns null if activation fails or the dialog is not visible afterwards, so the
    // caller's QVERIFY fails.
    TZorel_Setari* openDialog()
    {
        Zorim_Menu->activateWindow();
        if (!QTest::qWaitForWindowActive(Zorim_Menu))
            return nullptr;
        QTest::keyClick(Zorim_Menu, Qt::Key_Comma, Qt::ControlModifier);
        TZorel_Setari* d = dialog();
        return d && d->isVisible() ? d : nullptr;
    }

private slots:
    void initTestCase()
    {
        // The environment is created before any application object and deleted last, in
        // cleanupTestCase.
        env = new TestEnv;
        // Every ErrorBox text lands in errors, where each test checks it.
        ErrorBox::setRecorder([this](const QString& text) { errors << text; });
    }
    void cleanupTestCase()
    {
        // The application objects go before the environment they were created in.
        destroyApplicationObjects();
        delete env;
    }
    void init() { errors.clear(); }

    void opensByItselfOnlyOnTheFirstRun_data()
    {
        QTest::addColumn<QString>("centralHost");
        QTest::addColumn<bool>("opens");
        // An empty central host means first run, so the dialog must open with an empty server
        // field. With the cluster's host set, it must stay closed.
        QTest::newRow("no central server") << "" << true;
        QTest::newRow("central server configured") << PgCluster::get().host << false;
    }
    void opensByItselfOnlyOnTheFirstRun()
    {
        QFETCH(QString, centralHost);
        QFETCH(bool, opens);
        // Settings are read when the objects are created, so they are rebuilt after the row's host
        // is written.
        destroyApplicationObjects();
        env->writeSettings({{"database/central_host", centralHost}});
        createApplicationObjects();
        showMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(Zorim_Menu));

        // The dialog exists only if start-up created it, so its mere presence tells whether it
        // opened by itself.
        QCOMPARE(dialog() != nullptr, opens);
        if (opens) {
            QVERIFY(dialog()->isVisible());
            QVERIFY(dialog()->EditServer->text().isEmpty());
            dialog()->reject();
        }
        QVERIFY(Zorim_Menu->isVisible());
        // Start-up must open neither database connection, whether or not the dialog appeared.
        QCOMPARE(dmCon->conQelMob.openCount() + dmCon->conQel.openCount(), 0);
        QVERIFY(errors.isEmpty());
    }

    void reachableByShortcutAndContextMenu()
    {
        // The right-click menu lists the window's actions, and ActionSetari must be among them.
        QCOMPARE(Zorim_Menu->contextMenuPolicy(), Qt::ActionsContextMenu);
        QVERIFY(Zorim_Menu->actions().contains(Zorim_Menu->ActionSetari));
        TZorel_Setari* d = openDialog();
        QVERIFY(d);
        // The fields start from the settings the environment wrote, which point at the test
        // cluster.
        QCOMPARE(d->EditServer->text(), PgCluster::get().host);
        QCOMPARE(d->EditPort->value(), PgCluster::get().port);
        QCOMPARE(d->EditParolaDb->echoMode(), QLineEdit::Password);
        QCOMPARE(d->EditParolaOperator->echoMode(), QLineEdit::Password);
        d->reject();
        // created once and kept
        QCOMPARE(openDialog(), d);
        d->reject();
    }

    void testConnection_data()
    {
        const PgCluster& pg = PgCluster::get();
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("shown");
        // The expected texts come from the sources themselves: the version string from the same
        // database, and libpq's own refusal for the wrong password.
        QTest::newRow("as configured") << pg.password
                                       << "Conexiune reusita: " + pg.exec("qel_mob", "select version()").at(0).at(0);
        QTest::newRow("refused password") << "not-the-password"
                                          << "Conexiune esuata: " + libpqRefusal(pg, "not-the-password");
    }
    void testConnection()
    {
        QFETCH(QString, password);
        QFETCH(QString, shown);
        TZorel_Setari* d = openDialog();
        QVERIFY(d);
        d->EditParolaDb->setText(password);
        // The test runs off the window's thread. The button is disabled until the result is shown,
        // which is awaited for up to 20 s.
        QTest::mouseClick(d->ButtonTest, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(d->ButtonTest->isEnabled(), 20000);
        QCOMPARE(d->LabelTest->text(), shown);
        // The label may quote the server or libpq, but it must never echo the configured password.
        QVERIFY(!d->LabelTest->text().contains(PgCluster::get().password));
        QVERIFY(errors.isEmpty());
        d->reject();
    }

    // A server that accepts and never answers: the dialog stays responsive meanwhile.
    void testConnectionDoesNotFreezeTheDialog()
    {
        // A listening socket that never reads or writes, so the dialog's login waits with no reply
        // at all.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        TZorel_Setari* d = openDialog();
        QVERIFY(d);
        d->EditServer->setText(QStringLiteral("127.0.0.1"));
        d->EditPort->setValue(silent.serverPort());
        QTest::mouseClick(d->ButtonTest, Qt::LeftButton);
        // Right after the click, before any result, the button is already disabled and the waiting
        // text is shown.
        QVERIFY(!d->ButtonTest->isEnabled());
        QCOMPARE(d->LabelTest->text(), QStringLiteral("Se testeaza conexiunea..."));
        // the window's thread accepts the worker's connection: its event loop runs
        QTRY_VERIFY(silent.hasPendingConnections());
        QTcpSocket* peer = silent.nextPendingConnection();
        QVERIFY(!d->ButtonTest->isEnabled());
        // Aborting the accepted socket closes the connection, which makes the pending login fail
        // and re-enables the button.
        peer->abort();
        QTRY_VERIFY_WITH_TIMEOUT(d->ButtonTest->isEnabled(), 20000);
        QVERIFY2(d->LabelTest->text().startsWith(QStringLiteral("Conexiune esuata: ")), qPrintable(d->LabelTest->text()));
        d->reject();
    }

    void saveRefusesWhatCannotWork()
    {
        // "required" is not one of libpq's sslmode values. Saving it must raise one box, keep the
        // dialog open and leave the file unchanged byte for byte.
        env->writeSettings({{"database/sslmode", "required"}});
        // Snapshot of the file before the click, or an empty array if it cannot be opened, for the
        // comparison afterwards.
        const QByteArray before = [&] {
            QFile f(env->configFile());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        TZorel_Setari* d = openDialog();
        QVERIFY(d);
        // The unknown mode is still loaded into the combo as written, so Save meets it.
        QCOMPARE(d->ComboSslMode->currentText(), QStringLiteral("required"));
        QTest::mouseClick(d->ButtonSalveaza, Qt::LeftButton);
        QCOMPARE(errors, QStringList{"Mod SSL necunoscut: required."});
        QVERIFY(d->isVisible());
        QFile after(env->configFile());
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
        d->reject();
    }

    // Saving after the login keeps the login's SSL rule on the three connections: a weaker
    // mode saved does not take the encryption away for the rest of the run.
    void saveKeepsTheLoginSslRule_data()
    {
        QTest::addColumn<bool>("loginRule");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("used");
        // loginRule says whether requireLoginSsl was called before saving; used is the mode all
        // three connections must then have. With the rule, disable, prefer and the empty choice
        // become require, while verify-full stays. Without it, disable stays disable.
        QTest::newRow("login rule, disable saved") << true << "disable" << "require";
        QTest::newRow("login rule, prefer saved") << true << "prefer" << "require";
        QTest::newRow("login rule, libpq's default saved") << true << "" << "require";
        QTest::newRow("login rule, verify-full saved") << true << "verify-full" << "verify-full";
        QTest::newRow("no login rule, disable saved") << false << "disable" << "disable";
    }
    void saveKeepsTheLoginSslRule()
    {
        QFETCH(bool, loginRule);
        QFETCH(QString, saved);
        QFETCH(QString, used);
        env->writeSettings();
        // a connection module of its own, which no earlier login has touched
        destroyApplicationObjects();
        createApplicationObjects();
        showMainWindow();
        // Runs on every exit from the test, pass or fail, so later tests start with objects that
        // carry no login rule.
        const auto fresh = qScopeGuard([] {
            destroyApplicationObjects();
            createApplicationObjects();
            showMainWindow();
        });
        if (loginRule)
            dmCon->requireLoginSsl();
        TZorel_Setari* d = openDialog();
        QVERIFY(d);
        // The combo item is found by its data, not by its shown text.
        d->ComboSslMode->setCurrentIndex(d->ComboSslMode->findData(saved));
        QTest::mouseClick(d->ButtonSalveaza, Qt::LeftButton);
        QCOMPARE(errors, QStringList());
        QVERIFY(!d->isVisible());
        // The file keeps the mode as chosen, even where the connections use a stronger one.
        QCOMPARE(Settings::load().sslMode, saved);
        for (DbConnection* c : {&dmCon->conQelMob, &dmCon->conQelGen, &dmCon->conQel})
            QCOMPARE(c->sslMode(), used);
        if (used == u"verify-full")
            return; // the test server's certificate is not one a CA file here vouches for
        // what the server sees of the directory connection
        DbQuery ssl(QStringLiteral("ssl"), &dmCon->conQelMob, {"select ssl from pg_stat_ssl where pid = pg_backend_pid()"});
        ssl.open();
        QCOMPARE(ssl.value(QStringLiteral("ssl")).toBool(), used != u"disable");
    }

    // 0 days keeps the journal's documents forever: the dialog says so and saves it.
    void keepDocumentsDays_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("shown");
        // With 0 the spin box shows a text explaining "forever", but the number saved stays 0.
        QTest::newRow("forever") << "0" << "0 (pastrate oricat)";
        QTest::newRow("a month") << "30" << "30";
    }
    void keepDocumentsDays()
    {
        QFETCH(QString, written);
        QFETCH(QString, shown);
        // The file starts at 90 days, so both rows change the value.
        env->writeSettings({{"journal/keep_documents_days", "90"}});
        TZorel_Setari* d = openDialog();
        QVERIFY(d);
        QCOMPARE(d->EditZileJurnal->value(), 90);
        d->EditZileJurnal->setValue(written.toInt());
        QCOMPARE(d->EditZileJurnal->text(), shown);
        QTest::mouseClick(d->ButtonSalveaza, Qt::LeftButton);
        QCOMPARE(errors, QStringList());
        // Checked both in the raw INI file and through Settings::load.
        QCOMPARE(QSettings(env->configFile(), QSettings::IniFormat).value("journal/keep_documents_days").toString(),
                 written);
        QCOMPARE(Settings::load().journalKeepDocumentsDays, written.toInt());
    }

    void withoutKeyringOffersTheFile()
    {
        // There is no D-Bus session here, so the dialog must explain that the keyring is
        // unavailable and keep the password in the file.
        env->writeSettings();
        TZorel_Setari* d = openDialog();
        QVERIFY(d);
        QVERIFY(d->LabelKeyring->isVisible());
        // what it means and what to do, then the reason in smaller text
        const QString note = d->LabelKeyring->text();
        QVERIFY2(note.startsWith(QStringLiteral("<p>Keyring-ul sistemului (serviciul care pastreaza parolele sesiunii) "
                                                "nu raspunde. Parola bazei de date ramane in fisierul de setari, pe "
                                                "care il poate citi doar utilizatorul dumneavoastra.")),
                 qPrintable(note));
        QVERIFY2(note.endsWith(QStringLiteral("<p><small>Motiv: nu ruleaza nicio sesiune D-Bus.</small></p>")),
                 qPrintable(note));
        // the whole note shows: as high as its width wraps it
        QTRY_VERIFY(d->LabelKeyring->height() >= d->LabelKeyring->heightForWidth(d->LabelKeyring->width()));
        // The note must need more than three text lines at its width, so a label clipped to a
        // single line would fail.
        QVERIFY(d->LabelKeyring->heightForWidth(d->LabelKeyring->width()) > 3 * d->fontMetrics().height());
        QVERIFY(!d->passwordInKeyring());
        // the password comes from the file
        QCOMPARE(d->EditParolaDb->text(), PgCluster::get().password);

        // asking for the keyring anyway is refused and leaves the file as it was
        d->ComboParolaLoc->setCurrentIndex(0);
        d->EditParolaDb->setText(QStringLiteral("noua-parola"));
        QTest::mouseClick(d->ButtonSalveaza, Qt::LeftButton);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors[0].startsWith(QStringLiteral("Keyring-ul sistemului nu este disponibil (")));
        // The refusal box must not reveal the password that was typed.
        QVERIFY(!errors[0].contains(QStringLiteral("noua-parola")));
        QVERIFY(!d->passwordInKeyring());
        QVERIFY(d->isVisible());
        QCOMPARE(QSettings(env->configFile(), QSettings::IniFormat).value("database/password").toString(),
                 PgCluster::get().password);

        // the second Save keeps it in the file, owner-only, and the connections use it
        d->EditPort->setValue(PgCluster::get().port + 1);
        // The second click, with nothing else changed, adds no box and closes the dialog. The
        // password goes to the file.
        QTest::mouseClick(d->ButtonSalveaza, Qt::LeftButton);
        QCOMPARE(errors.size(), 1);
        QVERIFY(!d->isVisible());
        QCOMPARE(QSettings(env->configFile(), QSettings::IniFormat).value("database/password").toString(),
                 QStringLiteral("noua-parola"));
        // Neither group nor others may read the file that now holds the password.
        QCOMPARE(QFile::permissions(env->configFile()) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QCOMPARE(dmCon->conQelMob.port(), PgCluster::get().port + 1);
        QCOMPARE(dmCon->conQelGen.port(), PgCluster::get().port + 1);
        QCOMPARE(DatabasePassword::current(), QStringLiteral("noua-parola"));
    }
};

int main(int argc, char** argv)
{
    // QApplication must exist before any widget; qExec runs the private slots in declaration
    // order, with init before each one.
    QApplication app(argc, argv);
    TestSettingsDialog t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_settings_dialog.moc"
