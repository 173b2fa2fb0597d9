#pragma once

#include "FormWindow.h"

// ExpertSupplier order intake: lists the waiting orders, takes each into the ERP and
// confirms it with its checksum.
class TZorim_ExpertSupp_PreluareComenzi_REST : public zorel::FormWindow {
    Q_OBJECT
public:
    explicit TZorim_ExpertSupp_PreluareComenzi_REST(QWidget* parent = nullptr);

protected:
    void FormShow() override;
};

extern TZorim_ExpertSupp_PreluareComenzi_REST* Zorim_ExpertSupp_PreluareComenzi_REST;
