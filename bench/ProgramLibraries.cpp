/*
 * Takes the address of one symbol from each linked library and keeps them in a static array. This
 * makes each library a real dependency of the binary without any call into it.
 */
#include "ProgramLibraries.h"

#include <QChart>
#include <curl/curl.h>
#include <libpq-fe.h>
#include <pugixml.hpp>
#include <qt6keychain/keychain.h>
#include <zlib.h>

namespace zorel::bench {

const void* const* programLibraries()
{
    static const void* const functions[] = {
        reinterpret_cast<const void*>(&PQlibVersion),
        reinterpret_cast<const void*>(&curl_version),
        reinterpret_cast<const void*>(&pugi::get_memory_allocation_function),
        reinterpret_cast<const void*>(&zlibVersion),
        static_cast<const void*>(&QKeychain::Job::staticMetaObject),
        static_cast<const void*>(&QChart::staticMetaObject), // the history window's chart
    };
    return functions;
}

} // namespace zorel::bench
