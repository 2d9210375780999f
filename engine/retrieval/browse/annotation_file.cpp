// The .ANN annotation file, read and written, and the entry records' texts.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/strings/numbers.h"
#include "engine/core/config/option_keywords.h"
#include "engine/core/files/paths.h"
#include "engine/core/config/setting_file.h"
#include "engine/core/strings/string_utils.h"
#include "engine/retrieval/browse/annotations.h"
#include "platform/byte_order.h"

namespace kelm {

namespace {

// Used when a NOTE line has no readable line count or a negative one.
constexpr int32_t kNoteLinesDefault = 5;
constexpr size_t kRelativePathMax = 99;
constexpr const char* kDefaultImageExtensions[] = {"TIF", "BMP", "TGA", "PCX", "WMF", "GIF", "EPS", "DIB",
                                                   "DCX", "JPG", "WPG", "IMG", "DXF", "FAX", "PCD", "PNG"};
// Counts the 16 built-in extensions too, which leaves room for 16 configured ones.
constexpr size_t kImageExtensionsMax = 32;

struct KindWord {
  int32_t kind;
  const char* word;
};
// Serves both directions, reading and writing. The words must be upper case because the parser
// upper-cases the file's word before comparing.
constexpr KindWord kKinds[] = {
    {kAnnoNote, "NOTE"}, {kAnnoGraphic, "GRAPHIC"}, {kAnnoDda, "DDA"}, {kAnnoQuery, "QUERY"}, {kAnnoHyper, "HYPER"}};

const char* Kind_Word(int32_t kind) {
  for (const KindWord& k : kKinds)
    if (k.kind == kind) return k.word;
  return nullptr;
}

// The file's lines: CR LF, a lone LF and a lone CR each end one.
std::vector<std::string_view> Split_Lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // Runs one step past the end so that a last line without a terminator is still emitted.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    // Text that ends in a terminator gets no extra empty line after it.
    if (i == text.size() && start == i) break;
    out.push_back(text.substr(start, i - start));
    // Steps onto the LF of a CR LF so the pair ends one line. "a", CR LF, CR, "b" gives "a", an
    // empty line and "b".
    if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return out;
}

ShortString Folder_Of(std::string_view base) { return Path_Directory(base); }

}  // namespace

// A text field is a length byte at offset followed by the characters. The length is capped at max,
// so a too large byte cannot carry the read into the next field.
ShortString Anno_Body_Text(const TAnnoEntry& e, size_t offset, size_t max) {
  const size_t n = std::min<size_t>(e.body[offset], max);
  return ShortString(std::string_view(reinterpret_cast<const char*>(e.body.data() + offset + 1), n));
}

// Text longer than max is cut. The field takes max + 1 bytes in the body, and max must fit the
// single length byte.
void Anno_Set_Body_Text(TAnnoEntry& e, size_t offset, size_t max, std::string_view text) {
  const size_t n = std::min(text.size(), max);
  e.body[offset] = static_cast<uint8_t>(n);
  if (n > 0) std::memcpy(e.body.data() + offset + 1, text.data(), n);
  // A NUL after the text when the field has room, for hosts that read C strings.
  if (n < max) e.body[offset + 1 + n] = 0;
}

// Gathers the text from the pages the entry lists by number, 1 being the first in the shared
// store. A page number outside the store ends the text early, and what was gathered so far is
// returned.
std::string Anno_Get_Text(const AnnoState& s, const TAnnoEntry& e) {
  const size_t length = std::min<size_t>(LoadLe16(e.body.data() + kAnnoBodyTextLength), kAnnoTextMax);
  const size_t pages = std::min<size_t>(LoadLe16(e.body.data() + kAnnoBodyTextPages), kAnnoMaxTextPages);
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    const size_t p = i / kAnnoTextPageSize;
    if (p >= pages) break;
    const uint16_t number = LoadLe16(e.body.data() + kAnnoBodyPageNumbers + 2 * p);
    if (number < 1 || number > s.text_pages.size()) break;
    out += s.text_pages[number - 1][i % kAnnoTextPageSize];
  }
  return out;
}

// Stores text in pages newly added at the end of the shared store. LF is dropped, so CR alone
// separates lines. Returns false when the text or the store reaches its limit; the part stored
// until then stays readable because the length is updated with each character.
bool Anno_Set_Text(AnnoState& s, TAnnoEntry& e, std::string_view text) {
  uint8_t* b = e.body.data();
  StoreLe16(b + kAnnoBodyTextLength, 0);
  StoreLe16(b + kAnnoBodyTextPages, 0);
  size_t n = 0;
  bool whole = true;
  for (char c : text) {
    if (c == '\n') continue;
    if (n >= static_cast<size_t>(kAnnoTextMax)) {
      whole = false;
      break;
    }
    const size_t p = n / kAnnoTextPageSize;
    // n grows by one, so p is at most one beyond the last page and a single new page is enough.
    if (p >= LoadLe16(b + kAnnoBodyTextPages)) {
      if (s.text_pages.size() >= kAnnoStorePagesMax) {
        whole = false;
        break;
      }
      s.text_pages.emplace_back();
      // Taken after the page was added, the store's size is that page's number counted from 1.
      StoreLe16(b + kAnnoBodyPageNumbers + 2 * p, static_cast<uint16_t>(s.text_pages.size()));
      StoreLe16(b + kAnnoBodyTextPages, static_cast<uint16_t>(p + 1));
    }
    s.text_pages[LoadLe16(b + kAnnoBodyPageNumbers + 2 * p) - 1][n % kAnnoTextPageSize] = c;
    ++n;
    StoreLe16(b + kAnnoBodyTextLength, static_cast<uint16_t>(n));
  }
  return whole;
}

