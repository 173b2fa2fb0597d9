#pragma once

#include "FormWindow.h"

// The delivery notes and customer invoices of a period, awaiting transmission.
class TZorel_DocDeTransmis : public zorel::FormWindow {
    Q_OBJECT
public:
    explicit TZorel_DocDeTransmis(QWidget* parent = nullptr);

protected:
    void FormShow() override;
};

extern TZorel_DocDeTransmis* Zorel_DocDeTransmis;
