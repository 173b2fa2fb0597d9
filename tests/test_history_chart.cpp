// The history window's chart of each day: its totals against SQL of the same journal (local
// days, every filter, outcomes it has never heard of), and a click on a day narrowing the grid.
#include "HistoryDayChart.h"
#include "HistoryModel.h"
#include "HistoryPageQuery.h"
#include "test_faults_common.h"
#include "u_Zorel_IstoricPreluari.h"

#include <QBarSet>
#include <QChart>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedBarSeries>
#include <QtTest>

using namespace zorel;
using namespace zorel::intake;
using namespace zorel::test;

namespace {

OwnCompanyDatabase* db = nullptr;

// The chart's counts by "day outcome", days as dd.MM.yyyy.
QMap<QString, qint64> drawn(const HistoryDayChart& chart)
{
    QMap<QString, qint64> counts;
    for (const auto& [outcome, perDay] : chart.series())
        for (size_t d = 0; d < perDay.size(); ++d)
            if (perDay[d] != 0)
                counts[chart.from().addDays(qint64(d)).toString("dd.MM.yyyy") + u' ' + outcome] = perDay[d];
    return counts;
}

// The same counts straight from the journal, local days in the test's time zone (TZ).
QMap<QString, qint64> journalled(const QString& where)
{
    QMap<QString, qint64> counts;
    const auto rows = db->exec(QStringLiteral("select to_char((received_at at time zone %1)::date, 'DD.MM.YYYY') || ' ' || "
                                              "outcome, count(*) from zorel.intake_journal where %2 group by 1")
                                   .arg(sqlLiteral(QString::fromLocal8Bit(qgetenv("TZ"))), where));
    for (const QStringList& r : rows)
        counts[r[0]] = r[1].toLongLong();
    return counts;
}

QString day(int daysAgo)
{
    return QDate::currentDate().addDays(-daysAgo).toString(Qt::ISODate);
}

} // namespace

class TestHistoryChart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void dayTotalsMatchTheJournal_data();
    void dayTotalsMatchTheJournal();
    void clickingADayNarrowsTheGrid();
};

// Rows over the last ten days at times that fall on another local day than their UTC one,
// every outcome the journal knows, and two it may come to know.
void TestHistoryChart::initTestCase()
{
    db->exec(QStringLiteral("alter table zorel.intake_journal drop constraint intake_journal_outcome;"
                            "delete from zorel.intake_journal;"
                            "insert into zorel.intake_journal (provider, message_id, received_at, outcome, error_text)"
                            " select case when i % 3 = 0 then 'expertsupplier' else 'tecnet' end, 'C-' || i,"
                            "   date_trunc('day', now()) - (i % 10) * interval '1 day' + (i % 24) * interval '1 hour'"
                            "     - interval '150 minutes',"
                            "   (array['accepted', 'accepted', 'accepted', 'refused', 'failed', 'already_accepted',"
                            "          'deleted', 'conflict', 'unknown'])[1 + i % 9],"
                            "   case when i % 7 = 0 then 'Partener necunoscut: CLI' || i end"
                            " from generate_series(1, 600) i"));
}

void TestHistoryChart::dayTotalsMatchTheJournal_data()
{
    QTest::addColumn<int>("fromDaysAgo");
    QTest::addColumn<int>("toDaysAgo");
    QTest::addColumn<int>("provider"); // combo index: 0 all, 1 TecNet, 2 ExpertSupplier
    QTest::addColumn<int>("outcome");  // combo index: 0 all, 2 refused
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("where"); // the same selection in SQL, besides the period
    QTest::newRow("last week") << 6 << 0 << 0 << 0 << "" << "true";
    QTest::newRow("three days in the middle") << 7 << 5 << 0 << 0 << "" << "true";
    QTest::newRow("ExpertSupplier") << 9 << 0 << 2 << 0 << "" << "provider = 'expertsupplier'";
    QTest::newRow("refused at TecNet") << 9 << 0 << 1 << 2 << "" << "provider = 'tecnet' and outcome = 'refused'";
    QTest::newRow("search") << 9 << 0 << 0 << 0 << "necunoscut: cli7" << "error_text ilike '%necunoscut: cli7%'";
    QTest::newRow("a period without rows") << 40 << 30 << 0 << 0 << "" << "true";
}

