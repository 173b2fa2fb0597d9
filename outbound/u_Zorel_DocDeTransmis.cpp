#include "u_Zorel_DocDeTransmis.h"

TZorel_DocDeTransmis* Zorel_DocDeTransmis = nullptr;

TZorel_DocDeTransmis::TZorel_DocDeTransmis(QWidget* parent) : FormWindow(parent)
{
    setObjectName("Zorel_DocDeTransmis");
    setWindowTitle("Zorel_DocDeTransmis");
    resize(917, 480);
}

void TZorel_DocDeTransmis::FormShow() {}
