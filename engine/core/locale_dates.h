// Locale dates of the engine (stand-in: only the instance start that the
// instance model calls; the locale module replaces this file).
#pragma once

namespace kelm {

// Instance start: fixes the separators and reads the date order.
void Date_Init_Locale();

}  // namespace kelm
