/*
 * Turns an open document's display lines into temporary HTML pages, in two separate ways.
 * Htmlview_Render_Document derives a data source and key from the path, finds a template, collects
 * the record's fields, fills the template lines and marks the hits in a second pass.
 * Hithtml_Make_Temp_Page instead walks the display lines byte by byte and writes text and hit
 * links as it goes. On the template path, hits and breaks travel as single control bytes inside
 * the text and become markup late. That path takes its navigation from shared snippets, which
 * Htmlview_Build_Hit_Snippets must have built first; the hit page composes its own.
 */
#include "engine/retrieval/browse/hit_views.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/files/derived_paths.h"
#include "engine/core/engine_settings.h"
#include "engine/core/instance_state.h"
#include "engine/core/files/paths.h"
#include "engine/core/strings/string_utils.h"
#include "engine/core/files/temp_files.h"
#include "engine/index/database/database.h"
#include "engine/input/doc_paths.h"
#include "engine/input/sources/web_documents.h"
#include "platform/fs/file.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/path_resolve.h"
#include "platform/inet/url_combine.h"
#include "platform/ini/profile.h"

namespace kelm {

namespace {

// In-band bytes of a collected field value.
constexpr char kEol = 1, kPara = 2, kBreak = 3, kHitOn = 17, kHitOff = 18;
// Display-line bytes.
constexpr uint8_t kLineNewParagraph = 16, kLineHitStart = 6, kLineHitEnd = 2;
constexpr size_t kWrapColumn = 140;
// A collected line shorter than this is taken to end on purpose and gets a break; a longer one is
// taken as running on.
constexpr size_t kShortLine = 60;
// The two defaults stand for "no mark of its own": HitMarker compares against them and writes
// snippets instead, so they do not reach the page.
constexpr char kDefaultStartHit[] = "<B><FONT COLOR=\"FF0000\">";
constexpr char kDefaultEndHit[] = "</FONT></B>";

struct Snippets {
  std::string text[kHitSnippetCount];
};
Snippets& Hit_Snippets() { return State<Snippets>(); }

// No separator is added, so the engine folder has to end in one.
std::string Picture(const char* file) {
  return Htmlview_Path_To_Url(Path_Engine_Folder().str() + file);
}

// The pattern may hold none, one or two %d, because snprintf ignores arguments left over: "#hit%d"
// with a = 3 gives "#hit3" whatever b is.
std::string Fill(const std::string& pattern, int a, int b) {
  char out[kHitSnippetBytes * 2];
  std::snprintf(out, sizeof out, pattern.c_str(), a, b);
  return out;
}

std::string Upper(std::string_view s) { return Str_Upper(s).str(); }

// The text of a display line (after its prefix and indentation) with its
// hits as bytes 17 ... 18 and the other marks left out.
std::string Line_Text(const ShortString& line) {
  std::string out;
  // Starts behind the three prefix bytes; the minimum makes a shorter line give empty text.
  size_t i = std::min<size_t>(3, line.size());
  while (i < line.size() && line[i] == 0) ++i;
  // Byte 2 is both a line attribute and the end of a hit, so one at the very start must be skipped
  // before hits are looked for.
  if (i < line.size() && static_cast<uint8_t>(line[i]) == kLineHitEnd) ++i;  // the line's attribute
  bool hit = false;
  for (; i < line.size(); ++i) {
    const auto c = static_cast<uint8_t>(line[i]);
    if (c == kLineHitStart) {
      out += kHitOn;
      hit = true;
    } else if (c == kLineHitEnd && hit) {
      out += kHitOff;
      hit = false;
    } else if (c >= 9) {
      // Bytes under 9 are dropped, so a raw 1, 2 or 3 in the line cannot later be read as kEol,
      // kPara or kBreak.
      out += static_cast<char>(c);
    }
  }
  // Closes a hit that reaches the line's end, so that it does not run on into the next line of the
  // field.
  if (hit) out += kHitOff;
  return out;
}

std::string Without_Marks(std::string s) {
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == kHitOn || c == kHitOff; }), s.end());
  return s;
}

