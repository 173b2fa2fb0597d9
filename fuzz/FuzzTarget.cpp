// A libFuzzer target for the entry point named by ZOREL_FUZZ_ENTRY.
#include "FuzzEntries.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const zorel::fuzz::Entry& entry()
{
    static const zorel::fuzz::Entry* found = [] {
        for (const auto& e : zorel::fuzz::entries())
            if (std::strcmp(e.name, ZOREL_FUZZ_ENTRY) == 0)
                return &e;
        std::fprintf(stderr, "no fuzz entry %s\n", ZOREL_FUZZ_ENTRY);
        std::abort();
    }();
    return *found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy, as the program's own buffers are: null-terminated and owned.
    entry().run(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
