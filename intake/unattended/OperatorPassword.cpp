#include "OperatorPassword.h"
#include "Settings.h"
#include "UnattendedOptions.h"

#include <QFile>

namespace zorel::intake {

QString operatorPassword(const QString& passwordFile)
{
    if (passwordFile.isEmpty()) {
        if (!qEnvironmentVariableIsSet(kOperatorPasswordVariable))
            throw UsageError(QStringLiteral("Parola operatorului lipseste: dati --password-file FISIER "
                                            "sau variabila de mediu %1")
                                 .arg(QLatin1String(kOperatorPasswordVariable)));
        return qEnvironmentVariable(kOperatorPasswordVariable);
    }
    QFile file(passwordFile);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError(
            QStringLiteral("Fisierul cu parola %1 nu poate fi citit: %2").arg(passwordFile, file.errorString()));
    if (readableByOthers(passwordFile))
        throw UsageError(QStringLiteral("Fisierul cu parola %1 poate fi citit si de alti utilizatori; "
                                        "faceti-l privat cu: chmod 600 %1")
                             .arg(passwordFile));
    QByteArray line = file.readLine();
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

} // namespace zorel::intake
