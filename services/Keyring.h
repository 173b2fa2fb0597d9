#pragma once

#include <QString>

namespace zorel {

// The program's secrets in the system keyring (Secret Service, Credential Manager or
// Keychain, through QtKeychain), under the service name "Zorel". Each call waits for the
// keyring's answer, handling no user input meanwhile, and gives up after timeoutMs(), so a
// hung keyring cannot hang the program.
class Keyring {
public:
    enum class Status { Ok, NotFound, Unavailable };
    struct Answer {
        Status status = Status::Unavailable;
        QString value;   // the secret read
        QString problem; // why the keyring could not answer; never holds a secret
    };

    static Answer read(const QString& key);
    static Answer write(const QString& key, const QString& value);
    // Ok as well when there was nothing to remove (the Secret Service does not say).
    static Answer remove(const QString& key);

    static int timeoutMs();
};

} // namespace zorel
