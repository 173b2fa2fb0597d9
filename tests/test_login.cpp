#include "ApplicationTitle.h"
#include "ErrorBox.h"
#include "HttpStandin.h"
#include "LoginSslMode.h"
#include "RememberedLoginTable.h"
#include "TestEnv.h"
#include "u_dmCon.h"
#include "u_mLogin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>
#include <QtTest>
#include <atomic>
#include <functional>

using namespace zorel::test;

namespace {

// Runs its function on leaving scope, so a changed database row is put back even when a QCOMPARE
// returns from the test early.
struct Defer {
    std::function<void()> run;
    ~Defer() { run(); }
};

const PgCluster& pg()
{
    return PgCluster::get();
}

int logRows()
{
    // Counts the rows of super_login_log_apl in the company database; tests compare the count
    // before and after to see whether a login wrote a row.
    return pg().exec(pg().companyDb, "select count(*) from super_login_log_apl").at(0).at(0).toInt();
}

QStringList lastLogRow()
{
    // The newest row by id: operator, application title and action.
    return pg().exec(pg().companyDb, "select utiliz, aplic, actiune from super_login_log_apl order by id desc limit 1")
        .at(0);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A missing file reads as "<missing>", so it can be told apart from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failing check here returns only from this helper; the calling test goes on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// What the remembered-login file holds now: company and operator of its first row.
QStringList remembered()
{
    zorel::RememberedLoginTable t;
    t.loadFromFile(TmLogin::rememberedLoginPath());
    // An absent value reads as "<null>", so it differs from an empty one.
    return {t.value("company").value_or("<null>"), t.value("userName").value_or("<null>")};
}

void typeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    // Selecting all and pressing Delete first makes the typed text replace the field's content,
    // through real key events.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// The next widget that the Tab key reaches.
QWidget* nextTabStop(QWidget* from)
{
    QWidget* w = from->nextInFocusChain();
    // Skips widgets without Tab focus; if the chain wraps back to from, from itself is returned.
    while (w != from && !(w->focusPolicy() & Qt::TabFocus))
        w = w->nextInFocusChain();
    return w;
}

bool allClosed()
{
    // None of the three connections may be left open after a login attempt.
    return !dmCon->conQel.isOpen() && !dmCon->conQelMob.isOpen() && !dmCon->conQelGen.isOpen();
}

// Whether a native window is on screen, as its last expose event said; set on the window's
// thread, readable from a stand-in's thread.
class ExposureProbe : public QObject {
public:
    explicit ExposureProbe(QWindow* window) : window_(window) { window->installEventFilter(this); }
    bool exposed() const { return exposed_.load(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only expose events of the watched window change the flag, which is set to isExposed() at
        // that moment.
        if (watched == window_ && event->type() == QEvent::Expose)
            exposed_.store(window_->isExposed());
        // Returns false so that the window still receives the event.
        return false;
    }

private:
    QWindow* window_;
    std::atomic<bool> exposed_{false};
};

} // namespace

class TestLogin : public QObject {
    Q_OBJECT
public:
    explicit TestLogin(TestEnv& env) : env_(env) {}

private:
    TestEnv& env_;
    QStringList messages_;

    QString dataFile(const QString& name) const { return QDir(env_.dataFolder()).filePath(name); }

    // Writes every sound file, so the preparation finds them present and fetches none.
    void createSounds()
    {
        for (const QString& name : TmLogin::soundFileNames())
            writeFile(dataFile(name), "sound");
    }

    void showLogin()
    {
        // Waits for the window to be on screen and then for the preparation to end. QTRY_VERIFY
        // gives up after its default timeout.
        mLogin->show();
        QVERIFY(QTest::qWaitForWindowExposed(mLogin));
        QTRY_VERIFY(!mLogin->preparationPending());
    }

    // Types the three fields and presses Login.
    void login(const QString& company, const QString& user, const QString& password)
    {
        typeInto(mLogin->Edit1, company);
        typeInto(mLogin->Edit2, user);
        typeInto(mLogin->Edit3, password);
        // A mouse click, so the focus moves from Edit3 to the button as it would for a user.
        QTest::mouseClick(mLogin->Button1, Qt::LeftButton);
    }

private slots:
    void initTestCase()
    {
        // Replaces the error box for the whole run; preparationRunsOnceTheWindowIsOnScreen swaps
        // in its own recorder and then puts this one back.
        zorel::ErrorBox::setRecorder([this](const QString& text) { messages_ << text; });
    }

    void init()
    {
        // The previous window goes before the data module. On the first run both are null, and
        // deleting them does nothing.
        delete mLogin;
        delete dmCon;
        QDir data(env_.dataFolder());
        // Hidden files are removed too, so no file from the previous case remains in the data
        // folder.
        for (const QString& name : data.entryList(QDir::Files | QDir::Hidden))
            QVERIFY(data.remove(name));
        env_.writeSettings();
        // Sets the title that the login log records; titleFromExecutable shows how a path becomes
        // a title.
        zorel::ApplicationTitle::setExecutablePath("C:/Program Files/Zorel/Zorel.exe");
        dmCon = new TdmCon;
        mLogin = new TmLogin;
        messages_.clear();
    }

    void cleanupTestCase()
    {
        delete mLogin;
        mLogin = nullptr;
        delete dmCon;
        dmCon = nullptr;
    }

    void windowLayout()
    {
        createSounds();
        QCOMPARE(mLogin->windowTitle(), QStringLiteral("mLogin"));
        QCOMPARE(mLogin->size(), QSize(415, 196));
        QCOMPARE(mLogin->Label1->text(), QStringLiteral("Company"));
        QCOMPARE(mLogin->Label1->geometry(), QRect(32, 16, 89, 23));
        QCOMPARE(mLogin->Label2->text(), QStringLiteral("UserName"));
        QCOMPARE(mLogin->Label2->geometry(), QRect(32, 56, 89, 23));
        QCOMPARE(mLogin->Edit1->geometry(), QRect(128, 16, 193, 32));
        QCOMPARE(mLogin->Edit2->geometry(), QRect(128, 56, 193, 32));
        QCOMPARE(mLogin->Edit3->geometry(), QRect(128, 96, 193, 32));
        QCOMPARE(mLogin->Edit3->echoMode(), QLineEdit::Password);
        QCOMPARE(mLogin->Edit3->placeholderText(), QStringLiteral("password"));
        QCOMPARE(mLogin->Button1->text(), QStringLiteral("Login"));
        QCOMPARE(mLogin->Button1->geometry(), QRect(24, 88, 81, 49));
        QVERIFY(mLogin->Button1->isDefault());
        QCOMPARE(mLogin->Button1ModalResult(), int(TmLogin::mrCancel));
        // Tab goes round Button1, Edit1, Edit2, Edit3 and back to Button1.
        QCOMPARE(nextTabStop(mLogin->Button1), mLogin->Edit1);
        QCOMPARE(nextTabStop(mLogin->Edit1), mLogin->Edit2);
        QCOMPARE(nextTabStop(mLogin->Edit2), mLogin->Edit3);
        QCOMPARE(nextTabStop(mLogin->Edit3), mLogin->Button1);

        showLogin();
        QVERIFY(QTest::qWaitForWindowActive(mLogin));
        // The first showing puts the focus in the password field.
        QCOMPARE(QApplication::focusWidget(), mLogin->Edit3);
        mLogin->Edit1->setFocus();
        mLogin->reject();
        QVERIFY(!mLogin->isVisible());
        showLogin();
        QVERIFY(QTest::qWaitForWindowActive(mLogin));
        // After Edit1 took the focus and the window was hidden, the next showing keeps the focus
        // in Edit1 instead of moving it back to the password.
        QCOMPARE(QApplication::focusWidget(), mLogin->Edit1);
        QVERIFY(messages_.isEmpty());
    }

    void titleFromExecutable_data()
    {
        // The file name is cut at its first full stop. A name wholly in capitals becomes a capital
        // followed by lower case, e.g. ÂLTA.exe gives Âlta, while a name with any lower-case
        // letter keeps its case.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("product") << "C:/Program Files/Zorel/Zorel.exe" << "Zorel";
        QTest::newRow("upper case") << "/opt/q/RALVEX.EXE" << "Ralvex";
        QTest::newRow("first keeps its case") << "/opt/q/zorel.exe" << "zorel";
        QTest::newRow("cut at the first full stop") << "/opt/q/Zorel.v2.exe" << "Zorel";
        QTest::newRow("no extension") << "/usr/bin/ZOREL" << "Zorel";
        QTest::newRow("non-ASCII") << QString::fromUtf8("/opt/\u00C2LTA.exe") << QString::fromUtf8("\u00C2lta");
    }
    void titleFromExecutable()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(zorel::ApplicationTitle::fromFilePath(path), title);
        zorel::ApplicationTitle::setExecutablePath(path);
        QCOMPARE(zorel::ApplicationTitle::current(), title);
        // An empty path falls back to the running program's own file name.
        zorel::ApplicationTitle::setExecutablePath({});
        QCOMPARE(zorel::ApplicationTitle::current(), QStringLiteral("test_login"));
    }

    void successfulLoginThroughTheModalWindow()
    {
        createSounds();
        const int before = logRows();
        const QStringList directory =
            pg().exec("qel_mob", "select ip, port, db_name from m_firma where nume_firma = 'Demo Company'").at(0);
        QList<int> results;
        // ShowModal blocks in its own loop, so the login runs from a zero-delay timer inside that
        // loop. When the preparation never ends, or the window is still up after the click,
        // reject() ends the loop so the checks below can fail instead of hanging.
        QTimer::singleShot(0, mLogin, [this] {
            if (!QTest::qWaitFor([] { return !mLogin->preparationPending(); })) {
                mLogin->reject();
                return;
            }
            login("Demo Company", "OP1", "parola1");
            if (mLogin->isVisible())
                mLogin->reject();
        });
        mLogin->ShowModal([&](int result) {
            // Called from inside ShowModal with the window's result.
            QVERIFY(mLogin->isVisible()); // the callback runs before the window is hidden
            results << result;
        });

        QCOMPARE(messages_, QStringList());
        QCOMPARE(results, QList<int>{TmLogin::mrOk});
        QVERIFY(!mLogin->isVisible());
        // After success the password is cleared, while the company and operator stay in their
        // fields.
        QCOMPARE(mLogin->Edit3->text(), QString());
        QCOMPARE(mLogin->Edit1->text(), QStringLiteral("Demo Company"));
        QCOMPARE(mLogin->Edit2->text(), QStringLiteral("OP1"));

        QCOMPARE(dmCon->glNumeFirma, QStringLiteral("Demo Company"));
        QCOMPARE(dmCon->glUser, QStringLiteral("OP1"));
        QCOMPARE(dmCon->glUserPass, QStringLiteral("parola1"));
        QCOMPARE(dmCon->glUserRol, QStringLiteral("admin"));
        QCOMPARE(dmCon->glEuPL, QStringLiteral("Sediu"));
        QCOMPARE(dmCon->glEuPOS, QStringLiteral("POS1"));
        QCOMPARE(dmCon->glEuDaNuModifDataListare, true);
        QCOMPARE(dmCon->glEuMagSursaDefault, QStringLiteral("M01"));
        QCOMPARE(dmCon->glDaNuEmisCalculator, false);
        QCOMPARE(dmCon->glRetel_company, QStringLiteral("Demo Company"));
        QCOMPARE(dmCon->glRetel_userName, QStringLiteral("OP1"));
        // The address contains 8080, so the protocol is http; jasProtocol covers the other cases.
        QCOMPARE(dmCon->glJasIP, QStringLiteral("127.0.0.1:8080/jas"));
        QCOMPARE(dmCon->glJasProtocol, QStringLiteral("http"));

        // conQel was pointed at the host, port and database listed for the company in m_firma.
        QCOMPARE(dmCon->conQel.server(), directory.at(0));
        QCOMPARE(dmCon->conQel.port(), directory.at(1).toInt());
        QCOMPARE(dmCon->conQel.database(), directory.at(2));
        QVERIFY(allClosed());
        // After login every connection is closed, and conQelGen was never opened.
        QCOMPARE(dmCon->conQelGen.openCount(), 0);

        QCOMPARE(logRows(), before + 1);
        // One log row per successful login, holding the operator, the title and "in".
        QCOMPARE(lastLogRow(), (QStringList{"OP1", "Zorel", "in"}));
        QCOMPARE(remembered(), (QStringList{"Demo Company", "OP1"}));
    }

    // Each row is a refused login with the one message expected. repointed is false only when the
    // company is not found, since company, operator and password all match case-sensitively. euPL
    // is filled only when the refusal comes after the operator is accepted, at the application
    // check.
    void refusalKeepsTheWindowOpen_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("repointed");
        QTest::addColumn<QString>("euPL");
        QTest::newRow("company differing in case") << "Zorel.exe" << "demo company" << "OP1" << "parola1"
                                                  << "Companie inexistenta." << false << "";
        QTest::newRow("wrong password") << "Zorel.exe" << "Demo Company" << "OP1" << "Parola1"
                                        << "User, Password eronate." << true << "";
        QTest::newRow("operator differing in case") << "Zorel.exe" << "Demo Company" << "op1" << "parola1"
                                                    << "User, Password eronate." << true << "";
        QTest::newRow("discontinued operator") << "Zorel.exe" << "Demo Company" << "VECHI" << "vechi"
                                               << "User, Password eronate." << true << "";
        QTest::newRow("inactive application") << "Vechi.exe" << "Demo Company" << "OP1" << "parola1"
                                              << "Aplicatia Vechi nu este disponibila." << true << "Sediu";
        QTest::newRow("unknown application") << "Altul.exe" << "Demo Company" << "OP2" << "parola2"
                                             << "Aplicatia Altul nu este disponibila." << true << "Depozit";
        QTest::newRow("Ralvex without a role") << "RALVEX.exe" << "Demo Company" << "OP2" << "parola2"
                                               << "Operatorul OP2 nu are niciun rol in aplicatia Ralvex." << true
                                               << "Depozit";
    }
    void refusalKeepsTheWindowOpen()
    {
        QFETCH(QString, executable);
        QFETCH(QString, company);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, shown);
        QFETCH(bool, repointed);
        QFETCH(QString, euPL);
        zorel::ApplicationTitle::setExecutablePath("/opt/zorel/" + executable);
        createSounds();
        const int before = logRows();
        showLogin();
        login(company, user, password);

