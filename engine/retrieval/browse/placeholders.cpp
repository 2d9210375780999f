/*
 * Replaces names in braces with values from the open document, the last query or the environment,
 * and rewrites key names as keystrokes. The two Translate functions take a snapshot of the current
 * state, expand the text with it and trim the result; the keys variant converts in between. Line
 * and page come from shared instance state, so they are whatever the Note functions last stored.
 */
#include "engine/retrieval/browse/placeholders.h"

#include <cstdlib>
#include <string>

#include "engine/core/code_pages/char_tables.h"
#include "engine/core/instance_state.h"
#include "engine/core/files/paths.h"
#include "engine/core/strings/string_utils.h"
#include "engine/retrieval/browse/browsing.h"
#include "engine/retrieval/query/finds.h"

namespace kelm {

namespace {

constexpr size_t kNameMax = 20;
constexpr std::string_view kSpecial = "%()+^{}~";

PlaceholderState& St() { return State<PlaceholderState>(); }

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(Chr_Upper(static_cast<uint8_t>(c)));
  return u;
}
std::string Lower(std::string_view s) {
  std::string l(s);
  for (char& c : l) c = Chr_Lower(c);
  return l;
}
std::string QuoteIfBlank(std::string_view s) {
  return s.find(' ') == std::string_view::npos ? std::string(s) : "\"" + std::string(s) + "\"";
}

// Expects `name` already upper-cased, since the comparisons are exact. Built-in names win over
// environment variables of the same name. A name that is neither, or whose variable is empty,
// comes back in its braces, which lets {ENTER} survive expansion and reach Keyname_Convert_Keys.
std::string Replacement(const std::string& name, const PlaceholderSource& src) {
  const std::string_view path = src.path.view();
  if (name == "DISK") return path.empty() ? std::string() : std::string(1, path[0]);
  if (name == "IXNAME") return QuoteIfBlank(src.stored_name.view());
  if (name == "DIR") {
    const ShortString dir = Path_Directory(path);
    return QuoteIfBlank(dir.size() > 2 ? dir.view().substr(2) : std::string_view());
  }
  if (name == "NAME") {
    const ShortString file = Path_File_Name(path);
    // Cuts at the first dot, so report.final.txt gives report; without a dot, npos keeps the whole
    // name.
    return QuoteIfBlank(file.view().substr(0, file.view().find('.')));
  }
  if (name == "EXT") return std::string(Path_Extension(path).view());
  if (name == "PATH") return QuoteIfBlank(path);
  if (name == "PAGE") return src.reading && src.multi_page && src.page > 0 ? std::to_string(src.page) : "1";
  if (name == "LINENO") return src.reading && src.line > 0 ? std::to_string(src.line) : "1";
  if (name == "QUERY") return Lower(Str_Trim(src.query.view()).view());
  if (name == "QUERY1") {
    const ShortString trimmed = Str_Trim(src.query.view());
    const std::string_view q = trimmed.view();
    // The first word is split off before stripping, so (Budget~ AND Plan goes from (Budget~
    // through Budget~ to budget.
    std::string first(q.substr(0, q.find(' ')));
    while (!first.empty() && first.front() == '(') first.erase(0, 1);
    while (!first.empty() && (first.back() == '~' || first.back() == '*')) first.pop_back();
    return Lower(first);
  }
  const ShortString value = Sys_Get_Env(name);
  if (!value.empty()) return std::string(value.view());
  return "{" + name + "}";
}

}  // namespace

void Keyname_Note_Line(int32_t line) { St().line_asked = line; }
void Keyname_Note_Page(int16_t page) { St().page_reported = page; }

PlaceholderSource Keyname_Current_Source() {
  PlaceholderSource s;
  s.reading = Browse_Document_Is_Open();
  s.path = Browse_Current_Path();
  s.stored_name = Browse_Current_Stored_Name();
  s.line = St().line_asked;
  s.page = St().page_reported;
  s.multi_page = s.page > 1;
  s.query = Find_State().current_query;
  return s;
}

ShortString Keyname_Expand_Placeholders(std::string_view text, const PlaceholderSource& src, size_t limit) {
  std::string out;
  size_t i = 0;
  while (i < text.size() && out.size() < limit) {
    const size_t open = text.find('{', i);
    if (open == std::string_view::npos) {
      out += text.substr(i);
      break;
    }
    out += text.substr(i, open - i);
    const size_t close = text.find('}', open + 1);
    const std::string_view raw =
        text.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    // Only the name is cut to kNameMax; the scan still resumes after the closing brace. The
    // inserted value is not scanned again, so braces inside a path or query are not expanded.
    out += Replacement(Upper(raw.substr(0, kNameMax)), src);
    if (close == std::string_view::npos) break;
    i = close + 1;
  }
  if (out.size() > limit) out.resize(limit);
  return ShortString(out);
}

ShortString Keyname_Convert_Keys(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '{') {
      if (kSpecial.find(c) != std::string_view::npos) {
        out += '{';
        out += c;
        out += '}';
      } else {
        out += c;
      }
      ++i;
      continue;
    }
    const size_t close = text.find('}', i + 1);
    std::string name = Upper(text.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
    // Peels modifiers one at a time in the order written, so CTRL-SHIFT-S emits ^ and then +,
    // leaving S.
    for (;;) {
      if (name.rfind("ALT-", 0) == 0) {
        out += '%';
        name.erase(0, 4);
      } else if (name.rfind("CTRL-", 0) == 0) {
        out += '^';
        name.erase(0, 5);
      } else if (name.rfind("SHIFT-", 0) == 0) {
        out += '+';
        name.erase(0, 6);
      } else {
        break;
      }
    }
    if (name == "BKSPACE") name = "BS";
    if (name == "PAGEUP") name = "PGUP";
    if (name == "PAGEDOWN") name = "PGDN";
    // A single ordinary character goes out bare in lower case. A special one keeps its braces, so
    // ALT-+ gives %{+} and the plus is not read as Shift.
    if (name.size() == 1 && kSpecial.find(name[0]) == std::string_view::npos)
      out += Chr_Lower(name[0]);
    else
      out += "{" + name + "}";
    if (close == std::string_view::npos) break;
    i = close + 1;
  }
  return ShortString(std::string_view(out).substr(0, kPlaceholderResultMax));
}

ShortString Translate_Filenames_Text(std::string_view text) {
  return Str_Trim(Keyname_Expand_Placeholders(text, Keyname_Current_Source()).view());
}

ShortString Translate_Keynames_Text(std::string_view text) {
  // Expansion comes first so that special characters in inserted values are braced too: a ( in a
  // path becomes {(}.
  const ShortString expanded = Keyname_Expand_Placeholders(text, Keyname_Current_Source());
  return Str_Trim(Keyname_Convert_Keys(expanded.view()).view());
}

}  // namespace kelm
