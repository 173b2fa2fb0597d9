#pragma once

#include "AckPendingRun.h"
#include "FormWindow.h"
#include "HistoryTypes.h"
#include "RetryRun.h"

#include <functional>

#include <QDate>
#include <atomic>
#include <memory>
#include <optional>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTableView;
class QTimer;

namespace zorel::intake {
class HistoryDayChart;
class HistoryDocumentView;
class HistoryModel;
class IntakeRunView;
struct HistoryFilter;
}

// The intake history of the logged-in company: what came in from the providers and what
// happened to it, filtered and searched, the document as received, a second chance for
// refused, failed or unacknowledged messages, and the rows as CSV. The journal is read a page
// at a time as the grid scrolls, off the window's thread.
class TZorel_IstoricPreluari : public zorel::FormWindow {
    Q_OBJECT
public:
    explicit TZorel_IstoricPreluari(QWidget* parent = nullptr);
    ~TZorel_IstoricPreluari() override;

    void ButtonReiaClick();
    void ButtonConfirmaClick();
    void ButtonExportClick();
    void ButtonReincarcaClick();
    // On selected conflicts: the procedure on the new document, then its acknowledge; or the
    // acknowledge only. On selected failed messages whose document is kept: the acknowledge only.
    void ButtonPreiaNouClick();
    void ButtonConfirmaFaraClick();
    void ButtonScoateClick();

    QLabel* LabelTitlu;
    QPushButton* ButtonReia;
    QPushButton* ButtonConfirma;
    QPushButton* ButtonExport;
    QPushButton* ButtonReincarca;
    QPushButton* ButtonPreiaNou;
    QPushButton* ButtonConfirmaFara;
    QPushButton* ButtonScoate;
    QDateEdit* DateDeLa;
    QDateEdit* DatePanaLa;
    QComboBox* ComboFurnizor;
    QComboBox* ComboRezultat;
    QLineEdit* EditCauta;
    QSplitter* Splitter;
    zorel::intake::HistoryDayChart* ChartZile;
    QTableView* StringGrid1;
    zorel::intake::HistoryDocumentView* DocumentView;
    QLabel* LabelStatus;
    QLabel* LabelInregistrari;
    zorel::intake::HistoryModel* model;
    zorel::intake::IntakeRunView* runView;

protected:
    void FormShow() override;
    bool canClose() override;

private:
    void buildControls();
    // The controls' filter, for the chart; the grid's is the same narrowed to the day clicked.
    zorel::intake::HistoryFilter periodFilter() const;
    zorel::intake::HistoryFilter filterShown() const;
    void applyFilter();
    // The grid's first page of filterShown(); the chart stays.
    void showGrid();
    void readDayTotals();
    void showDay(const QDate& day);
    void showCurrentDocument();
    // The selected rows of the grid, in grid order.
    QList<int> selectedRows() const;
    // The ids of the selected rows that the action takes; noneText raised when there are none.
    QList<qint64> selectedIds(const std::function<bool(const zorel::intake::HistoryRow&)>& wanted,
                              const QString& noneText) const;
    void startRetry(const QList<zorel::intake::RetryTarget>& targets);
    void startAckOnly(const QList<qint64>& ids, zorel::intake::AckOnly kind);

    QTimer* searchDelay_;
    quint64 documentRequest_ = 0;
    // the chart's last read, also seen by the database thread
    std::shared_ptr<std::atomic<quint64>> totalsRequest_ = std::make_shared<std::atomic<quint64>>(0);
    std::optional<QDate> dayShown_; // the chart's day the grid is narrowed to
    // a second chance adds journal rows, even when it fails part way
    bool reloadAfterAction_ = false;
};

extern TZorel_IstoricPreluari* Zorel_IstoricPreluari;
