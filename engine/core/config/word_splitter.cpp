/*
 * Splits setting lines and paths into a word list that the caller owns and that is emptied on each
 * call. Both splitters turn tabs into blanks in the caller's string first, then scan it from left
 * to right, storing words until the text ends, the list is full or the error flag is set.
 */
#include "engine/core/config/word_splitter.h"

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/error.h"

namespace kelm {

namespace {

void Clear(TWordList& list) {
  for (auto& w : list.word) w.clear();
  list.count = 0;
}

// Stores a word as the next one; false (and error 312) when 40 are held.
bool Store(TWordList& list, const ShortString& w) {
  if (list.count >= kWordListMax) {
    Err_Report(kErrParameterLimit, w.view());
    return false;
  }
  list.word[list.count++] = w;
  return true;
}
}  // namespace

void Cfg_Tabs_To_Blanks(ShortString& line) {
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '\t') line[i] = ' ';
}

// For example, path="C:\My Dir" ro gives PATH, =, C:\My Dir and RO. With the error flag already
// set, count is 0 but the tabs are still replaced.
void Cfg_Split_Words(ShortString& line, int16_t& count, TWordList& list) {
  Clear(list);
  Cfg_Tabs_To_Blanks(line);
  const std::string_view s = line.view();
  size_t i = 0;
  while (i < s.size() && !Err_Flag()) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i >= s.size()) break;
    ShortString w;
    if (s[i] == '=') {
      w = "=";
      ++i;
    } else if (s[i] == '"') {
      // Without a closing quote the word runs to the end of the line.
      ++i;
      while (i < s.size() && s[i] != '"') w += s[i++];
      if (i < s.size()) ++i;  // the closing quote
    } else {
      ShortString raw;
      while (i < s.size() && s[i] != ' ' && s[i] != '=') raw += s[i++];
      w = Str_Upper(raw.view());
    }
    if (w.empty()) continue;
    if (!Store(list, w)) break;
  }
  count = list.count;
}

// For example, c:\docs\sub\*.txt gives *, TXT, C:, DOCS and SUB.
void Cfg_Split_Path(ShortString& path, int16_t& count, TWordList& list) {
  Cfg_Tabs_To_Blanks(path);
  Clear(list);
  path = Str_Upper(path.view());
  const std::string_view s = path.view();

  const size_t slash = s.rfind('\\');
  ShortString name(slash == std::string_view::npos ? s : s.substr(slash + 1));
  ShortString ext;
  const size_t dot = name.view().rfind('.');
  if (dot != std::string_view::npos) ext.Assign(name.view().substr(dot + 1, 3));
  if (!ext.empty()) {
    name.resize(name.size() - (ext.size() + 1));
  } else if (name.back() == '*') {
    ext = "*";
  } else if (name.back() == '.') {
    name.resize(name.size() - 1);
  }
  // These two slots are filled even when empty or when the error flag is set, so folders start at
  // word 3 and at most 38 fit.
  list.word[0] = name;
  list.word[1] = ext;
  list.count = 2;

  size_t i = 0;
  while (i < s.size() && !Err_Flag()) {
    const size_t end = s.find('\\', i);
    if (end == std::string_view::npos) break;  // the last component: not a level
    // Empty components, as between two adjacent backslashes, are skipped.
    if (end > i && end + 1 < s.size()) {
      if (!Store(list, ShortString(s.substr(i, end - i)))) break;
    }
    i = end + 1;
  }
  count = list.count;
}

}  // namespace kelm
