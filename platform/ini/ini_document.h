// One profile (INI) file in memory: its lines as they were, with the sections
// and keys found in them, and the edits the profile functions make. Lines the
// edits do not touch come out exactly as they went in (bar the line end,
// which is always CR LF).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::plat::ini {

struct Line {
  enum Kind { kOther, kSection, kKey };
  Kind kind = kOther;
  std::string text;   // the line without its end
  std::string name;   // section or key name, trimmed
  std::string value;  // key value, trimmed, one pair of quotes removed
};

// Sections of the same name (ASCII case ignored) count as one, in the order of
// their lines; so do keys of the same name within them: the first line wins
// for reading, and deleting removes every copy.
class Document {
 public:
  void Parse(std::string_view bytes);
  std::string Serialise() const;

  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;
  bool HasSection(std::string_view section) const;
  // The key's line, or null.
  const Line* Find(std::string_view section, std::string_view key) const;

  // Edits; each returns whether the document changed.
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  bool DeleteKey(std::string_view section, std::string_view key);
  bool DeleteSection(std::string_view section);

  const std::vector<Line>& lines() const { return lines_; }

 private:
  // Indexes of the header lines of the section's copies.
  std::vector<size_t> Headers(std::string_view section) const;
  // One past the last line of the section whose header is at h.
  size_t SectionEnd(size_t h) const;

  std::string bom_;  // a UTF-8 byte-order mark the file began with
  std::vector<Line> lines_;
};

// Classifies one line (exposed for tests).
Line ClassifyLine(std::string_view text);
bool NamesEqual(std::string_view a, std::string_view b);

// What no caller text may bring into a file: a line break or NUL anywhere, a
// "]" in a section name, a "=" in a key or a key starting with "[" or ";".
bool HasLineBreakOrNul(std::string_view s);
bool ValidSection(std::string_view s);
bool ValidKey(std::string_view k);

// A value read as GetPrivateProfileInt does: def when empty; otherwise an
// optional sign and the decimal digits before the first other character
// (none: 0), limited to the int32 range.
int32_t ParseInt(std::string_view text, int32_t def);

}  // namespace kelm::plat::ini
