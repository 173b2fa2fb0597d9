/*
 * Drives the login window by typed keystrokes against the shared database cluster, whose directory
 * database qel_mob gets one row under a metacharacter-laden company name that points at this
 * test's own database. Before each test, init builds a fresh data module and login window. Each
 * test then types company, operator and password and clicks Button1. It checks the recorded error
 * boxes, whether the window stays visible, the remembered login file, directory and login-log row
 * counts, and the open connections. main must set db before qExec, because initTestCase writes
 * db->name() into the directory row, and cleanupTestCase removes that row again.
 */
#include "ApplicationTitle.h"
#include "ErrorBox.h"
#include "RememberedLoginTable.h"
#include "TestEnv.h"
#include "test_faults_common.h"
#include "u_dmCon.h"
#include "u_mLogin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace zorel::test;

namespace {

// Set by main to the test's own company database before QTest::qExec runs; initTestCase and
// loginLogRows read it.
OwnCompanyDatabase* db = nullptr;

// A directory row under a name full of metacharacters, for a company whose database is this
// test's own.
const QString kHostileCompany = QStringLiteral("Firma \"X\" 'Y' \\ % _ & = < > ; -- /* */ x'; drop table doc; --");

// Shorthand for the cluster PgCluster::get() returns; its host and port also go into the directory
// row.
const PgCluster& pg()
{
    return PgCluster::get();
}

int directoryRows()
{
    // Counts every directory row; a refused lookup is compared before and after, so a query that
    // inserted or deleted rows would show up.
    return pg().exec("qel_mob", "select count(*) from m_firma").at(0).at(0).toInt();
}

// Types the text key by key; unlike QTest::keyClicks, letters outside Latin-1 arrive too.
void typeInto(QLineEdit* edit, const QString& text)
{
    // Focus first so the key events land in this edit; select-all plus Delete removes text the
    // window may have filled in, which typed text would otherwise extend.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    for (const QChar c : text) {
        // Key code 0 with the character as the event's text makes QLineEdit insert it without any
        // key mapping; no release event is needed for insertion.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
    }
}

} // namespace

// Company names, operator codes and passwords holding quotes, backslashes, "%", SQL and XML
// metacharacters: the login looks them up as they are, refuses the unknown ones with its own
// message, and remembers what was typed exactly.
class TestFaultsLogin : public QObject {
    Q_OBJECT
public:
    explicit TestFaultsLogin(TestEnv& env) : env_(env) {}

private:
    // Held for its data folder, where initTestCase writes the sound files.
    TestEnv& env_;
    // Filled by the ErrorBox recorder and cleared in init, so it holds only what the current
    // test's login showed.
    QStringList messages_;

    void login(const QString& company, const QString& user, const QString& password)
    {
        mLogin->show();
        QVERIFY(QTest::qWaitForWindowExposed(mLogin));
        // Polls until preparation is over, so the edits are typed only after the window has
        // finished setting itself up.
        QTRY_VERIFY(!mLogin->preparationPending());
        typeInto(mLogin->Edit1, company);
        typeInto(mLogin->Edit2, user);
        typeInto(mLogin->Edit3, password);
        QTest::mouseClick(mLogin->Button1, Qt::LeftButton);
    }

    QStringList remembered() const
    {
        zorel::RememberedLoginTable t;
        // Reads the same file the window writes, so the check sees what a later start of the
        // window would load.
        t.loadFromFile(TmLogin::rememberedLoginPath());
        // An absent key becomes "<null>", which no typed text in these tests equals, so a missing
        // value fails instead of matching an empty string.
        return {t.value("company").value_or("<null>"), t.value("userName").value_or("<null>")};
    }

