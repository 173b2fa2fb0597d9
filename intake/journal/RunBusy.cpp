/*
 * Builds the busy message from the provider's caption plus whichever holder details are known.
 */
#include "RunBusy.h"

#include <QStringList>

namespace zorel::intake {

QString busyMessage(Provider provider, const std::optional<RunHolder>& holder)
{
    QString text = QStringLiteral("Preluarea comenzilor %1 este deja in curs").arg(providerCaption(provider));
    if (holder) {
        QStringList who;
        if (!holder->operatorCode.isEmpty())
            who << QStringLiteral("operator %1").arg(holder->operatorCode);
        if (!holder->hostName.isEmpty())
            who << QStringLiteral("statia %1").arg(holder->hostName);
        if (holder->since.isValid())
            who << QStringLiteral("din %1").arg(holder->since.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        // With no operator, no host and no valid time, the parentheses are left out.
        if (!who.isEmpty())
            text += QStringLiteral(" (%1)").arg(who.join(QStringLiteral(", ")));
    }
    // Both the short and the long form end with a period.
    return text + u'.';
}

} // namespace zorel::intake
