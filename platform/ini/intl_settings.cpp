// Stub: international settings; the implementation follows.
#include "platform/ini/intl_settings.h"

namespace kelm::plat {

std::string IntlGet(std::string_view, bool* found) {
  if (found) *found = false;
  return {};
}
std::string IntlFromLocale(std::string_view, bool* found) {
  if (found) *found = false;
  return {};
}
int DateOrderFromFormat(std::string_view) { return 0; }
std::string DateSeparatorFromFormat(std::string_view) { return "/"; }
std::string DatePictureFromFormat(std::string_view) { return {}; }
std::string TimePictureFromFormat(std::string_view) { return {}; }

}  // namespace kelm::plat
