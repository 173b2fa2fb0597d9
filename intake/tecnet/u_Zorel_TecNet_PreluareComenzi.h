#pragma once

#include "FormWindow.h"

// The earlier TecNet intake window: hand-built request bodies over the plain HTTP client.
class TZorel_TecNet_PreluareComenzi : public zorel::FormWindow {
    Q_OBJECT
public:
    explicit TZorel_TecNet_PreluareComenzi(QWidget* parent = nullptr);

protected:
    void FormShow() override;
};

extern TZorel_TecNet_PreluareComenzi* Zorel_TecNet_PreluareComenzi;
