/*
 * Wraps dlopen and dlsym and turns each failure into an Error carrying dlerror's text; the handle
 * is never closed.
 */
#include "SharedLibrary.h"
#include "Error.h"

#include <dlfcn.h>

namespace zorel {
namespace {

QString loaderReason()
{
    const char* reason = dlerror();
    return reason ? QString::fromLocal8Bit(reason) : QStringLiteral("unknown reason");
}

} // namespace

SharedLibrary::SharedLibrary(const char* soname) : soname_(soname), handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL))
{
    if (!handle_)
        throw Error(QStringLiteral("Cannot load %1: %2").arg(QString::fromLatin1(soname), loaderReason()));
}

void* SharedLibrary::symbol(const char* name) const
{
    // Clears any stale loader error first, so a failure reports this lookup's own reason.
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address)
        throw Error(QStringLiteral("%1 lacks %2: %3")
                        .arg(QString::fromLatin1(soname_), QString::fromLatin1(name), loaderReason()));
    return address;
}

} // namespace zorel