// The name is kept in upper case because Fill_Line looks it up by exact comparison with an
// upper-cased placeholder.
struct Field {
  std::string name;   // upper case
  std::string value;  // with bytes 1, 2, 3 and the hit marks
};

// Completes a collected field "name=value".
void Complete(std::string text, bool name_hit, std::vector<Field>& fields) {
  while (!text.empty() && (text.back() == kEol || text.back() == ' ')) text.pop_back();
  if (text.size() >= 4 && Upper(text.substr(text.size() - 4)) == "<BR>") text.resize(text.size() - 4);
  // Collect_Fields ends a short line with kBreak and then kEol. With the kEol trimmed above, the
  // last line's break lies bare here: "COLOR=red" 3 1 ends as "COLOR=red".
  if (!text.empty() && text.back() == kBreak) text.pop_back();
  const size_t eq = text.find('=');
  // A paragraph with no "=" is no field and is dropped.
  if (eq == std::string::npos) return;
  std::string value = text.substr(eq + 1);
  // The marks in a name are lost when it becomes a lookup key, so a hit there highlights the whole
  // value, unless the value has a hit of its own.
  if (name_hit && value.find(kHitOn) == std::string::npos) value = kHitOn + value + kHitOff;
  if (!value.empty() && value.back() == '=') value += "&nbsp;";
  fields.push_back({Upper(Str_Trim(text.substr(0, eq)).view()), value});
}

// Builds the field list in one pass: a line with the new-paragraph byte closes the field so far
// and starts the next, other lines extend it. The three built-in fields come first and Fill_Line
// takes the first match, so a record's field of the same name cannot replace them. Text before the
// first paragraph mark belongs to no field and is discarded.
std::vector<Field> Collect_Fields(const HitViewSource& doc, std::string_view source, std::string_view key) {
  std::vector<Field> fields{{"*DATA SOURCE*", std::string(source)}, {"*KEY*", std::string(key)},
                            {"*TITLE*", doc.title.str()}};
  std::string current;
  bool name_hit = false, any = false;
  for (int32_t n = 1; n <= doc.line_count; ++n) {
    const ShortString line = doc.line(n);
    std::string text = Line_Text(line);
    if (line.size() > 1 && static_cast<uint8_t>(line[1]) == kLineNewParagraph) {
      if (any) Complete(current, name_hit, fields);
      current.clear();
      any = true;
      name_hit = false;
      // The first colon parts name from value: "COLOR:  red" becomes "COLOR=red", the form
      // Complete splits. Without a colon the text stays as it is, and an "=" in it can still make
      // it a field.
      const size_t colon = text.find(':');
      if (colon != std::string::npos) {
        std::string name = text.substr(0, colon);
        name_hit = name.find(kHitOn) != std::string::npos;
        size_t rest = colon + 1;
        while (rest < text.size() && text[rest] == ' ') ++rest;
        text = Without_Marks(name) + "=" + text.substr(rest);
      }
    }
    if (text.empty()) {
      current += kPara;
    } else {
      current += text;
      if (text.size() < kShortLine) current += kBreak;
      current += kEol;
    }
  }
  // The last field has no following paragraph to close it.
  if (any) Complete(current, name_hit, fields);
  return fields;
}

// The data source and key of a record's path, by format.
bool Data_Source(const ShortString& path, int format, std::string* source, std::string* key) {
  const std::string p = path.str();
  // Splits at the first colon: "ORDERS:17" gives source "ORDERS" and key "17".
  if (format == 45) {
    const size_t colon = p.find(':');
    if (colon == std::string::npos) return false;
    *source = p.substr(0, colon);
    *key = p.substr(colon + 1);
    return !source->empty();
  }
  if (format == 63) {
    const std::string upper = Upper(p);
    const size_t nsf = upper.find(".NSF");
    if (nsf == std::string::npos) return false;
    // The position found in the upper-cased copy is used on the path itself. For
    // "C:\N\MAIL.NSF:12" the source is "MAIL" and the key is what follows the extension, ":12".
    const size_t slash = p.find_last_of("/\\", nsf);
    *source = p.substr(slash == std::string::npos ? 0 : slash + 1, nsf - (slash == std::string::npos ? 0 : slash + 1));
    *key = p.substr(nsf + 4);
    return !source->empty();
  }
  // Other formats take the container's file name without its extension as the source and the
  // trimmed rest of the path as the key. With a container "C:\D\BOOKS.XML" and the path
  // "C:\D\BOOKS.XML 12" that is "BOOKS" and "12".
  const ShortString container = Doc_Container_File(path);
  std::string name = Path_File_Name(container.view()).str();
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  *source = name;
  *key = p.size() > container.size() ? Str_Trim(std::string_view(p).substr(container.size())).str() : std::string();
  return !source->empty();
}

