#pragma once

#include <QString>

namespace zorel {

// The SSL mode that a login on Windows gives each database connection: "require" (encrypted),
// unless the connection is configured with a mode that also verifies the server
// ("verify-ca", "verify-full"), which is kept so that the login never weakens it.
QString loginSslMode(const QString& configured);

} // namespace zorel
