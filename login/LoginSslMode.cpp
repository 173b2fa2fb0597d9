#include "LoginSslMode.h"

namespace zorel {

QString loginSslMode(const QString& configured)
{
    // libpq's own names, compared as libpq compares them
    if (configured == QLatin1String("verify-ca") || configured == QLatin1String("verify-full"))
        return configured;
    return QStringLiteral("require");
}

} // namespace zorel