// The template of the data source; empty when there is none.
std::string Find_Template(std::string_view source, bool* xml) {
  EngineSettings& s = Engine_Settings();
  const std::string kind = s.result_template_once ? "_result" : "_document";
  // Cleared before the search, so the request is used up even if no template turns up.
  s.result_template_once = false;
  const std::string folder = Db_Folder().str();
  // The extension is the outer loop, so it outranks the name: for source ORDERS,
  // "ORDERS_template.html" is taken before "KELM_ORDERS_document.htm".
  for (const char* ext : {".html", ".htm", ".xml"}) {
    for (const std::string& name : {"KELM_" + std::string(source) + kind, std::string(source) + "_template",
                                    "KELM_" + std::string(source) + "_template"}) {
      const std::string path = folder + name + ext;
      if (plat::FileExists(path)) {
        *xml = std::string_view(ext) == ".xml";
        return path;
      }
    }
  }
  return {};
}

// Reads the whole file before splitting it, so on failure the list is left as it was. Lines may
// end in LF or CRLF; an empty file succeeds with no lines, and a final line end adds no empty
// line.
bool Read_Lines(const std::string& path, std::vector<std::string>* lines) {
  plat::File f;
  plat::FileOptions o;
  int64_t size = 0;
  if (f.Open(path, o) != 0 || f.Size(&size) != 0) return false;
  std::string bytes(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
  size_t done = 0;
  if (!bytes.empty() && (f.ReadAt(0, bytes.data(), bytes.size(), &done) != 0 || done != bytes.size())) return false;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines->push_back(line);
    start = end + 1;
  }
  return true;
}

// Breaks a line longer than 140 characters before a blank or ">" after its
// last "<" up to column 140; a line with no such place is left whole.
void Wrap_Line(std::string line, std::string& out) {
  while (line.size() > kWrapColumn) {
    // With "<FONT " starting at column 130 of a 200-character line, the cut is at 135: 135
    // characters are written and 65 stay for the next round. The break falls behind the tag's
    // name, where HTML reads a line end as a blank within the tag. The rest starts with the blank
    // or ">" itself, so nothing is lost.
    const size_t lt = line.rfind('<', kWrapColumn);
    if (lt == std::string::npos) break;
    const size_t cut = line.find_first_of(" >", lt);
    if (cut == std::string::npos || cut == 0) break;
    out += line.substr(0, cut) + "\r\n";
    line.erase(0, cut);
  }
  out += line + "\r\n";
}

// Marks the page's hits: its own StartHit/EndHit, else the navigation snippets.
struct HitMarker {
  std::string start, end;
  // Has to be the count for the whole page before the first Mark call, since the last hit is
  // recognised by it.
  int total = 0;
  int h = 0;
  // Called for each mark byte in page order, because a start byte advances h and the end byte
  // reuses it. Start and end are decided separately, so a data source may replace just one of
  // them.
  std::string Mark(char c) {
    const bool linked = Engine_Settings().alternative_snippets;
    if (c == kHitOn) {
      ++h;
      if (start != kDefaultStartHit) return start;
      // Linked hits form a ring: with 3 hits, hit 1 links to 2, 2 to 3 and 3 back to 1.
      if (linked) return Fill(Htmlview_Snippet(6), h, h < total ? h + 1 : 1);
      // Of 3 hits, hit 2 is written as the link to 1, its own anchor, the text, the end mark and
      // the link to 3. Hits 1 and 3 get the picture without a link on their outer side.
      return (h == 1 ? Htmlview_Format_Snippet(0, 0) : Htmlview_Format_Snippet(1, h - 1)) +
             Htmlview_Format_Snippet(2, h);
    }
    if (end != kDefaultEndHit) return end;
    if (linked) return Htmlview_Snippet(7);
    return Htmlview_Format_Snippet(3, h) + (h >= total ? Htmlview_Format_Snippet(5, 0) : Htmlview_Format_Snippet(4, h + 1));
  }
};

