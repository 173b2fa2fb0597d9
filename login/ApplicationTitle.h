#pragma once

#include <QString>

namespace zorel {

// The name by which the program identifies itself to the company database (registration and
// login log): the executable's file name without its folder, cut at its first full stop, every
// character after the first in lower case ("C:/Program Files/Zorel/Zorel.exe" gives "Zorel").
class ApplicationTitle {
public:
    static QString fromFilePath(const QString& executablePath);
    // The title of the running program, or of the executable set with setExecutablePath.
    static QString current();
    // Pretends the program runs from this file (tests); an empty path restores the real one.
    static void setExecutablePath(const QString& path);
};

} // namespace zorel
