#include "engine/core/files/path_forms.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/code_pages/system_code_pages.h"
#include "engine/core/strings/string_utils.h"
#include "platform/fs/file.h"

namespace kelm {

namespace {

// What a ShortString of the path keeps: the forms are judged on that much.
std::string_view Capped(std::string_view path) { return path.substr(0, ShortString::kMax); }

// Blanks off both ends, as Str_Trim, without a copy. A mail item's name has
// some 200 blanks before its key: they are passed 16 at a time.
std::string_view Trim_Blanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
#if defined(__SSE2__)
  const __m128i blanks = _mm_set1_epi8(' ');
  while (e >= b + 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + e - 16));
    const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, blanks))) & 0xFFFFu;
    if (others != 0) return s.substr(b, e - 16 + (32 - static_cast<size_t>(__builtin_clz(others))) - b);
    e -= 16;
  }
#else
  constexpr uint64_t kBlanks = 0x2020202020202020ULL;
  while (e >= b + 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + e - 8, 8);
    if (w != kBlanks) break;
    e -= 8;
  }
#endif
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

// Whether an ASCII upper-case pattern could be in the upper-cased s: no byte
// upper-cases into ASCII but an ASCII one, so a text without the pattern in
// any case of its ASCII letters holds it in no casing.
bool MayHoldUpper(std::string_view s, std::string_view upper) {
  if (upper.empty()) return true;
  const char first = upper[0];  // not a letter in any pattern asked here
  for (size_t at = s.find(first); at != std::string_view::npos; at = s.find(first, at + 1)) {
    if (s.size() - at < upper.size()) return false;
    size_t i = 1;
    while (i < upper.size()) {
      auto c = static_cast<uint8_t>(s[at + i]);
      if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
      if (c != static_cast<uint8_t>(upper[i])) break;
      ++i;
    }
    if (i == upper.size()) return true;
  }
  return false;
}

// A path that does not end with ")" is no member: it is not upper-cased, nor
// is one without the extension in any casing of its letters.
bool EndsMember(std::string_view path, std::string_view ext) {
  const std::string_view kept = Capped(path);
  return !kept.empty() && kept.back() == ')' && MayHoldUpper(kept, ext) && Str_Pos(ext, Str_Upper(kept).view()) > 0;
}

// 1-based position of the last c, 0 when absent.
size_t LastPos(std::string_view s, char c) {
  if (s.empty()) return 0;
  const void* p = memrchr(s.data(), c, s.size());
  return p ? static_cast<size_t>(static_cast<const char*>(p) - s.data()) + 1 : 0;
}

// u: the upper-cased path.
bool PartBeforeLastBracket(const ShortString& u, std::string_view ext, bool not_after_blank) {
  const int first = Str_Pos(ext, u.view());
  const size_t bracket = LastPos(u.view(), '[');
  if (first == 0 || bracket == 0 || static_cast<size_t>(first) >= bracket) return false;
  if (not_after_blank && first > 1 && u[first - 2] == ' ') return false;
  return true;
}

// .MHT parts are listed like .EML parts, so they open the same way.
bool Has_Eml_Part_Upper(const ShortString& u) {
  return PartBeforeLastBracket(u, ".EML", true) || PartBeforeLastBracket(u, ".MHT", true);
}

bool Is_Known_System(std::string_view upper) {
  static constexpr std::string_view kKnown[] = {"MAPI", "VIM", "INET", "PUBLIC", "CIM", "OE5"};
  for (std::string_view known : kKnown)
    if (upper == known) return true;
  return false;
}

// The shown form of a mail item or mail-file part: the name before its last
// "[", an archive member after it moved inside the name's last parentheses.
// Needs no casing state.
ShortString MailPartDisplay(std::string_view path) {
  std::string_view work = Capped(path);
  std::string_view member;
  const size_t open = !path.empty() && path.back() == ')' ? LastPos(path, '(') : 0;
  if (open > 0) {
    member = Capped(path.substr(open - 1));
    work = Capped(Trim_Blanks(path.substr(0, open - 1)));
  }
  const size_t bracket = LastPos(work, '[');
  if (work.empty() || work.back() != ']' || bracket == 0) return ShortString(path);
  ShortString r(Trim_Blanks(work.substr(0, bracket - 1)));
  if (std::memchr(r.data(), '\t', r.size()))
    for (size_t i = 0; i < r.size(); ++i)
      if (r[i] == '\t') r[i] = ' ';
  if (r.back() == ')') {
    const std::string_view v = r.view();
    ShortString with(v.substr(0, v.size() - 1));
    with += member;
    with += ')';
    r = with;
  }
  return r;
}

}  // namespace

