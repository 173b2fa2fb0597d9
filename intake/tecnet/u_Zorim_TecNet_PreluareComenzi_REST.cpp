#include "u_Zorim_TecNet_PreluareComenzi_REST.h"

TZorim_TecNet_PreluareComenzi_REST* Zorim_TecNet_PreluareComenzi_REST = nullptr;

TZorim_TecNet_PreluareComenzi_REST::TZorim_TecNet_PreluareComenzi_REST(QWidget* parent) : FormWindow(parent)
{
    setObjectName("Zorim_TecNet_PreluareComenzi_REST");
    setWindowTitle("Zorim_TecNet_PreluareComenzi_REST");
    resize(934, 480);
}

void TZorim_TecNet_PreluareComenzi_REST::FormShow() {}
