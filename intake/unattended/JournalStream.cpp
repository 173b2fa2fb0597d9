#include "JournalStream.h"

#include <cstdlib>
#include <sys/stat.h>

namespace zorel::intake {

bool isJournalStream(std::FILE* stream)
{
    const char* named = std::getenv("JOURNAL_STREAM");
    if (!named || !stream)
        return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (std::sscanf(named, "%llu:%llu", &device, &inode) != 2)
        return false;
    struct stat st {};
    // the variable is inherited by children whose stderr went elsewhere: compare the stream itself
    return fstat(fileno(stream), &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

} // namespace zorel::intake
