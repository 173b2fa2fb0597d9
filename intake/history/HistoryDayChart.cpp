/*
 * Draws the message counts per day of the history's period as stacked bars, one bar set per
 * journal outcome, with day labels below and counts at the left. setTotals folds the day and
 * outcome totals into series_, one count vector per outcome, orders the outcomes by kOutcomeOrder,
 * and rebuilds the chart's single series. That series goes on the axes made once in the
 * constructor. A click on a bar maps its index back to a date counted from from_. Both setDayShown
 * and setTotals redraw the title, which tells whether the grid is narrowed to one day.
 */
#include "HistoryDayChart.h"
#include "HistoryTypes.h"

#include <QCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <algorithm>

namespace zorel::intake {
namespace {

// Outcomes in the order they stack, from the bottom; any other one stacks after them.
const QStringList kOutcomeOrder{QStringLiteral("accepted"), QStringLiteral("already_accepted"),
                                QStringLiteral("refused"),  QStringLiteral("failed"),
                                QStringLiteral("conflict"), QStringLiteral("unknown"),
                                QStringLiteral("deleted")};

qsizetype stackPlace(const QString& outcome)
{
    const qsizetype i = kOutcomeOrder.indexOf(outcome);
    // An outcome not in the list gets 7, past every listed one; stable_sort keeps such outcomes in
    // the order they first came.
    return i < 0 ? kOutcomeOrder.size() : i;
}

} // namespace

QColor HistoryDayChart::outcomeColour(const QString& outcome)
{
    static const QHash<QString, QColor> colours{
        {QStringLiteral("accepted"), QColor(0x2e, 0x8b, 0x57)},         // green
        {QStringLiteral("already_accepted"), QColor(0x8f, 0xbc, 0x8f)}, // pale green
        {QStringLiteral("refused"), QColor(0xff, 0x63, 0x47)},          // the program's tomato
        {QStringLiteral("failed"), QColor(0xb2, 0x22, 0x22)},           // dark red
        {QStringLiteral("conflict"), QColor(0xff, 0xa5, 0x00)},         // orange
        {QStringLiteral("unknown"), QColor(0x93, 0x70, 0xdb)},          // purple
        {QStringLiteral("deleted"), QColor(0xa9, 0xa9, 0xa9)},          // grey
    };
    // Any outcome not in the table is drawn steel blue.
    return colours.value(outcome, QColor(0x46, 0x82, 0xb4));
}

QString HistoryDayChart::outcomeCaption(const QString& outcome)
{
    const QString text = outcomeText(outcome);
    // outcomeText returning the code unchanged means it has no caption for it; conflict and
    // unknown then get the captions below, and any other outcome shows as its code.
    if (text != outcome)
        return text;
    if (outcome == u"conflict")
        return QStringLiteral("in conflict");
    if (outcome == u"unknown")
        return QStringLiteral("rezultat necunoscut");
    return outcome;
}

// The view is made with its chart: one made without would keep a default chart that
// setChart() lets go of without deleting it.
HistoryDayChart::HistoryDayChart(QWidget* parent) : QChartView(new QChart, parent)
{
    setObjectName("ChartZile");
    setRenderHint(QPainter::Antialiasing, false);
    QChart* chart = this->chart();
    chart->setMargins(QMargins(4, 0, 4, 0));
    chart->setBackgroundRoundness(0);
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setAnimationOptions(QChart::NoAnimation);
    // the axes stay for good: each new set of totals only changes their labels and range
    x_ = new QCategoryAxis(chart);
    x_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    x_->setGridLineVisible(false);
    QFont small = x_->labelsFont();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    x_->setLabelsFont(small);
    y_ = new QValueAxis(chart);
    y_->setLabelFormat(QStringLiteral("%d"));
    y_->setLabelsFont(small);
    chart->addAxis(x_, Qt::AlignBottom);
    chart->addAxis(y_, Qt::AlignLeft);
    setMinimumHeight(120);
}

void HistoryDayChart::setTotals(const QDate& from, const QDate& to, const std::vector<DayOutcomeCount>& totals)
{
    from_ = from;
    to_ = to;
    // Both ends count: 1 to 3 March gives 3 days. When to is before from, days is 0 or less, every
    // total is skipped below and no series is made.
    const int days = int(from.daysTo(to)) + 1;
    series_.clear();
    for (const DayOutcomeCount& t : totals) {
        const int day = int(from.daysTo(t.day));
        if (day < 0 || day >= days)
            continue;
        auto it = std::find_if(series_.begin(), series_.end(), [&](const auto& s) { return s.first == t.outcome; });
        if (it == series_.end())
            it = series_.insert(series_.end(), {t.outcome, std::vector<qint64>(size_t(days), 0)});
        // Several totals of the same outcome and day add up in one slot.
        it->second[size_t(day)] += t.count;
    }
    std::stable_sort(series_.begin(), series_.end(),
                     [](const auto& a, const auto& b) { return stackPlace(a.first) < stackPlace(b.first); });

    QChart* c = chart();
    // removeAllSeries deletes the old series, and its clicked connection goes with it, so each
    // call leaves one series and one connection.
    c->removeAllSeries();

    auto* stacked = new QStackedBarSeries;
    stacked->setBarWidth(0.8);
    qint64 highest = 0;
    std::vector<qint64> dayTotal(size_t(std::max(days, 0)), 0);
    for (const auto& [outcome, counts] : series_) {
        auto* set = new QBarSet(outcomeCaption(outcome));
        set->setColor(outcomeColour(outcome));
        set->setBorderColor(outcomeColour(outcome));
        for (size_t d = 0; d < counts.size(); ++d) {
            *set << double(counts[d]);
            dayTotal[d] += counts[d];
        }
        stacked->append(set);
    }
    for (qint64 t : dayTotal)
        highest = std::max(highest, t);
    c->addSeries(stacked);

    // a label under every day up to two weeks; on longer periods every few days, at most 15, so
    // that none is cut short. The bars stand at 0, 1, ... on a value axis whose labels sit there.
    const int step = std::max(1, (days + 14) / 15);
    for (const QString& label : x_->categoriesLabels())
        x_->remove(label);
    // The range from -0.5 to days-0.5 centres bar d on the value d, where its label is appended.
    x_->setRange(-0.5, days - 0.5);
    x_->setStartValue(-0.5);
    for (int d = 0; d < days; d += step)
        x_->append(from.addDays(d).toString(QStringLiteral("dd.MM")), d);
    // The top is at least 4, so a period with few or no messages still shows some count labels;
    // applyNiceNumbers may then widen the range.
    y_->setRange(0, double(std::max<qint64>(highest, 4)));
    y_->applyNiceNumbers();
    stacked->attachAxis(x_);
    stacked->attachAxis(y_);
    c->legend()->setVisible(!series_.empty());

    // The bar's index is its day's offset from from_, the first day drawn.
    connect(stacked, &QAbstractBarSeries::clicked, this, [this](int index, QBarSet*) { emit dayClicked(from_.addDays(index)); });
    updateTitle();
    emit totalsShown();
}

void HistoryDayChart::setDayShown(const std::optional<QDate>& day)
{
    dayShown_ = day;
    updateTitle();
}

void HistoryDayChart::updateTitle()
{
    QString title = QStringLiteral("Mesaje pe zi");
    if (dayShown_)
        title += QStringLiteral(" - grila arata %1 (clic pe aceeasi zi: toata perioada)")
                     .arg(dayShown_->toString(QStringLiteral("dd.MM.yyyy")));
    else
        title += QStringLiteral(" (clic pe o zi: grila arata doar ziua)");
    QFont f = chart()->titleFont();
    // The title takes the application's default point size each time it is set.
    f.setPointSizeF(QFont().pointSizeF());
    chart()->setTitleFont(f);
    chart()->setTitle(title);
}

} // namespace zorel::intake