namespace {

// A path the file names whole: a drive's, or a second character '\\'.
bool Is_Whole_Path(std::string_view path) { return path.size() > 1 && (path[1] == ':' || path[1] == '\\'); }

}  // namespace

// Nothing is put between folder and path, so the folder has to end in its separator. An empty path
// gives the folder itself.
ShortString Anno_Make_Full_Path(std::string_view path, std::string_view folder) {
  if (Is_Whole_Path(path)) return ShortString(path);
  return ShortString(folder) + path;
}

// The reverse of Anno_Make_Full_Path, ignoring case and returning upper case: "c:\doc\pic.tif"
// with folder "C:\DOC\" gives "PIC.TIF". A path outside the folder comes back whole.
ShortString Anno_Make_Relative_Path(std::string_view path, std::string_view folder) {
  const ShortString p = Str_Upper(path), f = Str_Upper(folder);
  if (!f.empty() && p.view().substr(0, f.size()) == f.view()) {
    const std::string_view rest = p.view().substr(f.size());
    // A rest that would not read back as itself (its leading blank trimmed
    // off, or taken as a whole path) leaves the path whole.
    const bool reads_back = !Is_Whole_Path(rest) && (rest.empty() || rest[0] != ' ');
    if (reads_back) return ShortString(rest.substr(0, std::min(rest.size(), kRelativePathMax)));
  }
  return p;
}

// Adds the file's entries to s. Text without the exact header on its first line counts as having
// no annotations and is no error. A malformed entry line stops the reading with false, and the
// entries before it remain in s.
bool Anno_Parse_File(std::string_view text, AnnoState& s, std::string* bad_line) {
  const std::vector<std::string_view> lines = Split_Lines(text);
  if (lines.empty() || lines[0] != kAnnoHeader) return true;
  const ShortString folder = Folder_Of(s.base.view());
  for (size_t i = 1; i < lines.size(); ++i) {
    const ShortString trimmed = Str_Trim(lines[i].substr(0, std::min<size_t>(lines[i].size(), 255)));
    const std::string_view line = trimmed.view();
    if (line.empty()) continue;
    // An icon line belongs to the entry read last; before the first entry it is ignored.
    if (Str_Upper(line.substr(0, 5)) == std::string_view("ICON ")) {
      if (!s.entries.empty())
        Anno_Set_Body_Text(s.entries.back(), kAnnoBodyIcon, kAnnoIconMax, Str_Trim(line.substr(5)).view());
      continue;
    }
    // line, column, kind word, and the rest after one blank
    const size_t b1 = line.find(' ');
    // A missing blank passes npos on to the later positions, so b2 alone tells whether the line
    // has enough fields. "12 5 NOTE 3" gives 2, 4 and 9, with "3" as the rest.
    const size_t b2 = b1 == std::string_view::npos ? b1 : line.find(' ', b1 + 1);
    const size_t b3 = b2 == std::string_view::npos ? b2 : line.find(' ', b2 + 1);
    TAnnoEntry e;
    bool ok = b2 != std::string_view::npos && Str_To_Int(line.substr(0, b1), e.line) &&
              Str_To_Int(line.substr(b1 + 1, b2 - b1 - 1), e.column);
    const ShortString word = ok ? Str_Upper(line.substr(b2 + 1, b3 == std::string_view::npos ? b3 : b3 - b2 - 1))
                                : ShortString();
    const std::string_view rest = b3 == std::string_view::npos ? std::string_view() : line.substr(b3 + 1);
    e.kind = -1;
    for (const KindWord& k : kKinds)
      if (word == std::string_view(k.word)) e.kind = k.kind;
    if (!ok || e.kind < 0) {
      if (bad_line) *bad_line = std::string(line);
      return false;
    }
    if (s.entries.size() >= static_cast<size_t>(kAnnoMaxEntries)) continue;  // beyond 850: ignored
    switch (e.kind) {
      case kAnnoNote: {
        int32_t count = kNoteLinesDefault;
        // The default is set again after a failed read because Str_To_Int receives count by
        // reference.
        if (!Str_To_Int(Str_Trim(rest).view(), count) || count < 0) count = kNoteLinesDefault;
        std::string note;
        // Note lines are taken raw, blanks included, and i moves past them so that they are not
        // parsed as entries. A count beyond the end of the file stops at the last line.
        for (int32_t k = 0; k < count && i + 1 < lines.size(); ++k) {
          ++i;
          note += lines[i];
          note += '\r';
          if (note.size() > static_cast<size_t>(kAnnoTextMax)) break;
        }
        Anno_Set_Text(s, e, note);
        break;
      }
      case kAnnoGraphic:
        // In memory the target is a whole path; Anno_File_Lines shortens it again.
        Anno_Set_Body_Text(e, kAnnoBodyTarget, kAnnoTargetMax, Anno_Make_Full_Path(rest, folder.view()).view());
        break;
      case kAnnoDda: {
        Anno_Set_Body_Text(e, kAnnoBodyDdaText, kAnnoDdaMax, rest);
        ShortString path, param;
        // The path and the parameter stand on the two lines after the entry. Either may be missing
        // at the end of the file and is then empty.
        if (i + 1 < lines.size()) path = Str_Upper(Str_Trim(lines[++i].substr(0, 255)).view());
        if (i + 1 < lines.size()) param = Str_Trim(lines[++i].substr(0, 255));
        Anno_Set_Body_Text(e, kAnnoBodyDdaPath, kAnnoDdaMax, Anno_Make_Full_Path(path.view(), folder.view()).view());
        Anno_Set_Body_Text(e, kAnnoBodyDdaParam, kAnnoDdaMax, param.view());
        break;
      }
      default:
        Anno_Set_Body_Text(e, kAnnoBodyTarget, kAnnoTargetMax, rest);
        break;
    }
    // Added only once its body is filled, since the entry is copied into the list.
    s.entries.push_back(e);
  }
  return true;
}

