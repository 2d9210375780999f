/*
 * Converts folders between the Windows form the stores use and the native form the user sees,
 * passing on a path that no drive mapping covers.
 */
#include "mailstore/forms/stores/display_path.h"

#include "mailstore/native_path.h"
#include "platform/fs/drive_map.h"

namespace kelm::forms {

// Blanks alone are removed; tabs and line ends stay.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string DisplayPath(std::string_view win_path) {
  if (win_path.size() < 3 || win_path[1] != ':' || (win_path[2] != '\\' && win_path[2] != '/'))
    return std::string(win_path);
  const auto root = plat::DriveRoot(win_path[0]);
  if (!root) return std::string(win_path);
  // The mapped root takes the place of the first three characters: with D mapped to /mnt/d,
  // "D:\x\y" becomes "/mnt/d/x/y".
  std::string out = *root;
  if (out.empty() || out.back() != '/') out += '/';
  for (char c : win_path.substr(3)) out += c == '\\' ? '/' : c;
  return out;
}

std::string PathFromDisplay(std::string_view text) {
  const std::string t = Trim(text);
  if (t.empty()) return t;
  if (t[0] == '/') {
    // The longest mapping that holds it, the trailing separator kept.
    if (const auto win = plat::NativeToWin(t)) {
      std::string w = *win;
      if (t.size() > 1 && t.back() == '/') w = mail::WithBackslash(w);
      return w;
    }
  }
  return t;
}

}  // namespace kelm::forms
