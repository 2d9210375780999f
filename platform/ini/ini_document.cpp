/*
 * Holds an INI file as a list of classified lines and edits that list in place. Parse splits the
 * bytes and has ClassifyLine mark each line as section, key or other; lookups and edits then work
 * on line indexes, and Serialise writes the stored texts back. A section has no object of its own:
 * it is a header line and what follows up to the next header, so lines before the first header
 * belong to none. An edit that inserts or erases lines invalidates earlier indexes and pointers
 * from Find.
 */
#include "platform/ini/ini_document.h"

#include <cstdint>

namespace kelm::plat::ini {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// ASCII only, so the result does not depend on the locale.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

Line ClassifyLine(std::string_view text) {
  Line line;
  line.text = std::string(text);
  std::string_view t = Trim(text);
  if (t.empty() || t.front() == ';') return line;
  if (t.front() == '[') {
    // In "[main]" the bracket is at 5, so 4 characters from 1 are the name. Text after the bracket
    // is ignored, and without a bracket the rest of the line is the name.
    size_t close = t.find(']');
    line.kind = Line::kSection;
    line.name = std::string(Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
    return line;
  }
  size_t eq = t.find('=');
  // A line without "=" stays kOther: it is kept in the file but no lookup finds it.
  if (eq == std::string_view::npos) return line;
  line.kind = Line::kKey;
  line.name = std::string(Trim(t.substr(0, eq)));
  std::string_view v = Trim(t.substr(eq + 1));
  // Blanks inside the quotes survive because trimming came first. The size check keeps a lone
  // quote from counting as both ends.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  line.value = std::string(v);
  return line;
}

void Document::Parse(std::string_view bytes) {
  lines_.clear();
  bom_.clear();
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bom_ = std::string(bytes.substr(0, 3));
    bytes.remove_prefix(3);
  }
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", pos);
    // A last line without a line end still counts; pos then passes the size and the loop ends.
    if (end == std::string_view::npos) end = bytes.size();
    lines_.push_back(ClassifyLine(bytes.substr(pos, end - pos)));
    // CR LF, LF and CR each end one line.
    if (end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n')
      pos = end + 2;
    else
      pos = end + 1;
  }
}

std::string Document::Serialise() const {
  std::string out = bom_;
  for (const Line& l : lines_) {
    out += l.text;
    out += "\r\n";
  }
  return out;
}

std::vector<size_t> Document::Headers(std::string_view section) const {
  std::vector<size_t> out;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Line::kSection && NamesEqual(lines_[i].name, section)) out.push_back(i);
  return out;
}

size_t Document::SectionEnd(size_t h) const {
  size_t i = h + 1;
  while (i < lines_.size() && lines_[i].kind != Line::kSection) ++i;
  return i;
}

std::vector<std::string> Document::Sections() const {
  std::vector<std::string> out;
  for (const Line& l : lines_) {
    if (l.kind != Line::kSection) continue;
    bool seen = false;
    for (const std::string& s : out) seen = seen || NamesEqual(s, l.name);
    if (!seen) out.push_back(l.name);
  }
  return out;
}

std::vector<std::string> Document::Keys(std::string_view section) const {
  std::vector<std::string> out;
  for (size_t h : Headers(section)) {
    for (size_t i = h + 1, end = SectionEnd(h); i < end; ++i) {
      if (lines_[i].kind != Line::kKey) continue;
      bool seen = false;
      for (const std::string& k : out) seen = seen || NamesEqual(k, lines_[i].name);
      if (!seen) out.push_back(lines_[i].name);
    }
  }
  return out;
}

bool Document::HasSection(std::string_view section) const { return !Headers(section).empty(); }

const Line* Document::Find(std::string_view section, std::string_view key) const {
  // Goes through the section's copies in file order, so the first matching line wins.
  for (size_t h : Headers(section))
    for (size_t i = h + 1, end = SectionEnd(h); i < end; ++i)
      if (lines_[i].kind == Line::kKey && NamesEqual(lines_[i].name, key)) return &lines_[i];
  return nullptr;
}

bool Document::Set(std::string_view section, std::string_view key, std::string_view value) {
  if (const Line* found = Find(section, key)) {
    Line* line = const_cast<Line*>(found);
    std::string text = line->name + "=" + std::string(value);
    // Compares the whole line, not the value: setting 1 on "A = 1" rewrites it as "A=1" and
    // reports a change.
    if (line->text == text) return false;
    *line = ClassifyLine(text);  // the key keeps the spelling it has in the file
    return true;
  }
  Line line = ClassifyLine(std::string(key) + "=" + std::string(value));
  std::vector<size_t> headers = Headers(section);
  if (headers.empty()) {
    // Puts one blank line before a new section unless the file is empty or already ends in one.
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(ClassifyLine(""));
    lines_.push_back(ClassifyLine("[" + std::string(section) + "]"));
    lines_.push_back(std::move(line));
    return true;
  }
  // After the section's last key, so that comments and blank lines that
  // close the section stay after it.
  size_t h = headers.front(), at = h + 1;
  for (size_t i = h + 1, end = SectionEnd(h); i < end; ++i)
    if (lines_[i].kind == Line::kKey) at = i + 1;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  return true;
}

bool Document::DeleteKey(std::string_view section, std::string_view key) {
  bool changed = false;
  std::vector<size_t> headers = Headers(section);
  // Works from the last copy and the last line backwards, so an erase shifts only lines already
  // visited and the collected header indexes stay valid.
  for (auto h = headers.rbegin(); h != headers.rend(); ++h) {
    for (size_t i = SectionEnd(*h); i > *h + 1; --i) {
      if (lines_[i - 1].kind == Line::kKey && NamesEqual(lines_[i - 1].name, key)) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i - 1));
        changed = true;
      }
    }
  }
  return changed;
}

bool Document::DeleteSection(std::string_view section) {
  // One pass: a file of many copies of the section costs no more than one.
  std::vector<Line> kept;
  kept.reserve(lines_.size());
  bool inside = false, changed = false;
  for (Line& l : lines_) {
    // The state holds until the next header, so a section's comments and blank lines go with it.
    if (l.kind == Line::kSection) inside = NamesEqual(l.name, section);
    if (inside) {
      changed = true;
      continue;
    }
    kept.push_back(std::move(l));
  }
  lines_ = std::move(kept);
  return changed;
}

// The length is given because the NUL would otherwise end the set after two characters.
bool HasLineBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

bool ValidSection(std::string_view s) { return !HasLineBreakOrNul(s) && s.find(']') == s.npos; }

bool ValidKey(std::string_view k) {
  if (HasLineBreakOrNul(k) || k.find('=') != k.npos) return false;
  // Leading blanks are skipped as ClassifyLine does: "  ;x" would be read back as a comment.
  size_t first = k.find_first_not_of(" \t");
  return first == k.npos || (k[first] != '[' && k[first] != ';');
}

int32_t ParseInt(std::string_view text, int32_t def) {
  // Only empty text gives def; blanks or letters alone give 0.
  if (text.empty()) return def;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // Holding v at 2147483648 keeps the next step from overflowing and still lets "-2147483648"
    // come out exact; a positive value is cut to 2147483647 below.
    if (v > static_cast<int64_t>(INT32_MAX) + 1) v = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (neg) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace kelm::plat::ini