void TestHistoryChart::dayTotalsMatchTheJournal()
{
    QFETCH(int, fromDaysAgo);
    QFETCH(int, toDaysAgo);
    QFETCH(int, provider);
    QFETCH(int, outcome);
    QFETCH(QString, search);
    QFETCH(QString, where);

    TZorel_IstoricPreluari w;
    w.showWindow();
    QSignalSpy shown(w.ChartZile, &HistoryDayChart::totalsShown);
    w.DateDeLa->setDate(QDate::currentDate().addDays(-fromDaysAgo));
    w.DatePanaLa->setDate(QDate::currentDate().addDays(-toDaysAgo));
    w.ComboFurnizor->setCurrentIndex(provider);
    w.ComboRezultat->setCurrentIndex(outcome);
    w.EditCauta->setText(search);
    emit w.EditCauta->returnPressed();
    shown.clear();
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !w.model->isLoading(), 30000);

    const QString period = QStringLiteral("(received_at at time zone %1)::date between %2 and %3")
                               .arg(sqlLiteral(QString::fromLocal8Bit(qgetenv("TZ"))), sqlLiteral(day(fromDaysAgo)),
                                    sqlLiteral(day(toDaysAgo)));
    const QMap<QString, qint64> expected = journalled(period + QStringLiteral(" and ") + where);
    QCOMPARE(drawn(*w.ChartZile), expected);
    QCOMPARE(w.ChartZile->from(), QDate::currentDate().addDays(-fromDaysAgo));
    // every day of the period stands on the axis, and every outcome has its legend entry
    const auto* series = qobject_cast<QStackedBarSeries*>(w.ChartZile->chart()->series().value(0));
    QVERIFY(series);
    QSet<QString> outcomes;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        outcomes << it.key().section(u' ', 1);
    QCOMPARE(series->count(), int(outcomes.size()));
    for (const QBarSet* set : series->barSets()) {
        QCOMPARE(set->count(), fromDaysAgo - toDaysAgo + 1);
        QVERIFY2(!set->label().contains(u'_'), qPrintable(set->label())); // a caption, not a journal value
    }
}

// A click on a day's bar narrows the grid to that day and says so; the same click again brings
// the whole period back; a change of the filter forgets the day.
void TestHistoryChart::clickingADayNarrowsTheGrid()
{
    TZorel_IstoricPreluari w;
    w.resize(1100, 640);
    w.showWindow();
    QSignalSpy shown(w.ChartZile, &HistoryDayChart::totalsShown);
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !w.model->isLoading(), 30000);
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // the bar of the day three days ago, clicked where it is drawn
    const auto* series = qobject_cast<QStackedBarSeries*>(w.ChartZile->chart()->series().value(0));
    QVERIFY(series);
    const int index = 3;
    const QDate target = w.ChartZile->from().addDays(index);
    const QPointF point = w.ChartZile->chart()->mapToPosition(QPointF(index, 0.5));
    QTest::mouseClick(w.ChartZile->viewport(), Qt::LeftButton, {}, w.ChartZile->mapFromScene(point));
    QTRY_VERIFY_WITH_TIMEOUT(!w.model->isLoading() && w.model->filter().from == target, 30000);
    QCOMPARE(w.model->filter().to, target);
    QVERIFY(w.ChartZile->chart()->title().contains(target.toString("dd.MM.yyyy")));
    const QString onThatDay = QStringLiteral("(received_at at time zone %1)::date = %2")
                                  .arg(sqlLiteral(QString::fromLocal8Bit(qgetenv("TZ"))), sqlLiteral(target.toString(Qt::ISODate)));
    while (w.model->canFetchMore({})) {
        w.model->fetchMore({});
        QTRY_VERIFY_WITH_TIMEOUT(!w.model->isLoading(), 30000);
    }
    QCOMPARE(QString::number(w.model->rowCount()), db->value("select count(*) from zorel.intake_journal where " + onThatDay));
    for (int r = 0; r < w.model->rowCount(); ++r)
        QCOMPARE(w.model->entry(r).receivedAt.date(), target);
    // the chart still shows the whole period
    QCOMPARE(w.ChartZile->from(), w.DateDeLa->date());

    QTest::mouseClick(w.ChartZile->viewport(), Qt::LeftButton, {}, w.ChartZile->mapFromScene(point));
    QTRY_VERIFY_WITH_TIMEOUT(!w.model->isLoading() && w.model->filter().from == w.DateDeLa->date(), 30000);
    QCOMPARE(w.model->filter().to, w.DatePanaLa->date());

    QTest::mouseClick(w.ChartZile->viewport(), Qt::LeftButton, {}, w.ChartZile->mapFromScene(point));
    QTRY_VERIFY_WITH_TIMEOUT(!w.model->isLoading() && w.model->filter().from == target, 30000);
    w.ComboFurnizor->setCurrentIndex(1);
    QTRY_VERIFY_WITH_TIMEOUT(!w.model->isLoading() && w.model->filter().from == w.DateDeLa->date(), 30000);
    QVERIFY(!w.ChartZile->chart()->title().contains(target.toString("dd.MM.yyyy")));
}

int main(int argc, char** argv)
{
    return runIntakeFaultTests<TestHistoryChart>(argc, argv, QStringLiteral("chart"), db);
}

#include "test_history_chart.moc"
