/*
 * Reads, caches and writes the installation's settings, taken from the user's INI file and then
 * the system's. On POSIX, loading refuses a file that others could change, or that holds a
 * password and others could read. load merges key by key, the user's file winning, with defaults
 * for missing or invalid numbers. current keeps one loaded copy behind a mutex until reset. save
 * writes the user's file, first making it owner-only when it will hold a password, then drops the
 * cache.
 */
#include "Settings.h"
#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <optional>
#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

namespace zorel {
namespace {

const char* const kCentralHost = "database/central_host";
const char* const kCentralPort = "database/central_port";
const char* const kDatabasePassword = "database/password";
const char* const kSslMode = "database/sslmode";
const char* const kSslRootCert = "database/sslrootcert";
const char* const kDefaultPassword = "login/default_password";
const char* const kSoundsBaseUrl = "sounds/base_url";
const char* const kCaBundle = "network/ca_bundle";
const char* const kJournalKeepDays = "journal/keep_documents_days";
const char* const kJournalLeaseSeconds = "journal/lease_seconds";
const char* const kProxy = "network/proxy";
const char* const kParallelRequests = "network/parallel_requests";

bool proxyHoldsPassword(const QString& proxy)
{
    return !QUrl(proxy).password().isEmpty();
}

// Guards cache; current and reset both take it, so racing threads cause a single load.
QMutex cacheLock;
std::optional<Settings> cache;

// On Windows the default is "require"; elsewhere it is empty, so libpq's own default applies.
QString defaultSslMode()
{
#ifdef Q_OS_WIN
    return QStringLiteral("require");
#else
    return {};
#endif
}

void refuseUnsafeFile(const QSettings& settings)
{
#ifndef Q_OS_WIN
    const QString path = settings.fileName();
    // A missing file holds nothing, so it is not refused.
    if (!QFileInfo::exists(path))
        return;
    const QString changeable = changeableByOthers(path);
    if (!changeable.isEmpty())
        throw Error(QStringLiteral("Fisierul de setari %1 %2").arg(path, changeable));
    // a proxy address may carry its own user and password
    const bool holdsSecret = settings.contains(kDatabasePassword) || settings.contains(kDefaultPassword) ||
                             proxyHoldsPassword(settings.value(kProxy).toString());
    // A password key counts as soon as it is present, even with an empty value; the proxy counts
    // only with a non-empty password.
    if (holdsSecret && readableByOthers(path))
        throw Error(QStringLiteral("The settings file %1 holds a password and can be read by other users; "
                                   "make it private with: chmod 600 %1")
                        .arg(path));
#else
    Q_UNUSED(settings);
#endif
}

QString userFileName()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Zorel", "Zorel").fileName();
}

// Owner-only from its creation on: QSettings replaces the file through a QSaveFile, which
// keeps the permissions of the file it replaces.
void makePrivate(const QString& path)
{
#ifndef Q_OS_WIN
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // An existing file has its permissions narrowed. A new one is created empty and owner-only, so
    // the file QSettings later writes starts out private.
    const bool ok = file.exists() ? file.setPermissions(ownerOnly)
                                  : file.open(QIODevice::WriteOnly, ownerOnly);
    if (!ok)
        throw Error(QStringLiteral("Fisierul de setari %1 nu poate fi facut privat: %2").arg(path, file.errorString()));
#else
    Q_UNUSED(path);
#endif
}

} // namespace

Settings Settings::load()
{
    QSettings user(QSettings::IniFormat, QSettings::UserScope, "Zorel", "Zorel");
    QSettings system(QSettings::IniFormat, QSettings::SystemScope, "Zorel", "Zorel");
    // With fallbacks off, each object reads only its own file, so the value lambda alone sets the
    // user-then-system order.
    user.setFallbacksEnabled(false);
    system.setFallbacksEnabled(false);
    // An unsafe file in either scope stops loading with an Error before any value is read.
    refuseUnsafeFile(user);
    refuseUnsafeFile(system);

    // A key present in the user's file wins even when its value is empty.
    auto value = [&](const char* key, const QString& fallback = {}) {
        if (user.contains(key))
            return user.value(key).toString();
        if (system.contains(key))
            return system.value(key).toString();
        return fallback;
    };

    Settings s;
    s.centralHost = value(kCentralHost);
    bool ok = false;
    // Text that does not parse falls back to 5432: "abc" gives 5432, "6543" gives 6543.
    const int port = value(kCentralPort, "5432").toInt(&ok);
    s.centralPort = ok ? port : 5432;
    s.databasePassword = value(kDatabasePassword);
    s.sslMode = value(kSslMode, defaultSslMode());
    s.sslRootCert = value(kSslRootCert);
    s.defaultOperatorPassword = value(kDefaultPassword);
    s.soundsBaseUrl = value(kSoundsBaseUrl);
    s.caBundle = value(kCaBundle);
    s.proxy = value(kProxy).trimmed();
    const int keepDays = value(kJournalKeepDays, "365").toInt(&ok);
    // 0 is accepted; negative numbers and text give 365.
    s.journalKeepDocumentsDays = ok && keepDays >= 0 ? keepDays : 365;
    const int leaseSeconds = value(kJournalLeaseSeconds, "120").toInt(&ok);
    s.journalLeaseSeconds = ok && leaseSeconds >= 1 ? leaseSeconds : 120;
    const int parallel = value(kParallelRequests, "1").toInt(&ok);
    // Values below 1, or text that does not parse, give 1; larger values are capped, so 40 gives
    // 16.
    s.parallelRequests = ok && parallel >= 1 ? std::min(parallel, kMaxParallelRequests) : 1;
    return s;
}

