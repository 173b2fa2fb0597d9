#pragma once

#include "DbQuery.h"
#include "FormWindow.h"

#include <QDate>
#include <functional>

class QDateEdit;
class QLabel;
class QPushButton;
class QTableView;
class QToolButton;

namespace zorel {
class DbQueryModel;
}

// The delivery notes and customer invoices of a period, awaiting transmission.
class TZorel_DocDeTransmis : public zorel::FormWindow {
    Q_OBJECT
public:
    explicit TZorel_DocDeTransmis(QWidget* parent = nullptr);
    ~TZorel_DocDeTransmis() override;

    void FormCreate();
    void Button3Click();
    void Button1Click();
    void Button2Click();

    // Where "today" comes from: the local calendar date unless a test sets its own clock
    // (an empty function restores the real one). Read when the window is created.
    static void setTodayProvider(std::function<QDate()> provider);
    static QDate today();

    QLabel* LabelNumeForma;
    QDateEdit* DateEdit1;
    QDateEdit* DateEdit2;
    QToolButton* Button3;
    QPushButton* Button1;
    QPushButton* Button2;
    QTableView* StringGrid1;
    QLabel* LabelStatus;

    zorel::DbQuery dsDoc;
    zorel::DbQueryModel* dsDocModel;

private:
    void buildControls();
    void applyColumnWidths();

    // the day the window was created, where its period starts even when its controls come later
    QDate createdOn_ = today();
};

extern TZorel_DocDeTransmis* Zorel_DocDeTransmis;
