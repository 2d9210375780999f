// Stand-in until the locale module lands.
#include "engine/core/locale_dates.h"

namespace kelm {

void Date_Init_Locale() {}

}  // namespace kelm
