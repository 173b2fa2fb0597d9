#pragma once

#include <curl/curl.h>

namespace zorel {

// The libcurl functions the program calls, each named without its "curl_" prefix (which also
// keeps clear of the type-checking macros curl/curl.h defines for curl_easy_setopt and getinfo).
#define ZOREL_LIBCURL_FUNCTIONS(X)                                                                     \
    X(global_init) X(easy_init) X(easy_cleanup) X(easy_setopt) X(easy_getinfo) X(easy_perform)        \
    X(easy_strerror) X(slist_append) X(slist_free_all)

// libcurl, loaded from libcurl.so.4 at its first use and globally initialised then:
// libcurl().easy_setopt(...) calls curl_easy_setopt. Types and constants still come from curl/curl.h.
struct LibCurl {
#define ZOREL_LIBCURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
    ZOREL_LIBCURL_FUNCTIONS(ZOREL_LIBCURL_MEMBER)
#undef ZOREL_LIBCURL_MEMBER
};

// Loads the library, resolves every function and runs curl_global_init the first time; fails
// with zorel::Error naming the library and the reason, and tries again at the next call.
const LibCurl& libcurl();

} // namespace zorel
