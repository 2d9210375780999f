/*
 * Finds the SMB share behind a folder by walking a mountinfo text line by line. A usable line is
 * split into views on that text, its mount point is unescaped and compared with the folder, and
 * its source is turned into UNC form. The answer stands only once the text ends, since a later
 * matching line replaces or clears it.
 */
#include "platform/fs/mount_table.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace kelm::plat {

namespace {

// Mount points escape blanks, tabs, line ends and backslashes as \ooo.
std::string Unescape(std::string_view s) {
  const auto oct = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Three octal digits must follow: "\040" gives 0<<6 | 4<<3 | 0 = 32, a blank. Any other
    // backslash is copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size() && oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
      out += static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> f;
  size_t at = 0;
  while (at < line.size()) {
    const size_t end = line.find(' ', at);
    const size_t stop = end == std::string_view::npos ? line.size() : end;
    // Empty pieces are dropped, so doubled blanks do not shift the field numbers.
    if (stop > at) f.push_back(line.substr(at, stop - at));
    at = stop + 1;
  }
  return f;
}

// "//srv/docs/sub" -> "\\srv\docs\sub"; nothing when it names no share.
std::optional<std::string> UncOfSource(std::string_view source) {
  if (source.size() < 5 || source.substr(0, 2) != "//") return std::nullopt;
  std::string unc(source);
  for (char& c : unc)
    if (c == '/') c = '\\';
  while (unc.size() > 2 && unc.back() == '\\') unc.pop_back();
  // With the end trimmed, "//srv/" has become "\\srv": no separator follows the server, so there
  // is no share.
  const size_t sep = unc.find('\\', 2);
  if (sep == std::string::npos || sep == 2 || sep + 1 >= unc.size()) return std::nullopt;
  return unc;
}

}  // namespace

std::optional<std::string> SmbShareMountedAt(std::string_view mountinfo, std::string_view folder) {
  std::optional<std::string> found;
  size_t at = 0;
  while (at < mountinfo.size()) {
    const size_t end = mountinfo.find('\n', at);
    const size_t stop = end == std::string_view::npos ? mountinfo.size() : end;
    const std::vector<std::string_view> f = Fields(mountinfo.substr(at, stop - at));
    at = stop + 1;
    // id parent dev root mount-point options [optional...] - type source super-options
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    // A line without "-", or with fewer than two fields after it, is skipped and leaves an earlier
    // answer alone.
    if (f.size() < 6 || dash + 2 >= f.size()) continue;
    if (Unescape(f[4]) != folder) continue;
    const std::string_view type = f[dash + 1];
    if (type == "cifs" || type == "smb3") {
      // Assigned even when the source names no share, so such a mount also clears an earlier
      // answer.
      found = UncOfSource(Unescape(f[dash + 2]));
    } else {
      found.reset();  // a later mount over the folder hides the share
    }
  }
  return found;
}

std::optional<std::string> SmbShareMountedAt(std::string_view folder) {
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return SmbShareMountedAt(text.str(), folder);
}

}  // namespace kelm::plat
