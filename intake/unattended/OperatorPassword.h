#pragma once

#include <QString>

namespace zorel::intake {

inline constexpr const char* kOperatorPasswordVariable = "ZOREL_OPERATOR_PASSWORD";

// The operator's password of an unattended run: the first line of passwordFile when one is
// given (a file that the group or others may read, or that others than its user and root may
// change, is refused, as such a settings file is), else the environment variable
// ZOREL_OPERATOR_PASSWORD. Throws UsageError when neither gives one. The texts never hold the
// password. The variable leaves the environment either way, its bytes too (see
// /proc/<pid>/environ).
QString operatorPassword(const QString& passwordFile);

} // namespace zorel::intake