// One template line with its placeholders filled (hit marks still bytes).
std::string Fill_Line(const std::string& line, const std::vector<Field>& fields, bool plain_breaks) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    // A "{" with no "}" after it on the line is ordinary text and is copied.
    const size_t close = line[i] == '{' ? line.find('}', i) : std::string::npos;
    if (close == std::string::npos) {
      out += line[i++];
      continue;
    }
    std::string name = line.substr(i + 1, close - i - 1);
    const bool bare = !name.empty() && name[0] == '!';
    if (bare) name.erase(0, 1);
    const std::string upper = Upper(name);
    std::string value;
    // An unknown name leaves the value empty, so its placeholder vanishes from the page.
    for (const Field& f : fields)
      if (f.name == upper) {
        value = bare ? Without_Marks(f.value) : f.value;
        break;
      }
    // With plain breaks (inside PRE, or in an XML template) line ends are kept and no tags are put
    // in; otherwise it is the reverse. Hit bytes pass through for HitMarker. The value goes
    // straight to the output, so braces inside it are not taken as placeholders.
    for (char c : value) {
      if (c == kEol) out += plain_breaks ? "\r\n" : "";
      else if (c == kPara) out += plain_breaks ? "" : "<P>";
      else if (c == kBreak) out += plain_breaks ? "" : "<BR>";
      else out += c;
    }
    i = close + 1;
  }
  return out;
}

// Text of a document that is no markup, as page text.
void Append_Escaped(std::string& out, char c) {
  switch (c) {
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '&': out += "&amp;"; break;
    case '"': out += "&quot;"; break;
    default: out += c;
  }
}

// Changes bytes a to z in place and nothing else, so a position found in the result is valid in
// the original line.
std::string Ascii_Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return u;
}

// The drive of a path: "C:", or "\\SERVER\SHARE" of a UNC path.
std::string Path_Drive(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':') return std::string(p.substr(0, 2));
  if (p.starts_with("\\\\")) {
    const size_t server_end = p.find('\\', 2);
    if (server_end == std::string_view::npos) return std::string(p);
    // "\\SRV\DOCS\A.HTM" gives "\\SRV\DOCS"; a path that ends with the share is returned whole.
    return std::string(p.substr(0, p.find('\\', server_end + 1)));
  }
  return {};
}

// A document's path as its folders and file are spelt on disk (an index
// folder is kept upper-cased): links on the page name the real entries.
std::string Spelt_On_Disk(const std::string& path) {
  // If the path cannot be mapped to disk or back, it is returned as given.
  std::string native;
  if (plat::ResolvePath(path, plat::ResolveMode::kCreate, &native) != 0) return path;
  const auto win = plat::NativeToWin(native);
  return win ? *win : path;
}

// Keeps the closing slash, so that a relative link can simply be appended; a bare file name gives
// an empty folder.
std::string Path_Folder(std::string_view p) {
  const size_t slash = p.find_last_of("\\/");
  return slash == std::string_view::npos ? std::string() : std::string(p.substr(0, slash + 1));
}

bool Write_File(const ShortString& path, const std::string& bytes) {
  plat::File f;
  plat::FileOptions o;
  o.access = plat::FileAccess::kWrite;
  o.create = plat::FileCreate::kCreateAlways;
  size_t done = 0;
  const bool ok = f.Open(path.view(), o) == 0 && f.Write(bytes.data(), bytes.size(), &done) == 0 && done == bytes.size();
  // Close comes first in the test so that it runs even after a failed write, and its own failure
  // counts as a failed file.
  return f.Close() == 0 && ok;
}

}  // namespace

