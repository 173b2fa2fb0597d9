// The start-up creates every object before the menu shows, while the work windows build their
// controls only after the menu's first paint, or at their first show when that comes sooner.
// Either way each window must end up built once, whole and visible when shown.

#include "ApplicationObjects.h"
#include "ErrorBox.h"
#include "TestEnv.h"
#include "u_Zorel_DocDeTransmis.h"
#include "u_Zorel_IstoricPreluari.h"
#include "u_Zorel_TecNet_PreluareComenzi.h"
#include "u_Zorim_ExpertSupp_PreluareComenzi_REST.h"
#include "u_Zorim_Menu.h"
#include "u_Zorim_TecNet_PreluareComenzi_REST.h"
#include "u_dmCon.h"

#include <QDateEdit>
#include <QTableView>
#include <QtTest>

using namespace zorel;
using namespace zorel::test;

namespace {

// the work windows in the order the start-up creates them
QList<FormWindow*> workWindows()
{
    return {Zorel_DocDeTransmis, Zorel_TecNet_PreluareComenzi, Zorim_TecNet_PreluareComenzi_REST,
            Zorim_ExpertSupp_PreluareComenzi_REST, Zorel_IstoricPreluari};
}

QList<bool> builtStates()
{
    QList<bool> built;
    for (FormWindow* w : workWindows())
        built << w->formBuilt();
    return built;
}

using MenuEntry = void (TZorim_Menu::*)();

} // namespace

class TestStartupWindows : public QObject {
    Q_OBJECT
    QStringList errors;

private slots:
    void initTestCase()
    {
        ErrorBox::setRecorder([this](const QString& text) { errors << text; });
    }
    void init()
    {
        errors.clear();
        createApplicationObjects();
        PgCluster::get().pointAtCompany(dmCon->conQel);
        dmCon->glUser = QStringLiteral("OP1");
    }
    void cleanup()
    {
        // windows still waiting for their building go as well
        destroyApplicationObjects();
        TZorel_DocDeTransmis::setTodayProvider({});
    }

    void builtAfterTheMenusFirstPaintInCreationOrder()
    {
        QCOMPARE(builtStates(), QList<bool>(5, false));
        showMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(Zorim_Menu));
        QDeadlineTimer deadline(5000);
        while (builtStates().contains(false) && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
            const QList<bool> built = builtStates();
            // a window is never built before one created ahead of it
            const qsizetype firstWaiting = built.indexOf(false);
            QVERIFY2(firstWaiting < 0 || !built.mid(firstWaiting).contains(true), "built out of order");
        }
        QCOMPARE(builtStates(), QList<bool>(5, true));
        for (FormWindow* w : workWindows()) {
            QVERIFY(!w->isVisible());
            QCOMPARE(w->formShowCount(), 0);
            QCOMPARE(w->findChildren<QTableView*>(QStringLiteral("StringGrid1")).size(), 1);
        }
    }

    void shownBeforeItsTurn_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<MenuEntry>("open");
        QTest::newRow("documents") << 0 << MenuEntry(&TZorim_Menu::ButtonAvzFactClick);
        QTest::newRow("legacy TecNet") << 1 << MenuEntry(&TZorim_Menu::ButtonPreluareComenziClick);
        QTest::newRow("TecNet") << 2 << MenuEntry(&TZorim_Menu::ButtonPreluareComenzi_TecNetClick);
        QTest::newRow("ExpertSupplier") << 3 << MenuEntry(&TZorim_Menu::ButtonPreluareComenzi_ExpSuppClick);
        QTest::newRow("history") << 4 << MenuEntry(&TZorim_Menu::ActionIstoricExecute);
    }
    void shownBeforeItsTurn()
    {
        QFETCH(int, window);
        QFETCH(MenuEntry, open);
        FormWindow* w = workWindows().at(window);
        QVERIFY(!w->formBuilt());
        (Zorim_Menu->*open)();
        QVERIFY(w->formBuilt());
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->formShowCount(), 1);
        auto* grid = w->findChild<QTableView*>(QStringLiteral("StringGrid1"));
        QVERIFY(grid);
        QVERIFY(grid->isVisible());
        QCOMPARE(errors, QStringList());

        // the menu's paint builds the others and leaves this one as it is
        showMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(Zorim_Menu));
        QTRY_COMPARE(builtStates(), QList<bool>(5, true));
        QCOMPARE(w->findChildren<QTableView*>(QStringLiteral("StringGrid1")), QList<QTableView*>{grid});
        w->close();
    }

    // The documents' period starts on the day the window was created, not the day it was built.
    void documentsPeriodFromTheDayOfCreation()
    {
        destroyApplicationObjects();
        TZorel_DocDeTransmis::setTodayProvider([] { return QDate(2041, 3, 20); });
        createApplicationObjects();
        TZorel_DocDeTransmis::setTodayProvider([] { return QDate(2041, 3, 21); });
        Zorim_Menu->ButtonAvzFactClick();
        QCOMPARE(Zorel_DocDeTransmis->DateEdit1->date(), QDate(2041, 3, 10));
        QCOMPARE(Zorel_DocDeTransmis->DateEdit2->date(), QDate(2041, 3, 20));
        Zorel_DocDeTransmis->close();
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestEnv env;
    TestStartupWindows t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_startup_windows.moc"