Settings Settings::current()
{
    QMutexLocker lock(&cacheLock);
    if (!cache)
        cache = load();
    // A copy is returned, so callers never change the cached settings.
    return *cache;
}

void Settings::reset()
{
    QMutexLocker lock(&cacheLock);
    cache.reset();
}

void Settings::save(const Settings& s)
{
    const QString path = userFileName();
    // The file is narrowed only when a password will be stored; otherwise it keeps whatever
    // permissions it has.
    if (!s.databasePassword.isEmpty() || !s.defaultOperatorPassword.isEmpty() || proxyHoldsPassword(s.proxy))
        makePrivate(path);
    {
        QSettings user(path, QSettings::IniFormat);
        auto put = [&](const char* key, const QString& value) {
            // Numbers are never empty texts, so the four numeric keys are always written.
            if (value.isEmpty())
                user.remove(key);
            else
                user.setValue(key, value);
        };
        put(kCentralHost, s.centralHost);
        put(kCentralPort, QString::number(s.centralPort));
        put(kDatabasePassword, s.databasePassword);
        put(kSslMode, s.sslMode);
        put(kSslRootCert, s.sslRootCert);
        put(kDefaultPassword, s.defaultOperatorPassword);
        put(kSoundsBaseUrl, s.soundsBaseUrl);
        put(kCaBundle, s.caBundle);
        put(kProxy, s.proxy);
        put(kJournalKeepDays, QString::number(s.journalKeepDocumentsDays));
        put(kJournalLeaseSeconds, QString::number(s.journalLeaseSeconds));
        put(kParallelRequests, QString::number(s.parallelRequests));
        // sync() writes at once, so status() can report a failure before the cache is dropped and
        // the next current() reads the new file.
        user.sync();
        if (user.status() != QSettings::NoError)
            throw Error(QStringLiteral("Fisierul de setari %1 nu poate fi scris").arg(path));
    }
    reset();
}

bool readableByOthers(const QString& path)
{
#ifndef Q_OS_WIN
    return QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther);
#else
    Q_UNUSED(path);
    return false;
#endif
}

QString changeableByOthers(const QString& path)
{
#ifndef Q_OS_WIN
    const QFileInfo file(path);
    if (file.permissions() & (QFile::WriteGroup | QFile::WriteOther))
        return QStringLiteral("poate fi modificat si de alti utilizatori; lasati scrierea doar proprietarului "
                              "cu: chmod go-w %1")
            .arg(path);
    // The owner must be the running user or root (id 0); a file owned by another account is
    // refused even when nobody else may write to it.
    const uint running = ::getuid();
    if (file.ownerId() != running && file.ownerId() != 0) {
        const passwd* user = ::getpwuid(running);
        // Falls back to the numeric id when the account has no entry.
        const QString runningName = user ? QString::fromLocal8Bit(user->pw_name) : QString::number(running);
        const QString owner = file.owner().isEmpty() ? QString::number(file.ownerId()) : file.owner();
        return QStringLiteral("apartine utilizatorului %1, nu celui care ruleaza programul (%2) sau lui root; "
                              "dati-l acestuia cu: chown %2 %3")
            .arg(owner, runningName, path);
    }
    return {};
#else
    Q_UNUSED(path);
    return {};
#endif
}

QString appDataFolder()
{
#ifdef Q_OS_WIN
    const QString folder = qEnvironmentVariable("APPDATA"); // the roaming application-data folder
#else
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    // Runs on every call; a folder that already exists is left as it is.
    QDir().mkpath(folder);
    return folder;
}

} // namespace zorel
