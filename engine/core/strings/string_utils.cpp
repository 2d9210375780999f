/*
 * Searches, trims, pads and quotes engine texts. Positions are 1-based with 0 for not found, and
 * widths are clamped to 0..255 before use. Results are mostly new ShortStrings, so they are cut at
 * 255 bytes.
 */
#include "engine/core/strings/string_utils.h"

#include <algorithm>

namespace kelm {

namespace {
constexpr int kMax = static_cast<int>(ShortString::kMax);
int Clamp(int n) { return std::clamp(n, 0, kMax); }
}  // namespace

int Str_Pos(std::string_view sub, std::string_view text) {
  // An empty text counts as found at the start, even in an empty one.
  if (sub.empty()) return 1;
  const size_t p = text.find(sub);
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

ShortString Str_From_PChar(const char* p) { return ShortString::FromPChar(p); }

void Str_Append_Char(ShortString& s, char c) {
  if (s.size() < ShortString::kMax) s += c;
}

void Str_Append(ShortString& s, std::string_view t) {
  // All or nothing: with 250 bytes held, a text of 6 is left out whole, where += alone would add 5
  // of them.
  if (s.size() + t.size() <= ShortString::kMax) s += t;
}

ShortString Str_Right(std::string_view s, int n) {
  // A negative n must become 0 before the cast, or it would turn into a huge count and take
  // everything.
  const size_t k = std::min(s.size(), static_cast<size_t>(std::max(n, 0)));
  return ShortString(s.substr(s.size() - k));
}

int Str_Count_Char(std::string_view s, char c) {
  return static_cast<int>(std::count(s.begin(), s.end(), c));
}

int Str_Last_Pos(std::string_view s, char c) {
  const size_t p = s.rfind(c);
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

ShortString Str_Unquote(std::string_view s) {
  // A bare pair of quotes stays as it is, since nothing lies between them.
  if (s.size() > 2 && s.front() == '"' && s.back() == '"') return ShortString(s.substr(1, s.size() - 2));
  return ShortString(s);
}

ShortString Str_Quote_If_Blank(std::string_view s) {
  if (s.find(' ') == std::string_view::npos) return ShortString(s);
  ShortString r("\"");
  r += s;
  r += '"';
  return r;
}

ShortString Str_Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return ShortString();
  const size_t e = s.find_last_not_of(' ');
  return ShortString(s.substr(b, e - b + 1));
}

// Returns a view into the caller's text, which must outlive it.
std::string_view Str_Cut_Trailing(std::string_view s, size_t n) {
  s = s.substr(0, std::min(s.size(), n));
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

ShortString Str_Fit_Width(std::string_view s, int n) {
  n = Clamp(n);
  // Leading blanks use up width, as the cut comes first: "  abcd" in 4 gives "ab  ".
  ShortString r = Str_Trim(s.substr(0, std::min(s.size(), static_cast<size_t>(n))));
  r.resize(static_cast<size_t>(n), ' ');
  return r;
}

ShortString Str_Pad_Left(std::string_view s, int n) {
  ShortString src(s);
  n = Clamp(n);
  if (static_cast<int>(src.size()) >= n) return src;
  ShortString r;
  r.resize(static_cast<size_t>(n) - src.size(), ' ');
  r += src.view();
  return r;
}

ShortString Str_Pad_Right(std::string_view s, int n) {
  ShortString r(s);
  // Unlike Str_Pad_Left this also shortens: "abc" in 2 gives "ab".
  r.resize(static_cast<size_t>(Clamp(n)), ' ');
  return r;
}

}  // namespace kelm
