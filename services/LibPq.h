#pragma once

#include <libpq-fe.h>

namespace zorel {

// The libpq functions the program calls, each named without its "PQ" prefix.
#define ZOREL_LIBPQ_FUNCTIONS(X)                                                                        \
    X(connectdbParams) X(connectdb) X(status) X(errorMessage) X(finish) X(execParams) X(exec)          \
    X(resultStatus) X(resultErrorField) X(resultErrorMessage) X(clear) X(ntuples) X(nfields) X(fname) \
    X(fnumber) X(ftype) X(fmod) X(getvalue) X(getisnull)

// libpq, loaded from libpq.so.5 at its first use: libpq().execParams(...) calls PQexecParams.
// Types and constants still come from libpq-fe.h.
struct LibPq {
#define ZOREL_LIBPQ_MEMBER(name) decltype(&::PQ##name) name = nullptr;
    ZOREL_LIBPQ_FUNCTIONS(ZOREL_LIBPQ_MEMBER)
#undef ZOREL_LIBPQ_MEMBER
};

// Loads the library and resolves every function the first time; fails with zorel::Error
// naming the library and the loader's reason, and tries again at the next call.
const LibPq& libpq();

} // namespace zorel
