// The intake history on a large journal: opening the window and changing a filter, each until
// the first page is in the grid, against a bare libpq connection running the same statement;
// the first paint with the chart of each day above the grid (the opening's week, and 90 days
// that hold every row), against its grouped query alone; then the plans of those statements on the
// journal's indexes.
//
//   zorel-bench-history [--rows N] [--rounds R]      (defaults: 100000 rows, 5 rounds)

#include "BenchEnv.h"
#include "BenchStats.h"
#include "ConnectionModuleSetup.h"
#include "DbQuery.h"
#include "ErrorBox.h"
#include "FloorDb.h"
#include "HistoryDayChart.h"
#include "HistoryModel.h"
#include "QuietMessages.h"
#include "u_Zorel_IstoricPreluari.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <stdexcept>

using namespace zorel::bench;
using namespace zorel::intake;

namespace {

constexpr double kBudgetMs = 200;

QStringList errors;

// Rows spread over the last 89 days: both providers, every outcome, documents of about 1 KB.
void fillJournal(int rows)
{
    const BenchEnv& env = BenchEnv::get();
    env.sql(env.companyDb, QStringLiteral("delete from zorel.intake_journal"));
    env.sql(env.companyDb,
            QStringLiteral(
                "insert into zorel.intake_journal (provider, message_id, document_type, received_at, operator_code,"
                " host_name, document, document_md5, outcome, order_date, order_type, order_number, error_text,"
                " ack_state, ack_at)"
                " select case when i % 3 = 0 then 'expertsupplier' else 'tecnet' end, 'B-' || i, 'ORDERS',"
                "   now() - i * interval '77 seconds', 'OP1', 'bench-host',"
                "   convert_to(repeat('<Line>' || md5(i::text) || '</Line>', 20), 'UTF8'), md5(i::text), o.outcome,"
                "   case when o.outcome = 'accepted' then current_date - i / 1200 end,"
                "   case when o.outcome = 'accepted' then 'CMD_C' end,"
                "   case when o.outcome = 'accepted' then 'CMD-' || i end,"
                "   case o.outcome when 'refused' then 'Partener necunoscut: CLI' || (i % 1000)"
                "     when 'failed' then 'Err: Apel EDI Tecnet(1), StatusCode=404' end,"
                "   case when o.outcome = 'accepted' and i % 500 = 3 then 'failed'"
                "     when o.outcome in ('accepted', 'deleted') then 'done' end,"
                "   case when o.outcome in ('accepted', 'deleted') then now() end"
                " from generate_series(1, $1::int) i, lateral (select case when i % 20 = 0 then 'refused'"
                "   when i % 50 = 1 then 'failed' when i % 97 = 0 then 'deleted' else 'accepted' end as outcome) o"),
            {QString::number(rows)});
    env.sql(env.companyDb, QStringLiteral("analyze zorel.intake_journal"));
}

// The statement of the page the model reads now, in libpq's form, with its values.
struct Statement {
    std::string sql;
    std::vector<std::string> values;
};

Statement statementOf(const QString& sql, const zorel::intake::SqlParams& params)
{
    QByteArray pgSql;
    const QStringList order = zorel::bindPlaceholders(sql, pgSql);
    Statement s{pgSql.toStdString(), {}};
    for (const QString& name : order)
        for (const auto& [n, v] : params)
            if (n == name) {
                s.values.push_back(v.toString().toStdString());
                break;
            }
    return s;
}

Statement statementOf(const HistoryPageQuery& query, const std::optional<HistoryPageStart>& start = std::nullopt)
{
    return statementOf(query.pageSql(start.has_value()), query.pageParams(start, HistoryModel::kPageRows));
}

// The chart's grouped query of the window's period as it is now.
Statement chartStatementOf(const TZorel_IstoricPreluari& w)
{
    const HistoryPageQuery query(w.model->filter(), {});
    return statementOf(query.dayTotalsSql(), query.dayTotalsParams());
}

// Runs trigger and waits for the model's first page, then for the grid to take it in; with the
// chart, also for its totals, then paints the window: what the operator sees first.
double msToFirstPage(TZorel_IstoricPreluari& w, const std::function<void()>& trigger, bool withChart = false)
{
    QEventLoop loop;
    bool page = false;
    bool chart = !withChart;
    QObject::connect(w.model, &HistoryModel::pageLoaded, &loop, [&](bool first) {
        page = page || first;
        if (page && chart)
            loop.quit();
    });
    QObject::connect(w.ChartZile, &HistoryDayChart::totalsShown, &loop, [&] {
        chart = true;
        if (page && chart)
            loop.quit();
    });
    QObject::connect(w.model, &HistoryModel::failed, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    trigger();
    if (!(page && chart))
        loop.exec();
    if (withChart && page && chart)
        w.repaint();
    else
        QApplication::processEvents();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!(page && chart))
        throw std::runtime_error(withChart ? "the first page or the chart did not arrive" : "the first page did not arrive");
    return ms;
}

struct Change {
    QString title;
    std::function<void(TZorel_IstoricPreluari&)> apply;
};

void resetFilters(TZorel_IstoricPreluari& w)
{
    w.ComboRezultat->setCurrentIndex(0);
    w.ComboFurnizor->setCurrentIndex(0);
    w.EditCauta->clear();
    w.StringGrid1->horizontalHeader()->setSortIndicator(int(HistoryColumn::ReceivedAt), Qt::DescendingOrder);
    // a cleared search applies after its typing delay: let it, and its page, pass
    QEventLoop wait;
    QTimer::singleShot(400, &wait, &QEventLoop::quit);
    wait.exec();
    while (w.model->isLoading())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void printPlan(FloorDb& floor, const QString& title, const Statement& s)
{
    std::printf("\nPlan: %s\n", title.toUtf8().constData());
    for (const std::string& line :
         floor.firstColumn("explain (analyze, costs off, timing off, summary off) " + s.sql, s.values))
        std::printf("    %s\n", line.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    quietOffscreenWarnings();
    QApplication app(argc, argv);
    try {
        const int rows = intOption(argc, argv, "--rows", 100000);
        const int rounds = intOption(argc, argv, "--rounds", 5);
        progress(QStringLiteral("filling the journal with %1 rows").arg(rows));
        fillJournal(rows);
        zorel::ErrorBox::setRecorder([](const QString& t) { errors << t; });
        createConnectionModule();
        bool ok = true;
        {
            TZorel_IstoricPreluari w;
            FloorDb open(BenchEnv::get().companyConnection());
            std::vector<std::pair<QString, Statement>> plans;

            // the first opening after the login connects; the window keeps its connection after
            std::vector<double> first, again, floorFirst, floorAgain;
            for (int r = 0; r <= rounds; ++r) {
                w.hide();
                if (r > 0)
                    w.model->setConnection({}); // drops the connection: the next opening is a first one
                const double ms = msToFirstPage(w, [&] { w.showWindow(); });
                w.hide();
                const double msAgain = msToFirstPage(w, [&] { w.showWindow(); });
                const Statement s = statementOf(w.model->query());
                QElapsedTimer timer;
                timer.start();
                FloorDb bare(BenchEnv::get().companyConnection());
                bare.firstColumn(s.sql, s.values);
                const double floorMs = double(timer.nsecsElapsed()) / 1e6;
                timer.restart();
                bare.firstColumn(s.sql, s.values);
                if (r > 0) { // the first round warms the caches
                    first.push_back(ms);
                    again.push_back(msAgain);
                    floorFirst.push_back(floorMs);
                    floorAgain.push_back(double(timer.nsecsElapsed()) / 1e6);
                }
            }
            plans.emplace_back(QStringLiteral("opening (last 7 days, newest first)"), statementOf(w.model->query()));
            plans.emplace_back(QStringLiteral("the chart of the opening's week"), chartStatementOf(w));
            const QString firstPage = QStringLiteral("first page of %1 rows").arg(HistoryModel::kPageRows);
            // budgeted: held to 200 ms; else a figure for information
            const auto report = [&](const QString& title, const std::vector<double>& p, const std::vector<double>& f,
                                    const QString& what, bool budgeted = true) {
                const double m = median(p);
                ok = ok && (m <= kBudgetMs || !budgeted);
                printResult({title, QStringLiteral("ms"), m, median(f),
                             budgeted ? QStringLiteral("%1; %2 200 ms")
                                            .arg(what, m <= kBudgetMs ? QStringLiteral("within") : QStringLiteral("OVER"))
                                      : what + QStringLiteral("; for information, no budget")});
            };
            // program rounds + 1 times (the first warms the caches), each followed by the statement
            // it names alone on the bare connection: the figures and the floors
            const auto measure = [&](const std::function<double()>& program, const std::function<Statement()>& statement) {
                std::pair<std::vector<double>, std::vector<double>> figures;
                for (int r = 0; r <= rounds; ++r) {
                    const double ms = program();
                    const Statement s = statement();
                    QElapsedTimer timer;
                    timer.start();
                    open.firstColumn(s.sql, s.values);
                    if (r > 0) {
                        figures.first.push_back(ms);
                        figures.second.push_back(double(timer.nsecsElapsed()) / 1e6);
                    }
                }
                return figures;
            };
            report(QStringLiteral("History, %1 rows: open the window, connecting").arg(rows), first, floorFirst, firstPage);
            report(QStringLiteral("History, %1 rows: open the window again").arg(rows), again, floorAgain, firstPage);

            // the chart above the grid: the opening's week, and 90 days that hold every row
            for (const int days : {0, 90}) {
                const auto [p, f] = measure(
                    [&] {
                        w.hide();
                        return msToFirstPage(
                            w,
                            [&] {
                                w.showWindow();
                                if (days != 0)
                                    w.DateDeLa->setDate(QDate::currentDate().addDays(1 - days));
                            },
                            true);
                    },
                    [&] { return chartStatementOf(w); });
                const QString period = days == 0 ? QStringLiteral("the opening's week") : QStringLiteral("%1 days").arg(days);
                // the window opens on its week; 90 days group every row of the journal
                report(QStringLiteral("History, %1 rows: first paint with the chart, %2").arg(rows).arg(period), p, f,
                       QStringLiteral("first page, the chart's grouped query and the paint; floor: the grouped query alone"),
                       days == 0);
                if (days != 0)
                    plans.emplace_back(QStringLiteral("the chart of %1").arg(period), chartStatementOf(w));
            }
            w.hide();
            w.showWindow();

            const std::vector<Change> changes = {
                {QStringLiteral("outcome refused"), [](auto& w) { w.ComboRezultat->setCurrentIndex(2); }},
                {QStringLiteral("provider ExpertSupplier"), [](auto& w) { w.ComboFurnizor->setCurrentIndex(2); }},
                {QStringLiteral("acknowledge pending"), [](auto& w) { w.ComboRezultat->setCurrentIndex(5); }},
                {QStringLiteral("search \"CLI120\""),
                 [](auto& w) {
                     w.EditCauta->setText(QStringLiteral("CLI120"));
                     emit w.EditCauta->returnPressed();
                 }},
                {QStringLiteral("sort by message id"),
                 [](auto& w) {
                     w.StringGrid1->horizontalHeader()->setSortIndicator(int(HistoryColumn::MessageId),
                                                                         Qt::AscendingOrder);
                 }},
            };
            for (const Change& c : changes) {
                const auto [p, f] = measure(
                    [&] {
                        resetFilters(w);
                        return msToFirstPage(w, [&] { c.apply(w); });
                    },
                    [&] { return statementOf(w.model->query()); });
                report(QStringLiteral("History, %1 rows: filter, %2").arg(rows).arg(c.title), p, f, firstPage);
                plans.emplace_back(c.title, statementOf(w.model->query()));
            }
            resetFilters(w);
            const HistoryRow& last = w.model->entry(w.model->rowCount() - 1);
            plans.emplace_back(QStringLiteral("the next page"),
                               statementOf(w.model->query(), HistoryPageStart{last.sortKey, last.id}));
            for (const auto& [title, s] : plans)
                printPlan(open, title, s);
        }
        destroyConnectionModule();
        for (const QString& e : errors)
            std::fprintf(stderr, "error box: %s\n", e.toUtf8().constData());
        return ok && errors.isEmpty() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorel-bench-history: %s\n", e.what());
        return 1;
    }
}