bool Path_Is_Zip_Member(std::string_view path) { return EndsMember(path, ".ZIP"); }
bool Path_Is_Chm_Member(std::string_view path) { return EndsMember(path, ".CHM"); }
bool Path_Is_Obd_Member(std::string_view path) { return EndsMember(path, ".OBD"); }

bool Path_Is_Dms_Item(std::string_view path) {
  return Str_Upper(path.substr(0, 5)).view() == "DMS: ";
}

namespace {

// 1 when the path is a mail item, 0 when not, -1 when only the casing state
// can tell (a system name of other than ASCII letters).
int MailItemPlain(std::string_view path) {
  // The known systems' names are at most six letters: a path whose first ": "
  // comes later is none, and only the name is upper-cased (no lead byte of a
  // code page is followed by ":", so the cut splits no character).
  const size_t colon = Capped(path).find(": ");
  if (colon == std::string_view::npos || colon > 6) return 0;
  // An ASCII name upper-cases alike in every code page: without the casing state.
  char ascii[6];
  for (size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<uint8_t>(path[i]);
    if (c >= 0x80) return -1;
    ascii[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  return Is_Known_System(std::string_view(ascii, colon)) ? 1 : 0;
}

}  // namespace

bool Doc_Is_Mail_Item(std::string_view path) {
  const int plain = MailItemPlain(path);
  if (plain >= 0) return plain == 1;
  return Is_Known_System(Str_Upper(path.substr(0, Capped(path).find(": "))).view());
}

bool Doc_Has_Msg_Part(std::string_view path) { return PartBeforeLastBracket(Str_Upper(path), ".MSG", false); }
bool Doc_Has_Eml_Part(std::string_view path) { return Has_Eml_Part_Upper(Str_Upper(path)); }

bool Path_Is_Chm_File(std::string_view path) {
  if (path.size() < 4 || Str_Upper(path.substr(path.size() - 4)).view() != ".CHM") return false;
  plat::File file;
  plat::FileOptions opts;  // read, deny none
  if (file.Open(path, opts) != 0) return false;
  char magic[4];
  size_t got = 0;
  return file.Read(magic, 4, &got) == 0 && got == 4 && std::string_view(magic, 4) == "ITSF";
}

ShortString Doc_Display_Name(std::string_view path) {
  // Every form below is cut at a bracket: without one the name is shown as it is.
  if (path.find('[') == std::string_view::npos) return ShortString(path);
  // A result list shows every record's name through here: the parts are views
  // of the path, and it is upper-cased once at most.
  bool part = Doc_Is_Mail_Item(path);
  if (!part) {
    const ShortString u = Str_Upper(path);
    part = PartBeforeLastBracket(u, ".MSG", false) || Has_Eml_Part_Upper(u);
  }
  if (part) return MailPartDisplay(path);
  const size_t first = path.find('[');
  if (!path.empty() && path.back() == ']' && first != std::string_view::npos)
    return Str_Trim(path.substr(0, first));
  return ShortString(path);
}

ShortString Path_Member_Oem_To_Ansi(std::string_view path) {
  const size_t open = path.rfind('(');
  if (open == std::string_view::npos || !Path_Is_Zip_Member(path)) return ShortString(path);
  ShortString r(path.substr(0, open));
  r += Str_Oem_To_Ansi(path.substr(open)).view();
  return r;
}

bool Doc_Shown_Name_Plain(std::string_view path, ShortString& shown) {
  ShortString display;
  if (path.find('[') == std::string_view::npos) {
    display = path;
  } else {
    if (MailItemPlain(path) != 1) return false;
    display = MailPartDisplay(path);
  }
  // Path_Member_Oem_To_Ansi's test, where it needs no casing: no archive member.
  const std::string_view v = display.view();
  if (!v.empty() && v.back() == ')' && v.rfind('(') != std::string_view::npos && MayHoldUpper(Capped(v), ".ZIP"))
    return false;
  shown = display;
  return true;
}

}  // namespace kelm
