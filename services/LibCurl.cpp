#include "LibCurl.h"
#include "Error.h"
#include "SharedLibrary.h"

namespace zorel {

const LibCurl& libcurl()
{
    // an exception leaves the table uninitialised, so the next call loads again
    static const LibCurl table = [] {
        const SharedLibrary library("libcurl.so.4");
        LibCurl t;
#define ZOREL_LIBCURL_RESOLVE(name) library.resolve(t.name, "curl_" #name);
        ZOREL_LIBCURL_FUNCTIONS(ZOREL_LIBCURL_RESOLVE)
#undef ZOREL_LIBCURL_RESOLVE
        const CURLcode rc = t.global_init(CURL_GLOBAL_DEFAULT);
        if (rc != CURLE_OK)
            throw Error(QStringLiteral("libcurl cannot start: %1").arg(QString::fromUtf8(t.easy_strerror(rc))));
        return t;
    }();
    return table;
}

} // namespace zorel
