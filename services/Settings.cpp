#include "Settings.h"
#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <optional>

namespace zorel {
namespace {

std::optional<Settings>& cache()
{
    static std::optional<Settings> settings;
    return settings;
}

QString defaultSslMode()
{
#ifdef Q_OS_WIN
    return QStringLiteral("require");
#else
    return {};
#endif
}

void refuseReadableSecrets(const QSettings& settings)
{
#ifndef Q_OS_WIN
    const QString path = settings.fileName();
    if (!QFileInfo::exists(path))
        return;
    // a proxy address may carry its own user and password
    const bool holdsSecret = settings.contains("database/password") || settings.contains("login/default_password") ||
                             !QUrl(settings.value("network/proxy").toString()).password().isEmpty();
    const QFile::Permissions open = QFile::ReadGroup | QFile::ReadOther;
    if (holdsSecret && (QFile::permissions(path) & open))
        throw Error(QStringLiteral("The settings file %1 holds a password and can be read by other users; "
                                   "make it private with: chmod 600 %1")
                        .arg(path));
#else
    Q_UNUSED(settings);
#endif
}

} // namespace

Settings Settings::load()
{
    QSettings user(QSettings::IniFormat, QSettings::UserScope, "Zorel", "Zorel");
    QSettings system(QSettings::IniFormat, QSettings::SystemScope, "Zorel", "Zorel");
    user.setFallbacksEnabled(false);
    system.setFallbacksEnabled(false);
    refuseReadableSecrets(user);
    refuseReadableSecrets(system);

    auto value = [&](const char* key, const QString& fallback = {}) {
        if (user.contains(key))
            return user.value(key).toString();
        if (system.contains(key))
            return system.value(key).toString();
        return fallback;
    };

    Settings s;
    s.centralHost = value("database/central_host");
    bool ok = false;
    const int port = value("database/central_port", "5432").toInt(&ok);
    s.centralPort = ok ? port : 5432;
    s.databasePassword = value("database/password");
    s.sslMode = value("database/sslmode", defaultSslMode());
    s.sslRootCert = value("database/sslrootcert");
    s.defaultOperatorPassword = value("login/default_password");
    s.soundsBaseUrl = value("sounds/base_url");
    s.caBundle = value("network/ca_bundle");
    s.proxy = value("network/proxy").trimmed();
    const int keepDays = value("journal/keep_documents_days", "365").toInt(&ok);
    s.journalKeepDocumentsDays = ok && keepDays >= 0 ? keepDays : 365;
    return s;
}

const Settings& Settings::current()
{
    if (!cache())
        cache() = load();
    return *cache();
}

void Settings::reset()
{
    cache().reset();
}

QString appDataFolder()
{
#ifdef Q_OS_WIN
    const QString folder = qEnvironmentVariable("APPDATA"); // the roaming application-data folder
#else
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    QDir().mkpath(folder);
    return folder;
}

} // namespace zorel