        // Exactly one message, and the window stays open with all three fields as typed.
        QCOMPARE(messages_, QStringList{shown});
        QVERIFY(mLogin->isVisible());
        QCOMPARE(mLogin->Edit1->text(), company);
        QCOMPARE(mLogin->Edit2->text(), user);
        QCOMPARE(mLogin->Edit3->text(), password);
        // The company and operator are remembered even when the login is refused.
        QCOMPARE(remembered(), (QStringList{company, user}));
        QCOMPARE(dmCon->glNumeFirma, company);
        QCOMPARE(dmCon->conQel.database().isEmpty(), !repointed);
        QCOMPARE(dmCon->glEuPL, euPL);
        // No role is set, and glUser and glUserPass keep their earlier values.
        QCOMPARE(dmCon->glUserRol, QString());
        QCOMPARE(dmCon->glUser, QStringLiteral("B2B"));
        QCOMPARE(dmCon->glUserPass, QStringLiteral("implicit-test"));
        QCOMPARE(logRows(), before);
        QVERIFY(allClosed());
        // Every dataset opened during the attempt is closed again.
        QVERIFY(!dmCon->dsEmitent.isActive() && !dmCon->dsAplicatieMob.isActive() && !dmCon->dsEu.isActive() &&
                !mLogin->dsQelMobil.isActive());
    }

    // A role is required under one title only: the same operator without a role is refused there,
    // as the refusal data shows, but logs in under the default title. Matching the application
    // registration ignores the title's case.
    void roleAndRegistrationUnderOtherTitles_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("role");
        QTest::newRow("Ralvex, operator with a role") << "Ralvex.exe" << "OP1" << "parola1" << "operator";
        QTest::newRow("Zorel, operator without a role") << "Zorel.exe" << "OP2" << "parola2" << "";
        QTest::newRow("registration in another case") << "zorel.exe" << "OP1" << "parola1" << "admin";
    }
    void roleAndRegistrationUnderOtherTitles()
    {
        QFETCH(QString, executable);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, role);
        zorel::ApplicationTitle::setExecutablePath("/opt/zorel/" + executable);
        createSounds();
        const int before = logRows();
        showLogin();
        login("Demo Company", user, password);
        QCOMPARE(messages_, QStringList());
        QVERIFY(!mLogin->isVisible());
        QCOMPARE(dmCon->glUserRol, role);
        QCOMPARE(dmCon->glUser, user);
        QCOMPARE(logRows(), before + 1);
        // The log row takes the current title, so it records "zorel" for the lower-case
        // executable.
        QCOMPARE(lastLogRow(), (QStringList{user, zorel::ApplicationTitle::current(), "in"}));
    }

    void wrongThenRightPassword()
    {
        createSounds();
        const int before = logRows();
        showLogin();
        login("Demo Company", "OP1", "gresit");
        // After the refusal the wrong password stays in Edit3, and the next click uses the retyped
        // one.
        QVERIFY(mLogin->isVisible());
        QCOMPARE(mLogin->Edit3->text(), QStringLiteral("gresit"));
        typeInto(mLogin->Edit3, "parola1");
        QTest::mouseClick(mLogin->Button1, Qt::LeftButton);
        // Only the first attempt's message was recorded; the second attempt logged in.
        QCOMPARE(messages_, QStringList{"User, Password eronate."});
        QVERIFY(!mLogin->isVisible());
        QCOMPARE(mLogin->Edit3->text(), QString());
        QCOMPARE(logRows(), before + 1);
    }

    // The protocol is http when the stored address contains "8080" anywhere, e.g. "jas18080x/q",
    // and https otherwise, including "80 80", an empty text and NULL. jasIpSql is an SQL literal,
    // so the last row stores a real NULL.
    void jasProtocol_data()
    {
        QTest::addColumn<QString>("jasIpSql");
        QTest::addColumn<QString>("jasIp");
        QTest::addColumn<QString>("protocol");
        QTest::newRow("port 8080") << "'10.0.0.5:8080'" << "10.0.0.5:8080" << "http";
        QTest::newRow("8080 inside a text") << "'jas18080x/q'" << "jas18080x/q" << "http";
        QTest::newRow("other port") << "'jas.example.ro:443/jas'" << "jas.example.ro:443/jas" << "https";
        QTest::newRow("8080 split") << "'80 80'" << "80 80" << "https";
        QTest::newRow("empty") << "''" << "" << "https";
        QTest::newRow("null") << "null" << "" << "https";
    }
    void jasProtocol()
    {
        QFETCH(QString, jasIpSql);
        QFETCH(QString, jasIp);
        QFETCH(QString, protocol);
        // The current value is read first, and the Defer writes it back whatever the outcome.
        const QString original = pg().exec(pg().companyDb, "select jas_ip from eu").at(0).at(0);
        Defer restore{[&] {
            pg().exec(pg().companyDb, QStringLiteral("update eu set jas_ip = '%1'").arg(original));
        }};
        pg().exec(pg().companyDb, "update eu set jas_ip = " + jasIpSql);
        createSounds();
        showLogin();
        login("Demo Company", "OP1", "parola1");
        QCOMPARE(messages_, QStringList());
        QCOMPARE(dmCon->glJasIP, jasIp);
        QCOMPARE(dmCon->glJasProtocol, protocol);
    }

    void everyClickRepointsTheCompanyConnection()
    {
        // A company whose database does not exist on the cluster.
        pg().exec("qel_mob", QStringLiteral("insert into m_firma (nume_firma, ip, port, db_name) "
                                            "values ('Firma Fara Baza', '127.0.0.1', %1, 'qel_lipsa')")
                                 .arg(pg().port));
        Defer remove{[] { pg().exec("qel_mob", "delete from m_firma where nume_firma = 'Firma Fara Baza'"); }};
        createSounds();
        const int before = logRows();
        showLogin();
        login("Firma Fara Baza", "OP1", "parola1");
        // The first attempt fails with one message naming the missing database, and conQel is
        // already pointed at it.
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_.at(0).contains("qel_lipsa"), qPrintable(messages_.at(0)));
        QCOMPARE(dmCon->conQel.database(), QStringLiteral("qel_lipsa"));
        QVERIFY(mLogin->isVisible());

        // The next click points conQel back at the right company database and logs in, with no
        // further message.
        login("Demo Company", "OP1", "parola1");
        QCOMPARE(messages_.size(), 1);
        QCOMPARE(dmCon->conQel.database(), pg().companyDb);
        QVERIFY(!mLogin->isVisible());
        QCOMPARE(logRows(), before + 1);
    }

    void firstShowingFetchesTheSoundsInOrder()
    {
        // Each reply is "body of " followed by the requested path, so the written files show which
        // request each one came from.
        HttpStandin server([](const RecordedRequest& r) { return StandinReply::text("body of " + r.target); });
        env_.writeSettings({{"sounds/base_url", server.url("/qelSounds/")}});
        showLogin();
        QCOMPARE(messages_, QStringList());
        const QList<RecordedRequest> requests = server.requests();
        // With no sound files present, all three are requested, in a fixed order.
        QCOMPARE(requests.size(), 3);
        QStringList lines;
        for (const RecordedRequest& r : requests)
            lines << QString::fromLatin1(r.requestLine);
        QCOMPARE(lines, (QStringList{"GET /qelSounds/beepERR.mp3 HTTP/1.1", "GET /qelSounds/beepOK.mp3 HTTP/1.1",
                                     "GET /qelSounds/beepGata.mp3 HTTP/1.1"}));
        for (const QString& name : TmLogin::soundFileNames())
            QCOMPARE(readFile(dataFile(name)), "body of /qelSounds/" + name.toLatin1());
        QCOMPARE(mLogin->Edit1->text(), QString());
        QCOMPARE(mLogin->Edit2->text(), QString());
        // With no remembered file, the fields stay empty while dsLogin is open.
        QVERIFY(mLogin->dsLogin.isOpen());

        mLogin->reject();
        showLogin();
        // The files now exist, so the second showing makes no request.
        QCOMPARE(server.requestCount(), 3);
        QVERIFY(messages_.isEmpty());
    }

    void soundFilesThatExistAreNotFetched()
    {
        HttpStandin server;
        env_.writeSettings({{"sounds/base_url", server.url("/qelSounds/")}});
        writeFile(dataFile("beepOK.mp3"), ""); // empty, still never fetched again
        showLogin();
        // Only the two missing files are requested, in the same order, and the empty file is left
        // as it was.
        QCOMPARE(server.requestCount(), 2);
        QCOMPARE(server.requests().at(0).target, QByteArray("/qelSounds/beepERR.mp3"));
        QCOMPARE(server.requests().at(1).target, QByteArray("/qelSounds/beepGata.mp3"));
        QCOMPARE(readFile(dataFile("beepOK.mp3")), QByteArray());
    }

    void errorStatusStillYieldsAFile()
    {
        // Every reply is a 404 whose body is written as the file anyway, with no message.
        HttpStandin server([](const RecordedRequest&) { return StandinReply::withStatus(404, "Not Found", "lipsa"); });
        env_.writeSettings({{"sounds/base_url", server.url("/qelSounds/")}});
        showLogin();
        QCOMPARE(messages_, QStringList());
        for (const QString& name : TmLogin::soundFileNames())
            QCOMPARE(readFile(dataFile(name)), QByteArray("lipsa"));
    }

    void failedFetchStopsThePreparation_data()
    {
        // beepOK.mp3 fails either by a dropped connection or by a transfer cut after 4 body bytes.
        QTest::addColumn<bool>("dropConnection");
        QTest::newRow("connection dropped") << true;
        QTest::newRow("transfer broken") << false;
    }
    void failedFetchStopsThePreparation()
    {
        QFETCH(bool, dropConnection);
        // Captured by reference and cleared later, so the same server serves full replies on the
        // second showing.
        bool failing = true;
        HttpStandin server([&](const RecordedRequest& r) {
            StandinReply reply = StandinReply::text("full sound body");
            if (failing && r.target.endsWith("beepOK.mp3")) {
                reply.dropConnection = dropConnection;
                reply.stopAfterBodyBytes = dropConnection ? -1 : 4;
            }
            return reply;
        });
        env_.writeSettings({{"sounds/base_url", server.url("/qelSounds/")}});
        // A remembered company that the failed preparation must not load.
        zorel::RememberedLoginTable saved;
        saved.open();
        saved.setValue("company", QStringLiteral("Demo Company"));
        saved.saveToFile(TmLogin::rememberedLoginPath());

        showLogin();
        // One message. The first file was fetched, the failed one left no partial file, and the
        // third was never requested; dsLogin stays closed and Edit1 empty.
        QCOMPARE(messages_.size(), 1);
        QVERIFY(mLogin->isVisible());
        QStringList targets;
        for (const RecordedRequest& r : server.requests())
            targets << QString::fromLatin1(r.target);
        // (libcurl may repeat a request whose reused connection closed without a reply)
        targets.removeDuplicates();
        QCOMPARE(targets, (QStringList{"/qelSounds/beepERR.mp3", "/qelSounds/beepOK.mp3"}));
        QVERIFY(QFile::exists(dataFile("beepERR.mp3")));
        QVERIFY(!QFile::exists(dataFile("beepOK.mp3")));
        QVERIFY(!QFile::exists(dataFile("beepGata.mp3")));
        QVERIFY(!mLogin->dsLogin.isOpen());
        QCOMPARE(mLogin->Edit1->text(), QString());

        // the next showing fetches what is missing and loads the remembered values
        failing = false;
        // The second showing asks only for the two missing files, so its last two requests are
        // beepOK and then beepGata, and the remembered company is loaded.
        mLogin->reject();
        showLogin();
        QCOMPARE(messages_.size(), 1);
        QCOMPARE(server.lastRequest().target, QByteArray("/qelSounds/beepGata.mp3"));
        QCOMPARE(server.requests().at(server.requestCount() - 2).target, QByteArray("/qelSounds/beepOK.mp3"));
        QCOMPARE(readFile(dataFile("beepOK.mp3")), QByteArray("full sound body"));
        QCOMPARE(mLogin->Edit1->text(), QStringLiteral("Demo Company"));
    }

    // Every sound request and the error box of a failed fetch find the window on screen, not
    // merely visible to Qt; one preparation per showing.
    void preparationRunsOnceTheWindowIsOnScreen_data()
    {
        QTest::addColumn<bool>("failing");
        QTest::newRow("sounds fetched") << false;
        QTest::newRow("fetch fails") << true;
    }
    void preparationRunsOnceTheWindowIsOnScreen()
    {
        QFETCH(bool, failing);
        // Creating the native window now gives windowHandle() a window, so the probe watches from
        // before the first expose.
        mLogin->winId(); // makes the native window, to watch it from the start
        ExposureProbe probe(mLogin->windowHandle());
        std::atomic<int> seenExposed{0};
        std::atomic<int> seenUnexposed{0};
        HttpStandin server([&](const RecordedRequest&) {
            // Runs on the server's thread and counts each request as arriving while the window is
            // exposed or not.
            ++(probe.exposed() ? seenExposed : seenUnexposed);
            StandinReply reply = StandinReply::text("sound");
            reply.dropConnection = failing;
            return reply;
        });
        env_.writeSettings({{"sounds/base_url", server.url("/qelSounds/")}});
        QList<bool> exposedAtMessage;
        // Also records, for each message, whether the window was exposed at that moment; the Defer
        // puts the usual recorder back.
        zorel::ErrorBox::setRecorder([&](const QString& text) {
            messages_ << text;
            exposedAtMessage << mLogin->windowHandle()->isExposed();
        });
        Defer restore{[this] { zorel::ErrorBox::setRecorder([this](const QString& text) { messages_ << text; }); }};

        mLogin->show();
        QVERIFY(mLogin->isVisible());
        // Right after show() the preparation is still pending and nothing has been requested: it
        // waits for the window to be exposed.
        QVERIFY(mLogin->preparationPending());
        QCOMPARE(server.requestCount(), 0);
        QTRY_VERIFY(!mLogin->preparationPending());
        QCOMPARE(seenUnexposed.load(), 0);
        QCOMPARE(seenExposed.load(), server.requestCount());
        // At least three requests when fetching succeeds; at least one when it fails, since a
        // request may be repeated.
        QVERIFY(server.requestCount() >= (failing ? 1 : 3));
        QCOMPARE(exposedAtMessage, failing ? QList<bool>{true} : QList<bool>());

        // another expose of the same showing prepares nothing
        for (const QString& name : TmLogin::soundFileNames())
            QFile::remove(dataFile(name));
        // The sound files were deleted above, so any new preparation would have to fetch; a
        // synthetic expose then sends no request.
        const int requests = server.requestCount();
        QExposeEvent again{QRegion(mLogin->rect())};
        QCoreApplication::sendEvent(mLogin->windowHandle(), &again);
        QCoreApplication::processEvents();
        QVERIFY(!mLogin->preparationPending());
        QCOMPARE(server.requestCount(), requests);

        // the next showing prepares again, once on screen
        mLogin->reject();
        // The next showing prepares again and makes new requests, still only while exposed.
        mLogin->show();
        QTRY_VERIFY(!mLogin->preparationPending());
        QVERIFY(server.requestCount() > requests);
        QCOMPARE(seenUnexposed.load(), 0);
        QCOMPARE(exposedAtMessage, failing ? (QList<bool>{true, true}) : QList<bool>());
    }

    // The window's ways out are a successful login and its close box; Escape is not one.
    void escapeLeavesTheWindowOpen_data()
    {
        // Object names, looked up with findChild, of the widget that takes the focus before
        // Escape.
        QTest::addColumn<QString>("focus");
        QTest::newRow("company") << "Edit1";
        QTest::newRow("operator") << "Edit2";
        QTest::newRow("password") << "Edit3";
        QTest::newRow("Login button") << "Button1";
    }
    void escapeLeavesTheWindowOpen()
    {
        QFETCH(QString, focus);
        createSounds();
        QList<int> results;
        bool openAfterEscape = false;
        // Runs inside the modal loop. It sends Escape to the focused widget and to the window,
        // notes whether the window is still open with no result, then closes the window as its
        // close box would.
        QTimer::singleShot(0, mLogin, [&] {
            const bool prepared = QTest::qWaitFor([] { return !mLogin->preparationPending(); });
            QWidget* target = mLogin->findChild<QWidget*>(focus);
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Escape);
            QTest::keyClick(mLogin, Qt::Key_Escape);
            QCoreApplication::processEvents();
            // A preparation that did not end also counts as failure.
            openAfterEscape = prepared && mLogin->isVisible() && results.isEmpty();
            mLogin->close(); // the close box
        });
        mLogin->ShowModal([&](int result) { results << result; });
        QVERIFY(openAfterEscape);
        // Closing gives mrCancel, the only result recorded.
        QCOMPARE(results, QList<int>{TmLogin::mrCancel});
        QVERIFY(messages_.isEmpty());
    }

    // The SSL mode a login on Windows sets: never weaker than the configured one.
    void sslModeOfTheLogin_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("used");
        // Modes weaker than require, and the empty default, are raised to require; verify-ca and
        // verify-full are kept.
        QTest::newRow("libpq's default") << "" << "require";
        QTest::newRow("disable") << "disable" << "require";
        QTest::newRow("allow") << "allow" << "require";
        QTest::newRow("prefer") << "prefer" << "require";
        QTest::newRow("require") << "require" << "require";
        QTest::newRow("verify-ca") << "verify-ca" << "verify-ca";
        QTest::newRow("verify-full") << "verify-full" << "verify-full";
    }
    void sslModeOfTheLogin()
    {
        QFETCH(QString, configured);
        QFETCH(QString, used);
        QCOMPARE(zorel::loginSslMode(configured), used);
    }

    void loginAfterFailedPreparationStoresTheFields()
    {
        // the default sound address refuses connections
        zorel::RememberedLoginTable saved;
        // A remembered company that is never loaded, because the preparation fails.
        saved.open();
        saved.setValue("company", QStringLiteral("Alta Firma"));
        saved.saveToFile(TmLogin::rememberedLoginPath());
        showLogin();
        QCOMPARE(messages_.size(), 1);
        QVERIFY(!mLogin->dsLogin.isOpen());

        // The login still works after the failed preparation, and the typed fields replace the
        // saved company.
        login("Demo Company", "OP1", "parola1");
        QCOMPARE(messages_.size(), 1);
        QVERIFY(!mLogin->isVisible());
        QCOMPARE(dmCon->glUser, QStringLiteral("OP1"));
        QCOMPARE(remembered(), (QStringList{"Demo Company", "OP1"}));
    }

    void malformedRememberedFileNamesThePosition()
    {
        createSounds();
        // A comma before a closing brace makes the file malformed. The message has to carry both
        // the phrase and the position, and the dataset stays closed.
        writeFile(TmLogin::rememberedLoginPath(), "\xEF\xBB\xBF{\"FDBS\":{\"Version\":16,}}");
        showLogin();
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_.at(0).contains("is not well-formed JSON") && messages_.at(0).contains("at position 25"),
                 qPrintable(messages_.at(0)));
        QVERIFY(!mLogin->dsLogin.isOpen());
    }

    void rememberedValuesComeBack()
    {
        createSounds();
        showLogin();
        login("Demo Company", "OP1", "gresit");
        QCOMPARE(messages_, QStringList{"User, Password eronate."});

        // the same window shown again, then a new one as in the next run
        mLogin->reject();
        // The fields are cleared, so reshowing the same window has to fill them from the file.
        mLogin->Edit1->clear();
        mLogin->Edit2->clear();
        mLogin->Edit3->clear();
        showLogin();
        QCOMPARE(mLogin->Edit1->text(), QStringLiteral("Demo Company"));
        QCOMPARE(mLogin->Edit2->text(), QStringLiteral("OP1"));
        mLogin->reject();
        delete mLogin;
        // A new window, as in the next run, also restores the company and operator; the password
        // is never remembered.
        mLogin = new TmLogin;
        showLogin();
        QCOMPARE(mLogin->Edit1->text(), QStringLiteral("Demo Company"));
        QCOMPARE(mLogin->Edit2->text(), QStringLiteral("OP1"));
        QCOMPARE(mLogin->Edit3->text(), QString());
    }

    void typingWithoutLeavingTheFieldIsStored()
    {
        createSounds();
        showLogin();
        login("Demo Company", "OP1", "gresit");
        const QByteArray first = readFile(TmLogin::rememberedLoginPath());

        // Enter in the company field presses Login
        typeInto(mLogin->Edit1, "Nimeni");
        // Return in the company field presses Login, and the typed company is saved although the
        // focus never left the field.
        QTest::keyClick(mLogin->Edit1, Qt::Key_Return);
        QCOMPARE(messages_, (QStringList{"User, Password eronate.", "Companie inexistenta."}));
        QCOMPARE(remembered(), (QStringList{"Nimeni", "OP1"}));

        // a click on Login while the operator field still has the focus
        typeInto(mLogin->Edit2, "OP2");
        // Also allows for an inactive window, where the focus cannot be checked.
        QVERIFY(mLogin->Edit2->hasFocus() || !mLogin->isActiveWindow());
        // click() sends no mouse event, so Edit2 keeps the focus; the operator typed there is
        // still saved.
        mLogin->Button1->click();
        QCOMPARE(remembered(), (QStringList{"Nimeni", "OP2"}));
        // The rewritten row is marked Unchanged, and the file differs from the first one saved.
        QVERIFY(readFile(TmLogin::rememberedLoginPath()).contains(R"("RowPriorState":"Unchanged")"));
        QVERIFY(first != readFile(TmLogin::rememberedLoginPath()));
    }

    void clickWithoutTypingRewritesTheSameFile()
    {
        createSounds();
        // A remembered file with an escaped slash, escaped quotes, a non-ASCII letter and its own
        // save point.
        const QByteArray file =
            "\xEF\xBB\xBF{\"FDBS\":{\"Version\":16,\"Manager\":{\"UpdatesRegistry\":true,\"TableList\":[{\"class\":"
            "\"Table\",\"Name\":\"dsLogin\",\"SourceName\":\"dsLogin\",\"TabID\":0,\"EnforceConstraints\":false,"
            "\"MinimumCapacity\":50,\"CheckNotNull\":false,\"ColumnList\":[{\"class\":\"Column\",\"Name\":\"company\","
            "\"SourceName\":\"company\",\"SourceID\":1,\"DataType\":\"WideString\",\"Size\":200,\"Searchable\":true,"
            "\"AllowNull\":true,\"Base\":true,\"OAllowNull\":true,\"OInUpdate\":true,\"OInWhere\":true,"
            "\"OriginColName\":\"company\"},{\"class\":\"Column\",\"Name\":\"userName\",\"SourceName\":\"userName\","
            "\"SourceID\":2,\"DataType\":\"WideString\",\"Size\":200,\"Searchable\":true,\"AllowNull\":true,\"Base\":"
            "true,\"OAllowNull\":true,\"OInUpdate\":true,\"OInWhere\":true,\"OriginColName\":\"userName\"}],"
            "\"ConstraintList\":[],\"ViewList\":[],\"RowList\":[{\"RowID\":0,\"RowPriorState\":\"Unchanged\","
            "\"Original\":{\"company\":\"Firma \\/ \\\"Nou\\\" \xC4\x83\",\"userName\":\"OP9\"}}]}],"
            "\"RelationList\":[],"
            "\"UpdatesJournal\":{\"SavePoint\":5,\"Changes\":[]}}}}";
        writeFile(TmLogin::rememberedLoginPath(), file);
        showLogin();
        // The escaped slash and quotes are read as plain characters.
        QCOMPARE(mLogin->Edit1->text(), QString::fromUtf8("Firma / \"Nou\" \xC4\x83"));
        QTest::mouseClick(mLogin->Button1, Qt::LeftButton);
        QCOMPARE(messages_, QStringList{"Companie inexistenta."});
        // A click without typing rewrites the file byte for byte, so the values, escapes and
        // layout all survive a load and save.
        QCOMPARE(readFile(TmLogin::rememberedLoginPath()), file);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Created before the test object, which keeps a reference to it for the whole run.
    TestEnv env;
    TestLogin t(env);
    return QTest::qExec(&t, argc, argv);
}
#include "test_login.moc"
