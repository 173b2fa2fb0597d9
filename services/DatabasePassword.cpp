#include "DatabasePassword.h"
#include "Keyring.h"

#include <QMutex>
#include <QtDebug>
#include <optional>

namespace zorel {
namespace {

QMutex cacheLock;
std::optional<QString> cache;

} // namespace

KeyringUnavailable::KeyringUnavailable(const QString& problem)
    : Error(QStringLiteral("Keyring-ul sistemului nu este disponibil (%1); parola se poate pastra in "
                           "fisierul de setari")
                .arg(problem)),
      problem_(problem)
{
}

const QString DatabasePassword::kKeyringKey = QStringLiteral("database/password");

DatabasePassword DatabasePassword::lookup(const Settings& settings)
{
    DatabasePassword p;
    const Keyring::Answer answer = Keyring::read(kKeyringKey);
    if (answer.status == Keyring::Status::Ok) {
        p.source = Source::Keyring;
        p.value = answer.value;
        return p;
    }
    p.keyringProblem = answer.problem;
    p.keyringAsked = answer.asked;
    if (!settings.databasePassword.isEmpty()) {
        p.source = Source::SettingsFile;
        p.value = settings.databasePassword;
    }
    return p;
}

QString DatabasePassword::current()
{
    {
        QMutexLocker lock(&cacheLock);
        if (cache)
            return *cache;
    }
    // not under the lock: the keyring's answer arrives through a local event loop
    const DatabasePassword p = lookup(Settings::current());
    // without a session bus (a service) the file is the expected place: nothing to warn about
    if (!p.keyringProblem.isEmpty() && p.keyringAsked)
        qWarning().noquote() << "Keyring-ul sistemului nu este disponibil (" + p.keyringProblem +
                                    "); parola bazei de date se ia din fisierul de setari";
    QMutexLocker lock(&cacheLock);
    cache = p.value;
    return p.value;
}

void DatabasePassword::reset()
{
    QMutexLocker lock(&cacheLock);
    cache.reset();
}

void DatabasePassword::save(Settings settings, bool inKeyring)
{
    if (inKeyring) {
        const QString password = settings.databasePassword;
        const Keyring::Answer answer =
            password.isEmpty() ? Keyring::remove(kKeyringKey) : Keyring::write(kKeyringKey, password);
        // an empty password in an unreachable keyring: nothing there can be read either
        if (answer.status == Keyring::Status::Unavailable && !password.isEmpty())
            throw KeyringUnavailable(answer.problem);
        settings.databasePassword.clear();
        Settings::save(settings);
    } else {
        Settings::save(settings);
        // a password left in the keyring would be found before the file's
        const Keyring::Answer answer = Keyring::remove(kKeyringKey);
        if (answer.status == Keyring::Status::Unavailable && answer.asked)
            qWarning().noquote() << "Parola bazei de date nu a putut fi stearsa din keyring-ul sistemului (" +
                                        answer.problem + ")";
    }
    reset();
}

} // namespace zorel
