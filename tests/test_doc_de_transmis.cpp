/*
 * Tests the TZorel_DocDeTransmis window, which lists rows of the doc table dated within the period
 * of its two date edits when Button3 is clicked. initTestCase records every ErrorBox text into
 * errors_, creates the global dmCon, points its conQel at the company database, reads the server's
 * date and replaces this program's 2041 rows; cleanupTestCase deletes them. Windows are built
 * through makeWindow, which fixes the date the window takes as today only during construction. The
 * tests cover the default period, the layout, filtering and ordering, cell formats, the two send
 * buttons, refreshing, error reporting and hiding and showing, with the Romanian locale that main
 * sets.
 */
#include "DbQueryModel.h"
#include "ErrorBox.h"
#include "TestEnv.h"
#include "u_Zorel_DocDeTransmis.h"
#include "u_dmCon.h"

#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace zorel;
using namespace zorel::test;

namespace {

// The status text each send button shows.
const QString kInDevelopment = QStringLiteral("Functie in curs de dezvoltare...");
// Grid headers in their order; column 2 is nr_doc and column 3 partener.
const QStringList kColumns = {"data_doc", "tip_doc", "nr_doc", "partener", "data_anulare", "data_stoc", "data_edi"};

// This program's own documents live in 2041, far from the sample rows around today.
const char* const kOwnRows = R"(
insert into doc (data_doc, tip_doc, nr_doc, partener, data_anulare, data_stoc, data_edi) values
  ('2041-03-21', 'FactCI', 'T-F-21', 'Dupa', null, null, null),
  ('2041-03-15', 'FactCI', 'T-F-15b', 'Mijloc', null, '2041-03-15 09:30', null),
  ('2041-03-20', 'AVZ_C', 'T-A-20', 'Ultima zi', null, null, '2041-03-20 17:05:00'),
  ('2041-03-15', 'NIR', 'T-N-15', 'Alt tip', null, null, null),
  ('2041-03-15', 'AVZ_C', 'T-A-15b', 'Mijloc', null, null, null),
  ('2041-03-15', 'AVZ_F', 'T-V-15', 'Alt tip', null, null, null),
  ('2041-03-15', 'avz_c', 'T-a-15', 'Alt tip', null, null, null),
  ('2041-03-10', 'FactCI', 'T-F-10', 'Prima zi', '2041-03-11 08:15', null, null),
  ('2041-03-15', 'AVZ_C', 'T-A-15a', 'Mijloc', null, null, null),
  ('2041-03-09', 'AVZ_C', 'T-A-09', 'Inainte', null, null, null);
)";

// Parses an ISO date; a malformed one gives a null QDate.
QDate d(const char* iso)
{
    return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

} // namespace

class TestDocDeTransmis : public QObject {
    Q_OBJECT

    QStringList errors_;
    // The server's current date, read in initTestCase.
    QDate dbToday_;

    std::vector<QStringList> sql(const QString& statement) const
    {
        return PgCluster::get().exec(PgCluster::get().companyDb, statement);
    }

    std::unique_ptr<TZorel_DocDeTransmis> makeWindow(QDate today)
    {
        // The provider is cleared right after construction, so later windows, such as the one in
        // realClockGivesToday, use the real clock.
        TZorel_DocDeTransmis::setTodayProvider([today] { return today; });
        auto w = std::make_unique<TZorel_DocDeTransmis>();
        TZorel_DocDeTransmis::setTodayProvider({});
        return w;
    }

    // Sets both ends of the period, then clicks the search button, which runs the query.
    static void search(TZorel_DocDeTransmis& w, QDate from, QDate to)
    {
        w.DateEdit1->setDate(from);
        w.DateEdit2->setDate(to);
        QTest::mouseClick(w.Button3, Qt::LeftButton);
    }

    // The grid's cells of one column, as shown.
    static QStringList shown(const TZorel_DocDeTransmis& w, const QString& column)
    {
        const QAbstractItemModel* m = w.StringGrid1->model();
        // Finds the column by its header text; if none matches, a marker string is returned in
        // place of the cells so the failing QCOMPARE shows which column was missing.
        int c = -1;
        for (int i = 0; i < m->columnCount(); ++i)
            if (m->headerData(i, Qt::Horizontal).toString() == column)
                c = i;
        if (c < 0)
            return {QStringLiteral("<no column %1>").arg(column)};
        QStringList cells;
        // data() gives the display role, so the cells come back as formatted text.
        for (int r = 0; r < m->rowCount(); ++r)
            cells.push_back(m->index(r, c).data().toString());
        return cells;
    }