void Htmlview_Build_Hit_Snippets() {
  Snippets& s = Hit_Snippets();
  const std::string none = "<img src=\"" + Picture("NOMORE.GIF") + "\" border=\"0\" alt=\"\">";
  // The %d stays in the text as built; Fill puts the target hit's number there when the snippet is
  // used.
  auto link = [](const char* picture, const char* alt) {
    return "<a href=\"#hit%d\" style=\"text-decoration: none\"><img src=\"" + Picture(picture) +
           "\" border=\"0\" alt=\"" + alt + "\"></a>";
  };
  s.text[0] = none;
  s.text[1] = link("PREVHIT.GIF", "Previous Hit");
  s.text[2] = "<b style=\"background-color:#ffff66\"><a name=\"hit%d\"></a>";
  s.text[3] = "</b>";
  s.text[4] = link("NEXTHIT.GIF", "Next Hit");
  s.text[5] = none;
  // Takes two numbers: the hit's own for the anchor, then that of the hit it links to.
  s.text[6] = "<a name=\"hit%d\"></a><a href=\"#hit%d\"><b style=\"background-color:#ffff66\">";
  s.text[7] = "</b></a>";
  // Fill's buffer is twice this limit, which leaves room for the hit numbers.
  for (std::string& t : s.text)
    if (t.size() > kHitSnippetBytes - 1) t.resize(kHitSnippetBytes - 1);
}

// A number out of range gives a lasting empty string, so the reference stays valid.
const std::string& Htmlview_Snippet(int n) {
  static const std::string kNone;
  return n >= 0 && n < kHitSnippetCount ? Hit_Snippets().text[n] : kNone;
}

std::string Htmlview_Format_Snippet(int kind, int hit, int next_hit) {
  int n = kind;
  if (Engine_Settings().alternative_snippets && (kind == 2 || kind == 3)) n = kind + 4;
  return Fill(Htmlview_Snippet(n), hit, next_hit);
}

std::string Htmlview_Path_To_Url(std::string_view path) {
  if (Upper(path.substr(0, 4)) == "HTTP") return std::string(path);
  std::string p(path);
  if (p.size() > 1 && p[1] == ':') p[1] = '|';
  std::replace(p.begin(), p.end(), '\\', '/');
  return "file:///" + p;
}

// Gives up before creating a file when the path yields no source or no template can be read, and
// sets page only on success.
bool Htmlview_Render_Document(const HitViewSource& doc, int format, ShortString& page, size_t length_limit) {
  std::string source, key;
  if (!Data_Source(doc.path, format, &source, &key)) return false;
  bool xml = false;
  const std::string template_path = Find_Template(source, &xml);
  std::vector<std::string> lines;
  if (template_path.empty() || !Read_Lines(template_path, &lines)) return false;
  const std::string rsc = Db_Folder().str() + "KELM.RSC";
  HitMarker marker;
  marker.start = plat::ProfileGetString(plat::FileExists(rsc) ? rsc : std::string(), source, "StartHit", kDefaultStartHit);
  marker.end = plat::ProfileGetString(plat::FileExists(rsc) ? rsc : std::string(), source, "EndHit", kDefaultEndHit);
  // The default marks are shorter than this, so the cut cannot stop HitMarker from recognising
  // them.
  marker.start.resize(std::min<size_t>(marker.start.size(), 128));
  marker.end.resize(std::min<size_t>(marker.end.size(), 128));
  const std::vector<Field> fields = Collect_Fields(doc, source, key);

  std::vector<std::string> filled;
  bool pre = false;
  for (const std::string& line : lines) {
    const std::string upper = Upper(line);
    // The state changes before the line is filled, so the line that opens PRE already gets plain
    // breaks and the one that closes it does not.
    if (upper.find("<PRE") != std::string::npos) pre = true;
    if (upper.find("</PRE") != std::string::npos) pre = false;
    filled.push_back(Fill_Line(line, fields, pre || xml));
    // Counted on the filled lines, not on the record: a field used twice in the template counts
    // twice, one used without marks not at all. This is why marking waits for a second loop.
    marker.total += static_cast<int>(std::count(filled.back().begin(), filled.back().end(), kHitOn));
  }
  std::string out;
  for (const std::string& line : filled) {
    std::string marked;
    for (char c : line) marked += c == kHitOn || c == kHitOff ? marker.Mark(c) : std::string(1, c);
    Wrap_Line(marked, out);
  }
  ShortString name = Path_Temp_File_Name();
  if (name.empty() || name.size() > length_limit || !Write_File(name, out)) {
    // The name may be too long for the caller or the write may have failed; either way the
    // temporary file is not left behind.
    if (!name.empty()) Path_Temp_File_Remove(name.view());
    return false;
  }
  page = name;
  return true;
}

