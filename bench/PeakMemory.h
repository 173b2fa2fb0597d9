#pragma once

namespace zorel::bench {

// Resident memory of this process, from /proc/self/status, in KiB.
long residentKib();
long peakResidentKib();
// Lowers the recorded peak to the present resident size (/proc/self/clear_refs), so that a
// later peakResidentKib() covers only what follows.
void resetPeakResident();

} // namespace zorel::bench
