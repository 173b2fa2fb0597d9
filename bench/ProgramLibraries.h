#pragma once

namespace zorel::bench {

// One symbol of each library the program links besides Qt (libpq, libcurl, pugixml, zlib,
// QtKeychain, and Qt Charts, which the core Qt libraries do not bring). A start-up floor
// that keeps this list loads those libraries as the program
// does, without calling into them; the build checks that the floors lack none
// (SameLibraries.cmake).
const void* const* programLibraries();

} // namespace zorel::bench