std::string Hithtml_Absolutize_Links(std::string_view line, std::string_view document_path) {
  const std::string upper = Ascii_Upper(line);
  // The attribute's value: from `start` (its opening quote, if any) to `end`.
  size_t start = std::string_view::npos, end = 0;
  std::string value;
  // The names are tried in this order whatever their place on the line, so a SRC is taken before
  // an earlier HREF. The leading blank keeps a name from matching inside a longer word.
  for (const std::string_view name : {" SRC", " HREF", " BACKGROUND"}) {
    for (size_t at = upper.find(name); at != std::string::npos && start == std::string_view::npos;
         at = upper.find(name, at + 1)) {
      size_t i = at + name.size();
      while (i < line.size() && line[i] == ' ') ++i;
      // Goes on to the next occurrence when no "=" follows, as for the word in running text or for
      // " SRCSET=".
      if (i >= line.size() || line[i] != '=') continue;
      ++i;
      while (i < line.size() && line[i] == ' ') ++i;
      if (i < line.size() && (line[i] == '"' || line[i] == '\'')) {
        const size_t close = line.find(line[i], i + 1);
        if (close == std::string_view::npos) return std::string(line);  // not closed: left alone
        value = line.substr(i + 1, close - i - 1);
        // The range from start to end takes in the old quotes, because the new value is written
        // with its own.
        end = close + 1;
      } else {
        // An unquoted value ends where HTML ends it: a blank or the tag's end.
        end = std::min(line.find_first_of(" >", i), line.size());
        value = line.substr(i, end - i);
      }
      start = i;
    }
    if (start != std::string_view::npos) break;
  }
  if (start == std::string_view::npos || value.empty() || value[0] == '#' || value.find(':') != std::string::npos)
    return std::string(line);
  std::string url;
  if (Doc_Is_Url(ShortString(document_path))) {
    std::string base(document_path);
    // Both prefixes are six characters long, so the rest of the address is carried over unchanged.
    if (Ascii_Upper(base.substr(0, 6)) == "SHTTP:") base = "https:" + base.substr(6);
    if (!Http_Bind_WinInet() || !plat::CombineUrl(base, value, &url)) return std::string(line);
  } else if (value[0] == '/' || value[0] == '\\') {
    url = Htmlview_Path_To_Url(Path_Drive(document_path) + value);
  } else if (value.find_first_of("\"'") == std::string::npos) {
    url = Htmlview_Path_To_Url(Path_Folder(document_path) + value);
  } else {
    return std::string(line);
  }
  return std::string(line.substr(0, start)) + "\"" + plat::PercentEncodeUnsafe(url) + "\"" + std::string(line.substr(end));
}

