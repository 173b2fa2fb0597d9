#include "LibPq.h"
#include "SharedLibrary.h"

namespace zorel {

const LibPq& libpq()
{
    // an exception leaves the table uninitialised, so the next call loads again
    static const LibPq table = [] {
        const SharedLibrary library("libpq.so.5");
        LibPq t;
#define ZOREL_LIBPQ_RESOLVE(name) library.resolve(t.name, "PQ" #name);
        ZOREL_LIBPQ_FUNCTIONS(ZOREL_LIBPQ_RESOLVE)
#undef ZOREL_LIBPQ_RESOLVE
        return t;
    }();
    return table;
}

} // namespace zorel
