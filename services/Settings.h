#pragma once

#include <QString>

namespace zorel {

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
    int journalKeepDocumentsDays = 365; // journal/keep_documents_days: raw documents kept this long

    // Reads the settings; refuses, on POSIX, a file that holds a password and that
    // group or others can read.
    static Settings load();
    // The settings read by the first call of load(), kept for the run.
    static const Settings& current();
    // Forgets the cached settings, so that the next current() reads the file again (tests).
    static void reset();
};

// The folder of the remembered-login and sound files: the platform's writable generic
// data location (Linux: $XDG_DATA_HOME, default ~/.local/share), created when missing.
QString appDataFolder();

} // namespace zorel
