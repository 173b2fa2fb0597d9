/*
 * Replaces Qt's message handler for the process: messages with the unsupported-feature prefix are
 * dropped, and all others are printed to stderr whatever their type.
 */
#include "QuietMessages.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>

namespace zorel::bench {

void quietOffscreenWarnings()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.startsWith(QStringLiteral("This plugin does not support")))
            return;
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    });
}

} // namespace zorel::bench
