#include "u_Zorel_TecNet_PreluareComenzi.h"

TZorel_TecNet_PreluareComenzi* Zorel_TecNet_PreluareComenzi = nullptr;

TZorel_TecNet_PreluareComenzi::TZorel_TecNet_PreluareComenzi(QWidget* parent) : FormWindow(parent)
{
    setObjectName("Zorel_TecNet_PreluareComenzi");
    setWindowTitle("Zorel_TecNet_PreluareComenziNou");
    resize(934, 480);
}

void TZorel_TecNet_PreluareComenzi::FormShow() {}
