#pragma once

#include "DbConnection.h"
#include "DbQuery.h"

#include <QString>

// The connection module: the login context that the login fills and the other windows
// read, the three database connections, and the queries the login runs.
class TdmCon {
public:
    TdmCon();
    TdmCon(const TdmCon&) = delete;
    TdmCon& operator=(const TdmCon&) = delete;

    void DataModuleCreate();
    // Points the connections at the central server with the current settings, at creation
    // and again after the settings dialog saved; closes them first. After requireLoginSsl()
    // the login's SSL rule still holds over the configured mode.
    void applySettings();
    // The login's SSL rule, on Windows: every connection encrypted ("require"), a configured
    // mode that also verifies the server kept. It holds for the rest of the run.
    void requireLoginSsl();

    // Login context, in its declared order.
    QString glNumeFirma;
    QString glUser;
    QString glUserPass;
    QString glUserRol;
    QString glEuPL;
    QString glEuPOS;
    QString glJasIP;
    QString glJasProtocol;
    QString glB2B_userEmailAdr;
    QString glB2B_userName;
    QString glB2B_furnizor;
    QString glB2B_cifClient;
    QString glB2B_client;
    QString SelPartener;
    QString SelPartenerPL;
    QString SelPartenerMonedaDefault;
    QString SelMagazie;
    QString SelComInt;
    QString glRetel_company;
    QString glRetel_userName;
    QString glawb;
    bool glEuDaNuModifDataListare = false;
    QString glEuMagSursaDefault;
    bool glDaNuEmisCalculator = false;

    zorel::DbConnection conQel{QStringLiteral("conQel")};
    zorel::DbConnection conQelMob{QStringLiteral("conQelMob")};
    zorel::DbConnection conQelGen{QStringLiteral("conQelGen")};

    zorel::DbQuery dsEmitent;
    zorel::DbQuery dsAplicatieMob;
    zorel::DbQuery dsAplicatieMobEmitent;
    zorel::DbQuery dsEu;
    zorel::DbQuery dsSuperLoginLogApl;

private:
    bool loginSsl_ = false;
};

extern TdmCon* dmCon;
