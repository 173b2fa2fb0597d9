#pragma once

#include <QString>

namespace zorel::intake {

inline constexpr const char* kOperatorPasswordVariable = "ZOREL_OPERATOR_PASSWORD";

// The operator's password of an unattended run: the first line of passwordFile when one is
// given (a file that the group or others may read is refused, as a settings file holding a
// password is), else the environment variable ZOREL_OPERATOR_PASSWORD. Throws UsageError
// when neither gives one. The texts never hold the password.
QString operatorPassword(const QString& passwordFile);

} // namespace zorel::intake
