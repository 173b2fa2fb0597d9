/*
 * Exercises the main menu window through the application-wide objects that
 * createApplicationObjects builds. It checks that start-up opens no database connection, what the
 * logged-out and logged-in faces show, and how the work buttons open their windows. The slots run
 * in declaration order on one shared menu, so later slots rely on earlier ones: the cancelled and
 * closed logins keep the login face, the successful login switches to the work face, and only then
 * are the work buttons clicked. main prepares empty sound files in the test data folder before any
 * slot runs.
 */
#include "ApplicationObjects.h"
#include "TestEnv.h"
#include "u_Zorel_DocDeTransmis.h"
#include "u_Zorel_TecNet_PreluareComenzi.h"
#include "u_Zorim_ExpertSupp_PreluareComenzi_REST.h"
#include "u_Zorim_Menu.h"
#include "u_Zorim_TecNet_PreluareComenzi_REST.h"
#include "u_dmCon.h"
#include "u_mLogin.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace zorel::test;

class TestMenu : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Builds the global windows and data module once for the whole run; the menu must be
        // exposed before its visibility and geometry can be checked.
        createApplicationObjects();
        Zorim_Menu->show();
        QVERIFY(QTest::qWaitForWindowExposed(Zorim_Menu));
    }
    void cleanupTestCase() { destroyApplicationObjects(); }

    void startUpCreatesEveryObjectWithoutConnecting()
    {
        QVERIFY(Zorim_Menu && mLogin && dmCon && Zorel_DocDeTransmis && Zorel_TecNet_PreluareComenzi &&
                Zorim_TecNet_PreluareComenzi_REST && Zorim_ExpertSupp_PreluareComenzi_REST);
        QCOMPARE(dmCon->glUser, QStringLiteral("B2B"));
        QCOMPARE(dmCon->glUserPass, QStringLiteral("implicit-test"));
        // Summing the open counts of the three connections gives zero only if nothing opened a
        // database during start-up.
        QCOMPARE(dmCon->conQel.openCount() + dmCon->conQelMob.openCount() + dmCon->conQelGen.openCount(), 0);
        QVERIFY(!mLogin->isVisible());
        QVERIFY(!Zorel_DocDeTransmis->isVisible());
    }

    void loggedOutFace()
    {
        QCOMPARE(Zorim_Menu->windowTitle(), QStringLiteral("Zorim_Menu"));
        // Exact pixel sizes, so any change to the form's layout fails here.
        QCOMPARE(Zorim_Menu->size(), QSize(312, 354));
        QVERIFY(Zorim_Menu->Layout1->isVisible());
        QVERIFY(!Zorim_Menu->Layout2->isVisible());
        QCOMPARE(Zorim_Menu->ButtonLogin->text(), QStringLiteral("Login"));
        QCOMPARE(Zorim_Menu->ButtonLogin->size(), QSize(90, 50));
        QCOMPARE(Zorim_Menu->Label1->text(), QStringLiteral("Zorel v.2024-06-13"));
        QCOMPARE(Zorim_Menu->Label1->geometry(), QRect(96, 8, 209, 23));
        QVERIFY(Zorim_Menu->Label1->alignment() & Qt::AlignRight);
        QCOMPARE(Zorim_Menu->LabelNumeFirma->text(), QStringLiteral("LabelNumeFirma"));
    }

    void workButtons()
    {
        const QList<QPair<QPushButton*, QString>> buttons = {
            {Zorim_Menu->ButtonPreluareComenzi_TecNet, "Preluare comenzi TecNet(REST)"},
            {Zorim_Menu->ButtonPreluareComenzi_ExpSupp, "Preluare comenzi ExpertSupp(REST)"},
            {Zorim_Menu->ButtonAvzFact, "Avize si Facturi Client"},
            {Zorim_Menu->ButtonPreluareComenzi, "Preluare Comenzi EDI TecNet"},
        };
        for (const auto& [button, text] : buttons) {
            QCOMPARE(button->text(), text);
            QCOMPARE(button->size(), QSize(297, 44));
        }
        // The legacy EDI button is shown with its text but disabled; a later slot clicks it to
        // show that no window opens.
        QVERIFY(!Zorim_Menu->ButtonPreluareComenzi->isEnabled());
        // Tab order follows the buttons in the order listed above and ends at the disabled one.
        QCOMPARE(Zorim_Menu->ButtonPreluareComenzi_TecNet->nextInFocusChain(), Zorim_Menu->ButtonPreluareComenzi_ExpSupp);
        QCOMPARE(Zorim_Menu->ButtonPreluareComenzi_ExpSupp->nextInFocusChain(), Zorim_Menu->ButtonAvzFact);
        QCOMPARE(Zorim_Menu->ButtonAvzFact->nextInFocusChain(), Zorim_Menu->ButtonPreluareComenzi);
    }

    void cancelledLoginKeepsTheLoginFace()
    {
        // LoginClosed is called directly with the result code, so no dialog is shown.
        Zorim_Menu->LoginClosed(TmLogin::mrCancel);
        QVERIFY(Zorim_Menu->Layout1->isVisible());
        QVERIFY(!Zorim_Menu->Layout2->isVisible());
    }

    void closingTheLoginWindowCancels()
    {
        int result = -1;
        // The zero-delay timer fires only once ShowModal is waiting, and the callback must already
        // have run by the time ShowModal returns.
        QTimer::singleShot(0, mLogin, [] { mLogin->close(); });
        mLogin->ShowModal([&](int r) { result = r; });
        QCOMPARE(result, int(TmLogin::mrCancel));
        QVERIFY(!mLogin->isVisible());
        QVERIFY(Zorim_Menu->Layout1->isVisible());
    }

    void successfulLoginShowsTheWorkFace()
    {
        // The company name must be set before LoginClosed, which copies it into LabelNumeFirma.
        dmCon->glNumeFirma = QStringLiteral("demo company");
        Zorim_Menu->LoginClosed(TmLogin::mrOk);
        QVERIFY(!Zorim_Menu->Layout1->isVisible());
        QVERIFY(Zorim_Menu->Layout2->isVisible());
        QCOMPARE(Zorim_Menu->LabelNumeFirma->text(), QStringLiteral("demo company"));
        QCOMPARE(Zorim_Menu->focusWidget() && Zorim_Menu->focusWidget()->hasFocus(), false);
    }

    void workWindowShownTwiceIsOneWindow()
    {
        // The first click shows the window; a second click while it is visible must not count
        // another show.
        QTest::mouseClick(Zorim_Menu->ButtonAvzFact, Qt::LeftButton);
        QVERIFY(Zorel_DocDeTransmis->isVisible());
        QCOMPARE(Zorel_DocDeTransmis->formShowCount(), 1);
        QTest::mouseClick(Zorim_Menu->ButtonAvzFact, Qt::LeftButton);
        QCOMPARE(Zorel_DocDeTransmis->formShowCount(), 1);

        // After close, the same object must be reused rather than rebuilt, and showing it again
        // counts a second show.
        TZorel_DocDeTransmis* before = Zorel_DocDeTransmis;
        Zorel_DocDeTransmis->close();
        QVERIFY(!Zorel_DocDeTransmis->isVisible());
        QTest::mouseClick(Zorim_Menu->ButtonAvzFact, Qt::LeftButton);
        QCOMPARE(Zorel_DocDeTransmis, before);
        QVERIFY(Zorel_DocDeTransmis->isVisible());
        QCOMPARE(Zorel_DocDeTransmis->formShowCount(), 2);
        Zorel_DocDeTransmis->close();
    }

    void disabledLegacyButtonNeverOpensItsWindow()
    {
        // A disabled button emits no click, so the window stays hidden and its show count stays
        // zero.
        QTest::mouseClick(Zorim_Menu->ButtonPreluareComenzi, Qt::LeftButton);
        QVERIFY(!Zorel_TecNet_PreluareComenzi->isVisible());
        QCOMPARE(Zorel_TecNet_PreluareComenzi->formShowCount(), 0);
    }

    void generalDatabaseIsNeverOpened()
    {
        // Runs after every click above, so no path reached the general connection.
        QCOMPARE(dmCon->conQelGen.openCount(), 0);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestEnv env;
    // The login window fetches missing sound files whenever it is shown; these tests do not.
    for (const char* name : {"beepERR.mp3", "beepOK.mp3", "beepGata.mp3"}) {
        // Opening for writing creates each file empty; if a file cannot be created, the run stops
        // with exit code 1 before any test starts.
        QFile sound(QDir(env.dataFolder()).filePath(name));
        if (!sound.open(QIODevice::WriteOnly))
            return 1;
    }
    TestMenu t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_menu.moc"