    static QStringList headers(const TZorel_DocDeTransmis& w)
    {
        QStringList names;
        const QAbstractItemModel* m = w.StringGrid1->model();
        for (int i = 0; i < m->columnCount(); ++i)
            names.push_back(m->headerData(i, Qt::Horizontal).toString());
        return names;
    }

private slots:
    void initTestCase()
    {
        // Texts that would reach an error box are appended to errors_, which init clears before
        // each test.
        ErrorBox::setRecorder([this](const QString& text) { errors_.push_back(text); });
        // dmCon is the global data module; the tests watch its conQel to see when the window opens
        // the connection.
        dmCon = new TdmCon;
        PgCluster::get().pointAtCompany(dmCon->conQel);
        // the sample rows are dated relative to the server's day
        dbToday_ = QDate::fromString(sql("select current_date::text")[0][0], Qt::ISODate);
        QVERIFY(dbToday_.isValid());
        // Deleting before inserting keeps rows left by an interrupted run from doubling.
        sql("delete from doc where data_doc between '2041-01-01' and '2041-12-31'");
        sql(kOwnRows);
    }

    void cleanupTestCase()
    {
        sql("delete from doc where data_doc between '2041-01-01' and '2041-12-31'");
        delete dmCon;
        dmCon = nullptr;
    }

    void init() { errors_.clear(); }

