#pragma once

namespace zorel::bench {

// One symbol of each library the program links besides Qt's own Widgets (libpq, libcurl,
// pugixml, zlib, QtKeychain, Qt Charts). A start-up floor that keeps this list loads those
// libraries as the program does, without calling into them; the build checks that the floors
// lack none (SameLibraries.cmake).
const void* const* programLibraries();

} // namespace zorel::bench
