#pragma once

#include "DbQuery.h"

#include <QString>

class TdmCon;

namespace zorel {

// What an operator logs in with, and the title under which the program is registered in the
// company database.
struct LoginCredentials {
    QString company;
    QString operatorCode;
    QString password;
    QString title;
};

// The directory query dsQelMobil: the company's row of m_firma, by its exact name.
DbQuery makeDirectoryQuery();

// Looks the company up in the directory (through directory, on con.conQelMob) and points
// con.conQel at its database; raises "Companie inexistenta" when the directory has no such row.
void pointAtCompany(TdmCon& con, DbQuery& directory, const QString& company);

// The login into a company, for the login window and the unattended intake alike: looks the
// company up in the directory (through directory, on con.conQelMob), points con.conQel at
// its database, checks the operator and the program's registration there, fills the login
// context and writes the login-log row. Raises the login's refusal texts; what it set before
// a refusal stays set. The queries it opened are closed again on every way out.
void logInToCompany(TdmCon& con, DbQuery& directory, const LoginCredentials& credentials);

} // namespace zorel