ShortString Hithtml_Make_Temp_Page(const HitViewSource& doc) {
  const ShortString page = Path_Temp_File_With_Ext(".HTM", "KLB");
  if (page.empty()) return {};
  const bool web = Doc_Is_Url(doc.path);
  const std::string qualified = web ? doc.path.str() : Spelt_On_Disk(Path_Qualify_Document(doc.path.view()).str());
  const std::string own = plat::PercentEncodeUnsafe(Htmlview_Path_To_Url(qualified));
  // Decides whether the "Original File" picture is a link or just a picture.
  const bool reachable = web || plat::FileExists(qualified);
  // Only the formats read with their markup are written as markup.
  const bool markup = doc.format == 50 || doc.format == 66;
  auto picture = [&](const char* file, const char* alt, const std::string& href) {
    const std::string img = "<img src=\"" + plat::PercentEncodeUnsafe(Picture(file)) + "\" border=0 alt=\"" + alt + "\">";
    return href.empty() ? img : "<a href=\"" + href + "\">" + img + "</a>";
  };
  // A hit's end is written with either a link onwards or the closing picture, so the total must be
  // known before the text is written.
  int total = 0;
  for (int32_t n = 1; n <= doc.line_count; ++n) {
    const ShortString line = doc.line(n);
    total += static_cast<int>(std::count(line.view().begin(), line.view().end(), static_cast<char>(kLineHitStart)));
  }
  std::string out;
  if (total > 0) out += "<a href=\"#hit1\">" + picture("NEXTHIT.GIF", "First Hit", {}) + "</a>\r\n";
  int h = 0;
  // Outlives the line, so a hit that runs on is closed where its end byte comes; tag depth and
  // open link start anew on each line.
  bool in_hit = false;
  for (int32_t n = 1; n <= doc.line_count; ++n) {
    std::string line = doc.line(n).str();
    const size_t text_from = std::min<size_t>(3, line.size());
    // The prefix bytes are set aside and put back, so text_from still marks where the text begins.
    if (markup) line = line.substr(0, text_from) + Hithtml_Absolutize_Links(std::string_view(line).substr(text_from), qualified);
    std::string text;
    int depth = 0;
    std::string open_link;  // the "<a ...>" tag the text is inside, if any
    for (size_t i = text_from; i < line.size(); ++i) {
      const auto c = static_cast<uint8_t>(line[i]);
      // Plain text is escaped here and never reaches the tag tracking, so for it depth stays 0 and
      // open_link empty. Control bytes go on to the hit handling below.
      if (!markup && c >= 32) {
        Append_Escaped(text, static_cast<char>(c));
        continue;
      }
      if (c == '<') {
        ++depth;
        const std::string rest = Upper(std::string_view(line).substr(i, 3));
        if (rest == "<A " || rest == "<A>") open_link = line.substr(i, line.find('>', i) - i + 1);
        else if (Upper(std::string_view(line).substr(i, 4)) == "</A>") open_link.clear();
      } else if (c == '>') {
        // A stray ">" must not take the depth below 0, or the next "<" would bring it only to 0
        // and a hit inside that tag would be marked.
        depth = std::max(0, depth - 1);
      }
      if (c == kLineHitStart) {
        // Inside a tag, as in an attribute's value, inserted markup would break the tag, so the
        // hit is left unmarked.
        if (depth > 0) continue;
        ++h;
        // HTML links do not nest. The document's own link is closed before the navigation link and
        // opened again behind the anchor, so the hit's text still leads where it did.
        if (!open_link.empty()) text += "</a>";
        text += h == 1 ? picture("NOMORE.GIF", "Original File", reachable ? own : std::string())
                       : "<a href=\"#hit" + std::to_string(h - 1) + "\">" + picture("PREVHIT.GIF", "Previous Hit", {}) + "</a>";
        text += "<a name=\"hit" + std::to_string(h) + "\"></a>" + open_link + "<b style=\"background-color:#ffff66\">";
        in_hit = true;
      } else if (c == kLineHitEnd || c == 3 || c == 4 || c == 5) {
        // An end byte with no open hit writes nothing, or a stray "</b>" and link would appear.
        if (!in_hit) continue;
        in_hit = false;
        text += "</b>";
        if (!open_link.empty()) text += "</a>";
        text += h >= total ? picture("NOMORE.GIF", "Original File", reachable ? own : std::string())
                           : "<a href=\"#hit" + std::to_string(h + 1) + "\">" + picture("NEXTHIT.GIF", "Next Hit", {}) + "</a>";
      } else if (c == 0 || c == 1 || c == kLineNewParagraph) {
        continue;
      } else {
        text += static_cast<char>(c);
      }
    }
    out += text + "\r\n";
  }
  if (!Write_File(page, out)) return {};
  return page;
}

}  // namespace kelm