// Writes what Anno_Parse_File reads: the header, then for each entry its head line, its further
// lines, an optional icon line and a blank line, which the parser skips.
std::vector<std::string> Anno_File_Lines(const AnnoState& s) {
  const ShortString folder = Folder_Of(s.base.view());
  std::vector<std::string> out;
  out.emplace_back(kAnnoHeader);
  // Texts of an entry never start a line of their own; their trailing blanks
  // would not be read back.
  auto one_line = [](std::string_view t) {
    const ShortString line = Setting_Line_Text(t);
    return std::string(Str_Cut_Trailing(line.view(), line.size()));
  };
  for (const TAnnoEntry& e : s.entries) {
    const char* word = Kind_Word(e.kind);
    if (!word) continue;  // deleted, or a kind the file has no word for
    std::string head = std::to_string(e.line) + " " + std::to_string(e.column) + " " + word + " ";
    std::vector<std::string> more;
    switch (e.kind) {
      case kAnnoNote: {
        std::string note = Anno_Get_Text(s, e);
        // Closing the last line lets the loop below split at CR alone. "a", CR, "b" becomes two
        // lines, and an empty note becomes one empty line with count 1.
        if (note.empty() || note.back() != '\r') note += '\r';
        size_t start = 0;
        for (size_t at = note.find('\r'); at != std::string::npos; at = note.find('\r', start)) {
          more.push_back(note.substr(start, at - start));
          start = at + 1;
        }
        // The count is the reader's only sign of where the note ends, so it must equal the lines
        // added.
        head += std::to_string(more.size());
        break;
      }
      case kAnnoGraphic:
        head += one_line(Anno_Make_Relative_Path(Anno_Body_Text(e, kAnnoBodyTarget, kAnnoTargetMax).view(),
                                                 folder.view()).view());
        break;
      case kAnnoDda:
        head += one_line(Anno_Body_Text(e, kAnnoBodyDdaText, kAnnoDdaMax).view());
        // The parser trims the four blanks of indentation. A path equal to the folder is written
        // empty and reads back as the folder.
        more.push_back("    " + one_line(Anno_Make_Relative_Path(Anno_Body_Text(e, kAnnoBodyDdaPath, kAnnoDdaMax).view(),
                                                                 folder.view()).view()));
        more.push_back("    " + one_line(Anno_Body_Text(e, kAnnoBodyDdaParam, kAnnoDdaMax).view()));
        break;
      default:
        head += one_line(Anno_Body_Text(e, kAnnoBodyTarget, kAnnoTargetMax).view());
        break;
    }
    // A line is read up to its 255th character: one longer (a whole path
    // after the head) is written as it will read back.
    out.emplace_back(Str_Cut_Trailing(head, 255));
    // The further lines must follow the head directly, as the parser takes them by position; the
    // icon line comes after them.
    out.insert(out.end(), more.begin(), more.end());
    const ShortString icon = Anno_Body_Text(e, kAnnoBodyIcon, kAnnoIconMax);
    if (!icon.empty()) out.push_back("Icon " + one_line(icon.view()));
    out.emplace_back();
  }
  // With no entry written, the header is dropped too and the result is empty.
  if (out.size() == 1) out.clear();
  return out;
}

// Built-in extensions come first, then the configured ones in upper case until the list is full.
// Empty ones are skipped, repeated ones are not.
std::vector<ShortString> Docimage_Extensions() {
  std::vector<ShortString> out(std::begin(kDefaultImageExtensions), std::end(kDefaultImageExtensions));
  for (const ShortString& e : Def_Filter_Criteria().image_extensions)
    if (out.size() < kImageExtensionsMax && !e.empty()) out.push_back(Str_Upper(e.view()));
  return out;
}

}  // namespace kelm
