#pragma once

#include <QString>

namespace zorel {

// The most provider requests an intake keeps in flight, whatever the file says.
inline constexpr int kMaxParallelRequests = 16;

// The installation's settings, read from one INI file: the user's
// ($XDG_CONFIG_HOME/Zorel/Zorel.ini, on Windows the roaming Zorel\Zorel.ini) first,
// then the system's (/etc/xdg/Zorel/Zorel.ini). Nothing here has a built-in secret.
struct Settings {
    QString centralHost;         // database/central_host
    int centralPort = 5432;      // database/central_port
    QString databasePassword;    // database/password; empty: libpq's password file applies
    QString sslMode;             // database/sslmode; empty: libpq's default
    QString sslRootCert;         // database/sslrootcert
    QString defaultOperatorPassword; // login/default_password
    QString soundsBaseUrl;       // sounds/base_url
    QString caBundle;            // network/ca_bundle
    QString proxy;               // network/proxy; empty: no proxy (the environment is never read)
    int journalKeepDocumentsDays = 365; // journal/keep_documents_days: raw documents kept this long; 0: forever
    int journalLeaseSeconds = 120; // journal/lease_seconds: an intake run's lease not renewed this long may be taken over
    // network/parallel_requests: an intake's provider requests in flight at most; 1 keeps the
    // providers' own order (a request only after the reply to the one before)
    int parallelRequests = 1;

    // Reads the settings; refuses, on POSIX, a file that others than its user and root may
    // change, and a file that holds a password and that group or others can read.
    static Settings load();
    // The settings read by the first call of load(), kept until reset(); safe from any thread.
    static Settings current();
    // Forgets the cached settings, so that the next current() reads the file again.
    static void reset();
    // Writes these values into the user's settings file (an empty value removes its key, so
    // a password kept elsewhere leaves the file) and forgets the cached settings. A file that
    // then holds a password is readable by its owner only.
    static void save(const Settings& settings);
};

// Whether the group or others may read the file: a file holding a secret must not be. Always
// false on Windows, where the folder's access list decides.
bool readableByOthers(const QString& path);

// Why users other than the one running (and root) could change the file: its group or world
// write bit, or another owner. Whoever can change a settings or password file can point the
// program at a server of theirs. The words follow the file's name in a refusal ("Fisierul ...
// <why>"); empty when nobody else can change it, and always on Windows.
QString changeableByOthers(const QString& path);

// The folder of the remembered-login and sound files: the platform's writable generic
// data location (Linux: $XDG_DATA_HOME, default ~/.local/share), created when missing.
QString appDataFolder();

} // namespace zorel
