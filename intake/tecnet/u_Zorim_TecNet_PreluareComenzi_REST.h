#pragma once

#include "FormWindow.h"

// TecNet order intake: lists the waiting order messages, takes each order into the ERP
// and acknowledges it.
class TZorim_TecNet_PreluareComenzi_REST : public zorel::FormWindow {
    Q_OBJECT
public:
    explicit TZorim_TecNet_PreluareComenzi_REST(QWidget* parent = nullptr);

protected:
    void FormShow() override;
};

extern TZorim_TecNet_PreluareComenzi_REST* Zorim_TecNet_PreluareComenzi_REST;
