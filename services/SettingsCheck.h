#pragma once

#include "Settings.h"

#include <QStringList>

namespace zorel {

// libpq's SSL modes, weakest first.
const QStringList& sslModes();

// Refuses settings that cannot work, before they are saved: a missing central server, a
// port outside 1-65535, an SSL mode libpq does not know, a certificate file that cannot be
// read, a sound address that is not http or https, a negative journal keeping time. Throws Error with the first problem.
void checkSettings(const Settings& settings);

} // namespace zorel
