#pragma once

#include "HistoryPageQuery.h"

#include <QChartView>

class QCategoryAxis;
class QValueAxis;
#include <QDate>
#include <optional>
#include <vector>

namespace zorel::intake {

// The messages of each day of the history's period, stacked by outcome, above the grid. A click
// on a day's bar asks for the grid to be narrowed to that day (dayClicked).
class HistoryDayChart : public QChartView {
    Q_OBJECT
public:
    explicit HistoryDayChart(QWidget* parent = nullptr);

    // Shows the totals of the days from..to (a day without rows stands at 0).
    void setTotals(const QDate& from, const QDate& to, const std::vector<DayOutcomeCount>& totals);
    // The day the grid is narrowed to, marked in the title; nullopt: the whole period.
    void setDayShown(const std::optional<QDate>& day);

    const QDate& from() const { return from_; }
    // Each outcome's count per day, as drawn (for a look from outside).
    const std::vector<std::pair<QString, std::vector<qint64>>>& series() const { return series_; }

    // The bar colour and the legend's caption of a journal outcome.
    static QColor outcomeColour(const QString& outcome);
    static QString outcomeCaption(const QString& outcome);

signals:
    void dayClicked(const QDate& day);
    // setTotals has drawn new totals.
    void totalsShown();

private:
    void updateTitle();

    QCategoryAxis* x_;
    QValueAxis* y_;
    QDate from_;
    QDate to_;
    std::optional<QDate> dayShown_;
    std::vector<std::pair<QString, std::vector<qint64>>> series_;
};

} // namespace zorel::intake