    void creationSetsTheLastElevenDays_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("start");
        // Start is ten days before today, eleven days with both ends: 2024-03-05 minus ten crosses
        // the 29 days of February to 2024-02-24, and 2025-01-03 goes back into the previous year
        // to 2024-12-24.
        QTest::newRow("mid-month") << d("2030-06-20") << d("2030-06-10");
        QTest::newRow("leap February") << d("2024-03-05") << d("2024-02-24");
        QTest::newRow("year end") << d("2025-01-03") << d("2024-12-24");
    }
    void creationSetsTheLastElevenDays()
    {
        QFETCH(QDate, today);
        QFETCH(QDate, start);
        // Building the window must not open the connection or fill the grid.
        const int opened = dmCon->conQel.openCount();
        auto w = makeWindow(today);
        QCOMPARE(w->DateEdit1->date(), start);
        QCOMPARE(w->DateEdit2->date(), today);
        QCOMPARE(w->DateEdit1->date().daysTo(w->DateEdit2->date()), 10);
        QCOMPARE(w->StringGrid1->model()->rowCount(), 0);
        QCOMPARE(w->LabelStatus->text(), QString());
        QCOMPARE(dmCon->conQel.openCount(), opened);
    }

    void realClockGivesToday()
    {
        // Dates taken before and after construction cover a midnight passing in between.
        const QDate before = QDate::currentDate();
        TZorel_DocDeTransmis w;
        const QDate after = QDate::currentDate();
        QVERIFY(w.DateEdit2->date() == before || w.DateEdit2->date() == after);
        QCOMPARE(w.DateEdit1->date().daysTo(w.DateEdit2->date()), 10);
    }

    void layout()
    {
        auto w = makeWindow(dbToday_);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(w->windowTitle(), QStringLiteral("Zorel_DocDeTransmis"));
        QCOMPARE(w->size(), QSize(917, 480));

        QCOMPARE(w->LabelNumeForma->text(), QStringLiteral("Avize si Facturi in perioada"));
        QCOMPARE(w->LabelNumeForma->geometry(), QRect(48, 8, 225, 25));
        QCOMPARE(w->LabelNumeForma->font().pixelSize(), 17);
        QCOMPARE(w->LabelNumeForma->palette().color(QPalette::WindowText), QColor(0xff, 0x63, 0x47));
        QCOMPARE(w->DateEdit1->pos(), QPoint(288, 8));
        QCOMPARE(w->DateEdit2->pos(), QPoint(400, 8));
        for (QDateEdit* e : {w->DateEdit1, w->DateEdit2}) {
            QVERIFY(e->calendarPopup());
            QCOMPARE(e->displayFormat(), QStringLiteral("dd.MM.yyyy"));
        }
        QCOMPARE(w->DateEdit1->text(), dbToday_.addDays(-10).toString("dd.MM.yyyy"));
        QCOMPARE(w->Button3->geometry(), QRect(504, 8, 33, 22));
        QVERIFY(!w->Button3->icon().isNull());
        QCOMPARE(w->Button1->geometry(), QRect(8, 16, 137, 22));
        QCOMPARE(w->Button1->text(), QStringLiteral("Trimite Doc (TecNet)"));
        QCOMPARE(w->Button2->geometry(), QRect(8, 48, 137, 22));
        QCOMPARE(w->Button2->text(), QStringLiteral("Trimite Doc (ExpertSupp)"));

        // header band 33 high, menu column 153 wide, status band 27 high
        const QRect grid(w->StringGrid1->mapTo(w.get(), QPoint(0, 0)), w->StringGrid1->size());
        // The grid fills what the header band (33), the menu column (153) and the status band (27)
        // leave: 764 by 420.
        QCOMPARE(grid, QRect(153, 33, 917 - 153, 480 - 33 - 27));
        QCOMPARE(w->LabelNumeForma->parentWidget()->geometry(), QRect(0, 0, 917, 33));
        QCOMPARE(w->LabelStatus->parentWidget()->geometry(), QRect(0, 480 - 27, 917, 27));
        QCOMPARE(w->Button1->parentWidget()->geometry(), QRect(0, 33, 153, 480 - 33 - 27));

        QCOMPARE(w->StringGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(headers(*w), kColumns);
        QCOMPARE(w->StringGrid1->columnWidth(2), 100);
        QCOMPARE(w->StringGrid1->columnWidth(3), 300);

        // Key clicks move focus only in an active window.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->DateEdit1->setFocus();
        QTest::keyClick(w.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w->DateEdit2);
        QTest::keyClick(w.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w->Button3);
    }

    void defaultPeriodListsTheSampleDocuments()
    {
        auto w = makeWindow(dbToday_);
        // Searching with the dates as built covers today minus ten through today.
        QTest::mouseClick(w->Button3, Qt::LeftButton);
        QCOMPARE(errors_, QStringList());
        QCOMPARE(headers(*w), kColumns);
        // A0001 is a day early, A0004 a day late, N0001 is of another type
        QCOMPARE(shown(*w, "nr_doc"), QStringList({"A0002", "A0003", "F0001", "F0002", "F0003"}));
        QCOMPARE(shown(*w, "data_doc").first(), dbToday_.addDays(-10).toString("dd.MM.yyyy"));
        QCOMPARE(shown(*w, "data_doc").last(), dbToday_.toString("dd.MM.yyyy"));
        // Date-times show the date and the hour and minute, with no seconds.
        QCOMPARE(shown(*w, "data_stoc").first(), dbToday_.addDays(-10).toString("dd.MM.yyyy") + " 09:30");
        QCOMPARE(w->StringGrid1->columnWidth(2), 100);
        QCOMPARE(w->StringGrid1->columnWidth(3), 300);
        QCOMPARE(w->LabelStatus->text(), QString());
        QVERIFY(!dmCon->conQel.isOpen());
    }

    void searchListsThePeriod_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QStringList>("numbers");
        // Rows come by date, then type, then number; T-F-10 is cancelled yet listed, and NIR,
        // AVZ_F and lowercase avz_c rows never appear, so only AVZ_C and FactCI are listed, with
        // the type matched exactly. A reversed period lists nothing.
        QTest::newRow("first to last day, by date, type, number")
            << d("2041-03-10") << d("2041-03-20")
            << QStringList{"T-F-10", "T-A-15a", "T-A-15b", "T-F-15b", "T-A-20"};
        QTest::newRow("one day") << d("2041-03-15") << d("2041-03-15")
                                 << QStringList{"T-A-15a", "T-A-15b", "T-F-15b"};
        QTest::newRow("reversed period") << d("2041-03-20") << d("2041-03-10") << QStringList{};
        QTest::newRow("period without documents") << d("2041-03-22") << d("2041-04-30") << QStringList{};
    }
    void searchListsThePeriod()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QStringList, numbers);
        auto w = makeWindow(dbToday_);
        // A first search over all of March fills the grid, so the next one must replace its rows
        // rather than add to them; T-A-09 and T-F-21 show both ends are inclusive.
        search(*w, d("2041-03-01"), d("2041-03-31"));
        QCOMPARE(shown(*w, "nr_doc"),
                 QStringList({"T-A-09", "T-F-10", "T-A-15a", "T-A-15b", "T-F-15b", "T-A-20", "T-F-21"}));
        search(*w, from, to);
        QCOMPARE(errors_, QStringList());
        QCOMPARE(shown(*w, "nr_doc"), numbers);
        QCOMPARE(headers(*w), kColumns);
        QCOMPARE(w->LabelStatus->text(), QString());
    }

    void cellsUseTheShortFormats()
    {
        auto w = makeWindow(dbToday_);
        search(*w, d("2041-03-10"), d("2041-03-15"));
        // Dates and date-times use the locale set in main; a null value shows as an empty cell.
        QCOMPARE(shown(*w, "data_doc"), QStringList({"10.03.2041", "15.03.2041", "15.03.2041", "15.03.2041"}));
        QCOMPARE(shown(*w, "tip_doc"), QStringList({"FactCI", "AVZ_C", "AVZ_C", "FactCI"}));
        QCOMPARE(shown(*w, "partener"), QStringList({"Prima zi", "Mijloc", "Mijloc", "Mijloc"}));
        QCOMPARE(shown(*w, "data_anulare"), QStringList({"11.03.2041 08:15", "", "", ""}));
        QCOMPARE(shown(*w, "data_stoc"), QStringList({"", "", "", "15.03.2041 09:30"}));
        QCOMPARE(shown(*w, "data_edi"), QStringList({"", "", "", ""}));
        // the cells are for reading only
        const QModelIndex cell = w->StringGrid1->model()->index(0, 2);
        QVERIFY(!(cell.flags() & Qt::ItemIsEditable));
        QVERIFY(!w->StringGrid1->model()->setData(cell, "X"));
    }

    void sendButtonsOnlySayInDevelopment_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("TecNet") << "Button1";
        QTest::newRow("ExpertSupp") << "Button2";
    }
    void sendButtonsOnlySayInDevelopment()
    {
        QFETCH(QString, button);
        auto w = makeWindow(dbToday_);
        search(*w, d("2041-03-10"), d("2041-03-20"));
        const QStringList before = shown(*w, "nr_doc");
        const int opened = dmCon->conQel.openCount();

        // Buttons are found by object name, so the names must stay Button1 and Button2.
        auto* b = w->findChild<QPushButton*>(button);
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(w->LabelStatus->text(), kInDevelopment);
        QCOMPARE(shown(*w, "nr_doc"), before);
        // The click must leave the grid and the connection untouched, and its status text stays
        // through the next search.
        QCOMPARE(dmCon->conQel.openCount(), opened);

        search(*w, d("2041-03-15"), d("2041-03-15"));
        QCOMPARE(shown(*w, "nr_doc"), QStringList({"T-A-15a", "T-A-15b", "T-F-15b"}));
        QCOMPARE(w->LabelStatus->text(), kInDevelopment);
        QCOMPARE(errors_, QStringList());
    }

    void secondSearchShowsTheDatabaseAsItIsNow()
    {
        // The guard removes the May rows even when a QCOMPARE returns early.
        auto cleanup = qScopeGuard([this] { sql("delete from doc where data_doc between '2041-05-01' and '2041-05-31'"); });
        sql("insert into doc (data_doc, tip_doc, nr_doc, partener) values "
            "('2041-05-02', 'AVZ_C', 'R-1', 'Vechi'), ('2041-05-03', 'FactCI', 'R-2', 'Sters')");
        auto w = makeWindow(dbToday_);
        search(*w, d("2041-05-01"), d("2041-05-31"));
        QCOMPARE(shown(*w, "nr_doc"), QStringList({"R-1", "R-2"}));

        // An update, a delete and an insert between clicks: the second click shows all three, so
        // each search reads the table again. R-0 has no partener and shows an empty cell.
        sql("update doc set partener = 'Nou' where nr_doc = 'R-1' and data_doc = '2041-05-02';"
            "delete from doc where nr_doc = 'R-2' and data_doc = '2041-05-03';"
            "insert into doc (data_doc, tip_doc, nr_doc) values ('2041-05-01', 'FactCI', 'R-0')");
        QTest::mouseClick(w->Button3, Qt::LeftButton);
        QCOMPARE(errors_, QStringList());
        QCOMPARE(shown(*w, "nr_doc"), QStringList({"R-0", "R-1"}));
        QCOMPARE(shown(*w, "partener"), QStringList({"", "Nou"}));
    }

    void databaseErrorsReachTheErrorBox_data()
    {
        QTest::addColumn<QString>("breakIt");
        QTest::addColumn<QString>("repair");
        QTest::addColumn<QString>("message");
        // Each row gives a statement that breaks the table, the one that undoes it and the text
        // the error box gets, ending with a full stop. The type mismatch names the dsDoc query,
        // which declares nr_doc as character varying(15).
        QTest::newRow("missing column") << "alter table doc rename column partener to partener_lipsa"
                                        << "alter table doc rename column partener_lipsa to partener"
                                        << "column \"partener\" does not exist.";
        QTest::newRow("column of another type")
            << "alter table doc alter column nr_doc type text"
            << "alter table doc alter column nr_doc type character varying(15)"
            << "dsDoc: Type mismatch for field 'nr_doc', expecting: character varying(15) actual: text.";
        QTest::newRow("missing table") << "alter table doc rename to doc_lipsa"
                                       << "alter table doc_lipsa rename to doc"
                                       << "relation \"doc\" does not exist.";
    }
    void databaseErrorsReachTheErrorBox()
    {
        QFETCH(QString, breakIt);
        QFETCH(QString, repair);
        QFETCH(QString, message);
        auto w = makeWindow(dbToday_);
        w->DateEdit1->setDate(d("2041-03-15"));
        w->DateEdit2->setDate(d("2041-03-15"));
        const QStringList rows = {"T-A-15a", "T-A-15b", "T-F-15b"};

        {
            // The guard undoes the change at the end of the block even if a check fails.
            sql(breakIt);
            auto restore = qScopeGuard([&] { sql(repair); });
            // the first search opens the query
            QTest::mouseClick(w->Button3, Qt::LeftButton);
            QCOMPARE(errors_, QStringList{message});
            QCOMPARE(w->StringGrid1->model()->rowCount(), 0);
            // A failed first search leaves an empty grid and the connection closed.
            QVERIFY(!dmCon->conQel.isOpen());
        }
        QTest::mouseClick(w->Button3, Qt::LeftButton);
        QCOMPARE(shown(*w, "nr_doc"), rows);

        errors_.clear();
        {
            sql(breakIt);
            auto restore = qScopeGuard([&] { sql(repair); });
            // a later search refreshes it; the rows of the last good search stay shown
            QTest::mouseClick(w->Button3, Qt::LeftButton);
            QCOMPARE(errors_, QStringList{message});
            QCOMPARE(shown(*w, "nr_doc"), rows);
            // The column widths also survive the failed refresh.
            QCOMPARE(w->StringGrid1->columnWidth(3), 300);
        }
        errors_.clear();
        QTest::mouseClick(w->Button3, Qt::LeftButton);
        QCOMPARE(errors_, QStringList());
        QCOMPARE(shown(*w, "nr_doc"), rows);
    }

    void hidingAndShowingKeepsTheWindowAsItWas()
    {
        auto w = makeWindow(dbToday_);
        // After close hides the window, showWindow brings back the same object, so dates, rows and
        // status must be as they were left.
        w->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        search(*w, d("2041-03-15"), d("2041-03-20"));
        QTest::mouseClick(w->Button2, Qt::LeftButton);
        w->close();
        QVERIFY(!w->isVisible());
        w->showWindow();
        QVERIFY(w->isVisible());
        QCOMPARE(w->DateEdit1->date(), d("2041-03-15"));
        QCOMPARE(w->DateEdit2->date(), d("2041-03-20"));
        QCOMPARE(shown(*w, "nr_doc"), QStringList({"T-A-15a", "T-A-15b", "T-F-15b", "T-A-20"}));
        QCOMPARE(w->LabelStatus->text(), kInDevelopment);
        QCOMPARE(errors_, QStringList());
    }
};

int main(int argc, char** argv)
{
    // A QApplication, not a QCoreApplication, because the tests build widgets.
    QApplication app(argc, argv);
    // a locale whose short formats differ from Qt's defaults, so the grid's formats show
    QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
    TestEnv env;
    TestDocDeTransmis t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_doc_de_transmis.moc"
