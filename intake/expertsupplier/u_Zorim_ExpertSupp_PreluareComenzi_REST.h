#pragma once

#include "DbQuery.h"
#include "ExpertSuppIntake.h"
#include "ExpertSuppProtocol.h"
#include "FormWindow.h"
#include "MemTable.h"

#include <QString>

class QLabel;
class QPushButton;
class QTableView;
class QWidget;

namespace zorel {
class GridBinding;
}
namespace zorel::intake {
class IntakeRunView;
}

// ExpertSupplier order intake: lists the waiting orders, takes each into the ERP and
// confirms it with its checksum; one outcome row per document. The work runs off the
// window's thread; the rows fill in as it goes.
class TZorim_ExpertSupp_PreluareComenzi_REST : public zorel::FormWindow {
    Q_OBJECT
public:
    explicit TZorim_ExpertSupp_PreluareComenzi_REST(QWidget* parent = nullptr);
    ~TZorim_ExpertSupp_PreluareComenzi_REST() override;

    void ButtonPreluareCmdCClick();
    void ButtonStergeMesajClick();

    QWidget* Layout1;
    QLabel* LabelNumeForma;
    QPushButton* ButtonPreluareCmdC;
    QPushButton* ButtonStergeMesaj;
    QTableView* StringGrid1;
    QWidget* Layout2;
    QLabel* LabelStatus;

    zorel::DbQuery dsFirmaServiciiWeb;
    zorel::DbQuery o_exp_sup_preluare_cmd_c;
    zorel::ExpertSuppProtocol rest;
    zorel::MemTable dsEdiDoc{QStringLiteral("dsEdiDoc")};
    zorel::GridBinding* gridBinding;
    // the run and "Sterge Mesaj" over rest and o_exp_sup_preluare_cmd_c
    zorel::ExpertSuppIntake provider;
    zorel::intake::IntakeRunView* runView;

protected:
    void FormShow() override;
    bool canClose() override;

private:
    void buildControls();
    void setRowMessage(int row, const QString& text);
    void emptyResultTable();
    void showListed(const QList<zorel::intake::IntakeMessage>& documents);

    QString baseURL;
    QString expertSuppKey;
};

extern TZorim_ExpertSupp_PreluareComenzi_REST* Zorim_ExpertSupp_PreluareComenzi_REST;
