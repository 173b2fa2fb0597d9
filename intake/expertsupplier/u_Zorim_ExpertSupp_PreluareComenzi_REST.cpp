#include "u_Zorim_ExpertSupp_PreluareComenzi_REST.h"

TZorim_ExpertSupp_PreluareComenzi_REST* Zorim_ExpertSupp_PreluareComenzi_REST = nullptr;

TZorim_ExpertSupp_PreluareComenzi_REST::TZorim_ExpertSupp_PreluareComenzi_REST(QWidget* parent) : FormWindow(parent)
{
    setObjectName("Zorim_ExpertSupp_PreluareComenzi_REST");
    setWindowTitle("Zorim_ExpertSupp_PreluareComenzi_REST");
    resize(934, 480);
}

void TZorim_ExpertSupp_PreluareComenzi_REST::FormShow() {}
