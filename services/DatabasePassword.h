#pragma once

#include "Error.h"
#include "Settings.h"

#include <QString>

namespace zorel {

// The keyring could not take the password: the message says so and offers the file.
class KeyringUnavailable : public Error {
public:
    explicit KeyringUnavailable(const QString& problem);
    // the keyring's own words (D-Bus's, say): why it could not take the password
    const QString& problem() const { return problem_; }

private:
    QString problem_;
};

// The password of the database user, looked up in this order: the system keyring, then the
// settings file, then libpq's own password file (an empty password lets that apply).
struct DatabasePassword {
    enum class Source { Keyring, SettingsFile, PasswordFile };

    Source source = Source::PasswordFile;
    QString value;
    QString keyringProblem; // why the keyring was passed over; empty when it answered
    bool keyringAsked = true; // false: no session bus, the keyring was not asked

    static DatabasePassword lookup(const Settings& settings);
    // The lookup over Settings::current(), made at the first need and kept until reset().
    static QString current();
    static void reset();

    // Saves the settings with their database password in the keyring (and out of the file)
    // or in the file (and out of the keyring). When the keyring cannot take the password,
    // throws KeyringUnavailable and leaves the file as it was.
    static void save(Settings settings, bool inKeyring);

    static const QString kKeyringKey;
};

} // namespace zorel
