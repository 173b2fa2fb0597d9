/*
 * Looks for the version option among the arguments; a bare "--" ends the search, so nothing after
 * it counts.
 */
#include "VersionOption.h"

#include <cstdio>
#include <cstring>

bool printVersionIfAsked(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Zorel %s\n", ZOREL_VERSION);
            return true;
        }
    }
    return false;
}
