#pragma once

#include <QString>

namespace zorel {

// The program's secrets in the system keyring (Secret Service, Credential Manager or
// Keychain, through QtKeychain), under the service name "Zorel". Each call waits for the
// keyring's answer, handling no user input meanwhile, and gives up after timeoutMs(), so a
// hung keyring cannot hang the program. Where no session bus runs (a systemd service, a
// cron job) the keyring is not asked: the answer is Unavailable at once, asked false.
class Keyring {
public:
    enum class Status { Ok, NotFound, Unavailable };
    struct Answer {
        Status status = Status::Unavailable;
        QString value;   // the secret read
        QString problem; // why the keyring could not answer; never holds a secret
        bool asked = true; // false: no session bus, nothing was asked
    };

    static Answer read(const QString& key);
    static Answer write(const QString& key, const QString& value);
    // Ok as well when there was nothing to remove (the Secret Service does not say).
    static Answer remove(const QString& key);

    static int timeoutMs();
    // Whether a D-Bus session bus may answer, where the keyring needs one (Linux and the
    // like): an address whose socket exists, or libdbus's own default (the runtime folder's
    // bus, X11's autolaunch). Always true elsewhere.
    static bool sessionBusPresent();
};

} // namespace zorel