    // A refused login must leave this count unchanged; the successful one adds exactly one row.
    int loginLogRows() const { return db->value("select count(*) from super_login_log_apl").toInt(); }

private slots:
    void initTestCase()
    {
        // Every error box text goes into messages_ instead of a shown box; each test compares the
        // whole list.
        zorel::ErrorBox::setRecorder([this](const QString& text) { messages_ << text; });
        zorel::ApplicationTitle::setExecutablePath("C:/Program Files/Zorel/Zorel.exe");
        // the login window's sounds are there, so that showing it fetches nothing
        for (const QString& name : TmLogin::soundFileNames()) {
            QFile f(QDir(env_.dataFolder()).filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("sound");
        }
        // The first arg call fills %1 and %2; the next two fill the lowest placeholders left, %3
        // with the port and then %4 with this test's database name, so the hostile company
        // connects to db.
        pg().exec("qel_mob", QStringLiteral("insert into m_firma (nume_firma, ip, port, db_name) values (%1, %2, %3, %4)")
                                 .arg(sqlLiteral(kHostileCompany), sqlLiteral(pg().host))
                                 .arg(pg().port)
                                 .arg(sqlLiteral(db->name())));
    }

    void init()
    {
        // Data module and window are rebuilt in this order, so each test starts with no open
        // connection and a window that loads the remembered file anew.
        delete mLogin;
        delete dmCon;
        dmCon = new TdmCon;
        mLogin = new TmLogin;
        messages_.clear();
    }

    void cleanupTestCase()
    {
        delete mLogin;
        // The globals outlive this object, so they are nulled as well as deleted.
        mLogin = nullptr;
        delete dmCon;
        dmCon = nullptr;
        // The directory row is removed so the cluster keeps no trace of the hostile name.
        pg().exec("qel_mob", "delete from m_firma where nume_firma = " + sqlLiteral(kHostileCompany));
    }

    void unknownCompanyIsRefused_data()
    {
        QTest::addColumn<QString>("company");
        for (const QString& text : hostileTexts())
            QTest::newRow(qPrintable(text)) << text;
        // names that a query built by pasting text, or by LIKE, would find
        QTest::newRow("closing quote and comment") << "Demo Company' --";
        QTest::newRow("always true") << "x' or nume_firma <> '";
        QTest::newRow("LIKE percent") << "Demo%";
        QTest::newRow("LIKE underscore") << "Demo Compan_";
        QTest::newRow("trailing space") << "Demo Company ";
        QTest::newRow("the hostile name without its last character") << kHostileCompany.chopped(1);
        QTest::newRow("backslash escaping the quote") << "Demo Company\\' --";
    }
    void unknownCompanyIsRefused()
    {
        QFETCH(QString, company);
        const int rows = directoryRows();
        login(company, "OP1", "parola1");
        QCOMPARE(messages_, QStringList{"Companie inexistenta."});
        QVERIFY(mLogin->isVisible());
        QCOMPARE(mLogin->Edit1->text(), company);
        // The typed name is kept as typed even though it was refused.
        QCOMPARE(dmCon->glNumeFirma, company);
        // The login is remembered even when refused, with the company and operator exactly as
        // typed.
        QCOMPARE(remembered(), (QStringList{company, "OP1"}));
        QCOMPARE(directoryRows(), rows);
        // A refused company must leave both connections closed.
        QVERIFY(!dmCon->conQelMob.isOpen() && !dmCon->conQel.isOpen());
    }

    void hostileOperatorIsRefused_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // Each pair would pass a check built by pasting text or by LIKE; the exact lookup must
        // refuse all of them.
        QTest::newRow("always true password") << "OP1" << "' or '1'='1";
        QTest::newRow("commented-out password check") << "OP1' --" << "x";
        QTest::newRow("backslash and quote") << "OP1\\" << "parola1\\'";
        QTest::newRow("wildcards") << "OP%" << "parola_";
    }
    void hostileOperatorIsRefused()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        const int logRows = loginLogRows();
        // The company exists, so this refusal comes from the operator check alone.
        login(kHostileCompany, user, password);
        QCOMPARE(messages_, QStringList{"User, Password eronate."});
        QVERIFY(mLogin->isVisible());
        QCOMPARE(remembered(), (QStringList{kHostileCompany, user}));
        QCOMPARE(loginLogRows(), logRows);
    }

    void hostileCompanyNameIsFoundExactly()
    {
        const int logRows = loginLogRows();
        login(kHostileCompany, "OP1", "parola1");
        QCOMPARE(messages_, QStringList());
        // Success closes the window and fills both company fields with the exact name.
        QVERIFY(!mLogin->isVisible());
        QCOMPARE(dmCon->glNumeFirma, kHostileCompany);
        QCOMPARE(dmCon->glRetel_company, kHostileCompany);
        // The connection reaches this test's database because the directory row named it.
        QCOMPARE(dmCon->conQel.database(), db->name());
        QCOMPARE(loginLogRows(), logRows + 1);
        QCOMPARE(remembered(), (QStringList{kHostileCompany, "OP1"}));

        // shown again, the window reads back exactly what it remembered
        delete mLogin;
        // A new window, created without a new data module, must show the remembered name character
        // for character.
        mLogin = new TmLogin;
        mLogin->show();
        QVERIFY(QTest::qWaitForWindowExposed(mLogin));
        QTRY_VERIFY(!mLogin->preparationPending());
        QCOMPARE(mLogin->Edit1->text(), kHostileCompany);
        QCOMPARE(messages_, QStringList());
    }
};

int main(int argc, char** argv)
{
    // QApplication must exist before any widget; db is set before qExec because the test slots
    // read it.
    QApplication app(argc, argv);
    TestEnv env;
    OwnCompanyDatabase own(QStringLiteral("login"));
    db = &own;
    TestFaultsLogin t(env);
    return QTest::qExec(&t, argc, argv);
}
#include "test_faults_login.moc"
