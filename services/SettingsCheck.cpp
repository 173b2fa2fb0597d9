/*
 * Checks a Settings value in a fixed order and throws Error at the first failing field, so later
 * checks never run once one fails. Host, port, SSL mode and journal days are checked by value. The
 * two certificate paths are checked by opening the file. A sound address, when set, must be a
 * strict http or https URL with a host.
 */
#include "SettingsCheck.h"
#include "Error.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace zorel {
namespace {

// Root reads files whatever their permissions, so opening is the only honest test.
bool readableFile(const QString& path)
{
    QFile file(path);
    // Both tests are needed: isFile rejects directories and missing paths, and the open catches a
    // denied read; the QFile closes when it leaves scope.
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly);
}

void checkFile(const QString& path, const QString& what)
{
    // An empty path means the setting is unused, so it passes.
    if (!path.isEmpty() && !readableFile(path))
        throw Error(QStringLiteral("%1 nu exista sau nu poate fi citit: %2").arg(what, path));
}

} // namespace

const QStringList& sslModes()
{
    static const QStringList modes = {QStringLiteral("disable"), QStringLiteral("allow"),
                                      QStringLiteral("prefer"),  QStringLiteral("require"),
                                      QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    return modes;
}

void checkSettings(const Settings& s)
{
    if (s.centralHost.trimmed().isEmpty())
        throw Error(QStringLiteral("Serverul central lipseste"));
    if (s.centralPort < 1 || s.centralPort > 65535)
        throw Error(QStringLiteral("Portul %1 nu este intre 1 si 65535").arg(s.centralPort));
    // An empty mode passes; any other mode must match exactly and case-sensitively, so "Require"
    // fails.
    if (!s.sslMode.isEmpty() && !sslModes().contains(s.sslMode))
        throw Error(QStringLiteral("Mod SSL necunoscut: %1").arg(s.sslMode));
    if (s.journalKeepDocumentsDays < 0)
        throw Error(QStringLiteral("Zilele de pastrare a documentelor in jurnal nu pot fi negative"));
    checkFile(s.sslRootCert, QStringLiteral("Certificatul radacina"));
    checkFile(s.caBundle, QStringLiteral("Fisierul CA suplimentar"));
    if (!s.soundsBaseUrl.isEmpty()) {
        // StrictMode makes isValid false for malformed input, and lowercasing the scheme lets
        // "HTTPS" pass.
        const QUrl url(s.soundsBaseUrl, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
            throw Error(QStringLiteral("Adresa sunetelor nu este o adresa http sau https: %1").arg(s.soundsBaseUrl));
    }
}

} // namespace zorel
