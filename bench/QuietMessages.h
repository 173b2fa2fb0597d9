#pragma once

namespace zorel::bench {

// Drops the offscreen platform's warnings about window-manager features it lacks, which
// would otherwise fill the benchmark's output; every other message goes to standard error.
void quietOffscreenWarnings();

} // namespace zorel::bench
