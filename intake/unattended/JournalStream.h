#pragma once

#include <cstdio>

namespace zorel::intake {

// Whether the stream is connected to the system journal (systemd names the stream it handed
// over in JOURNAL_STREAM as "device:inode"); lines written there may then start with a
// syslog level prefix such as "<3>" to set their priority.
bool isJournalStream(std::FILE* stream);

} // namespace zorel::intake
