/*
 * Gets the operator password from a file or from the environment variable, and removes the
 * variable from the environment in either case, after reading it. With a file, a value from the
 * environment is dropped; the file must open, must not be readable by others, and must not be
 * changeable by others, and only its first line is used.
 */
#include "OperatorPassword.h"
#include "Settings.h"
#include "UnattendedOptions.h"

#include <QFile>
#include <cstring>
#include <vector>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace zorel::intake {

namespace {

// Takes the variable out of the environment. The kernel shows a process's environment
// (/proc/<pid>/environ) as the block the process started with, whatever unsetenv() does to
// the process's own list, so the entry's bytes are overwritten where they lie.
void eraseFromEnvironment(const char* name)
{
#ifdef Q_OS_UNIX
    // An entry matches only when the name is followed by '=', so a longer variable starting with
    // the same name is left alone.
    const size_t nameLength = std::strlen(name);
    std::vector<char*> entries;
    // The pointers are collected before unsetenv, which takes them out of environ; the bytes
    // themselves are then zeroed, name included.
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, name, nameLength) == 0 && (*e)[nameLength] == '=')
            entries.push_back(*e);
    ::unsetenv(name);
    for (char* entry : entries)
        ::explicit_bzero(entry, std::strlen(entry));
#else
    qunsetenv(name);
#endif
}

} // namespace

QString operatorPassword(const QString& passwordFile)
{
    // Whether the variable is set is read separately from its value, so a variable set but empty
    // is returned as an empty password, while an unset one is a usage error.
    const bool inEnvironment = qEnvironmentVariableIsSet(kOperatorPasswordVariable);
    const QString fromEnvironment = qEnvironmentVariable(kOperatorPasswordVariable);
    eraseFromEnvironment(kOperatorPasswordVariable);
    if (passwordFile.isEmpty()) {
        if (!inEnvironment)
            throw UsageError(QStringLiteral("Parola operatorului lipseste: dati --password-file FISIER "
                                            "sau variabila de mediu %1")
                                 .arg(QLatin1String(kOperatorPasswordVariable)));
        return fromEnvironment;
    }
    QFile file(passwordFile);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError(
            QStringLiteral("Fisierul cu parola %1 nu poate fi citit: %2").arg(passwordFile, file.errorString()));
    if (readableByOthers(passwordFile))
        throw UsageError(QStringLiteral("Fisierul cu parola %1 poate fi citit si de alti utilizatori; "
                                        "faceti-l privat cu: chmod 600 %1")
                             .arg(passwordFile));
    const QString changeable = changeableByOthers(passwordFile);
    if (!changeable.isEmpty())
        throw UsageError(QStringLiteral("Fisierul cu parola %1 %2").arg(passwordFile, changeable));
    // Only the first line is read and one trailing LF and then CR are dropped, so "secret\r\n"
    // gives "secret" and an empty file an empty password.
    QByteArray line = file.readLine();
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

} // namespace zorel::intake
