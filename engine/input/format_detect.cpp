/*
 * Works out a format code from a document's first block. Fmt_Detect opens the path through the
 * reader, copies the block out and hands it to Classify with the extension; Fmt_Detect_Block goes
 * there directly with a block in memory. Classify runs signature and extension tests in which a
 * later match replaces an earlier one, passes compound files to Fmt_Classify_Ole_Storage, and
 * turns to the byte counts of Statistics only when nothing matched. The instance's table of
 * enabled formats steers this: a matched code that is off comes out as 1, while 0 means that no
 * test decided or the file did not open.
 */
#include "engine/input/format_detect.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/code_pages/charset.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/core/instance_state.h"
#include "engine/core/code_pages/language.h"
#include "engine/core/files/path_forms.h"
#include "engine/input/byte_source.h"
#include "engine/input/doc_paths.h"
#include "engine/input/reader_registry.h"
#include "engine/input/doc_slots.h"
#include "platform/fs/file.h"
#include "engine/input/input_settings.h"
#include "engine/input/reader_state.h"

namespace kelm {

namespace {

// Indexed by format code. A fresh instance has all codes on until Fmt_Build_Enabled_Table or
// Fmt_Enable_All fills the table.
struct EnabledTable {
  bool on[kFormatCodes];
  EnabledTable() {
    for (bool& b : on) b = true;
  }
};
EnabledTable& Enabled() { return State<EnabledTable>(); }

// In_List compares exactly, so entries must be upper case and, to match an extension taken from a
// path, at most three letters long.
constexpr std::string_view kSpreadsheetExtensions[] = {"WKS", "XLS", "XLW", "WK1", "WK2", "WK3",
                                                       "WK4", "WKQ", "WQ1", "WQ2", "WQ3", "PLN"};
constexpr std::string_view kSourceExtensions[] = {"C", "PAS", "BAS", "BC", "PRG", "BAT", "ASM", "CPP"};
// WordPerfect 4.2: for first bytes 0xC0..0xCF, where the closing byte repeats it.
constexpr uint8_t kWp42CodeLength[16] = {5, 3, 2, 4, 4, 5, 3, 5, 7, 41, 2, 5, 3, 2, 3, 2};

// The block under test and its extension.
struct Probe {
  const uint8_t* b;
  int n;
  std::string ext;
  // An offset outside the block reads as 0. A test for a non-zero value therefore fails on a short
  // block, but a test for zero holds there.
  uint8_t at(int i) const { return i >= 0 && i < n ? b[i] : 0; }
  // Low byte first: a block starting 1A 53 gives 0x531A.
  uint16_t word(int i) const { return static_cast<uint16_t>(at(i) | (at(i + 1) << 8)); }
  bool starts(std::string_view s) const {
    if (static_cast<int>(s.size()) > n) return false;
    return std::memcmp(b, s.data(), s.size()) == 0;
  }
  bool bytes_at(int off, std::initializer_list<uint8_t> v) const {
    int i = off;
    for (uint8_t x : v)
      if (i >= n || b[i++] != x) return false;
    return true;
  }
};

bool In_List(const std::string& ext, const std::string_view* list, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (ext == list[i]) return true;
  return false;
}

// Changes only the letters a to z, whatever the locale; bytes from 128 up stay as they are.
std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return u;
}

// A given extension wins over the path's. From a path only three characters after the last dot are
// kept, so "page.html" gives "HTM" without the alias that a given "HTML" needs. The dot is looked
// for after the last slash, so one in a directory name does not count.
std::string Extension_Of(const ShortString& path, const ShortString& given) {
  std::string e;
  if (!given.empty()) {
    e = Upper(given.view().substr(0, 20));
    if (e == "HTML") e = "HTM";
    return e;
  }
  std::string_view p = path.view();
  const size_t slash = p.find_last_of("\\/");
  const std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return Upper(name.substr(dot + 1, 3));
}

// The block begins with "{\rtf" (any case) after blanks and control bytes.
bool Begins_As_Rtf(const Probe& p) {
  int i = 0;
  while (i < p.n && p.b[i] <= 32) ++i;
  return Upper(std::string_view(reinterpret_cast<const char*>(p.b + i), std::min(p.n - i, 5))) == "{\\RTF";
}

bool Contains(const Probe& p, std::string_view pattern) {
  if (pattern.empty()) return true;
  size_t matched = 0;
  // Counts matched bytes in a single pass. The byte that breaks a partial match may itself begin
  // the next one: in "<<HTML" the second "<" sets the count back to 1 and "<HTML" is still found.
  for (int i = 0; i < p.n && matched < pattern.size(); ++i) {
    if (p.b[i] == static_cast<uint8_t>(pattern[matched])) {
      ++matched;
    } else if (matched > 0) {
      matched = p.b[i] == static_cast<uint8_t>(pattern[0]) ? 1 : 0;
    }
  }
  return matched == pattern.size();
}

int Classify(std::string_view block, const std::string& ext, const ShortString* path_in,
             const ShortString* file_name);

// An MPEG audio frame header of Layer III at the start: the 11-bit sync,
// a version that is not the reserved one (MPEG-1, 2 or 2.5), with or
// without CRC (FF FB, FF FA, FF F3, FF F2, FF E3, FF E2), a bit-rate index
// that is not "bad" and a sampling rate that is not reserved.
bool Mpeg_Audio_Frame(const Probe& p) {
  const uint8_t b1 = p.at(1), b2 = p.at(2);
  // Mask 0xE6 keeps the sync and layer bits and leaves out the version and CRC bits, so FB and F3
  // both reduce to E2. The version is then tested alone with 0x18.
  if (p.at(0) != 0xFF || (b1 & 0xE6) != 0xE2 || (b1 & 0x18) == 0x08) return false;
  return (b2 >> 4) != 0x0F && ((b2 >> 2) & 3) != 3;
}

// A block of text characters and line ends only, with at least one line
// end: text, however few blanks it has (a word longer than any limit).
bool Plain_Text_Lines(const Probe& p) {
  bool line_end = false;
  for (int i = 0; i < p.n; ++i) {
    // Tab, form feed and the bytes from 128 up pass as text; another control byte or 127 ends the
    // test at once.
    const uint8_t c = p.b[i];
    if (c == 10 || c == 13) line_end = true;
    else if ((c < 32 && c != 9 && c != 12) || c == 127) return false;
  }
  return line_end;
}

// Counts byte classes over the block, then tries the formats in a fixed order where the first fit
// returns. Classify calls it with at least 5 bytes, so the divisions by n are sound. A result of 0
// means no rule fitted.
int Statistics(const Probe& p, bool source_ext) {
  const int n = p.n;
  int A = 0, WS = 0, commas = 0, LF = 0, CR = 0, LT = 0, GT = 0, W = 0, H = 0, AE = 0, AF = 0, F = 0, L = 0,
      M = 0, C = 0;
  for (int i = 1; i <= n; ++i) {
    const uint8_t c = p.b[i - 1];
    if (c < 128) ++A;
    if (c == 9 || c == 10 || c == 13 || c == 32) ++WS;
    if (c == ',') ++commas;
    if (c == 10) ++LF;
    if (c == 13) ++CR;
    if (c == '<') ++LT;
    if (c == '>') ++GT;
    // A blank counts as a word end only after a byte that is not a blank or line end, so a run of
    // blanks counts once. H is the share of those words whose last byte is above 128.
    if (c == 32 && i > 1) {
      const uint8_t prev = p.b[i - 2];
      if (prev != 13 && prev != 10 && prev != 32) {
        ++W;
        if (prev > 128) ++H;
      }
    }
    if (c == 174) ++AE;
    if (c == 175) ++AF;
    if (c >= 241) ++F;
    // The margin of 42 keeps the look-ahead inside the block, since the longest step in the table
    // is 41. L counts possible codes and M those whose closing byte repeats the first; for 0xC0
    // that is the byte 5 further on.
    if (c >= 192 && c <= 207 && c != 196 && i < n - 42) {
      ++L;
      if (p.at(i - 1 + kWp42CodeLength[c - 192]) == c) ++M;
    }
    if (i <= 99 && (c <= 8 || (c >= 14 && c <= 31) || c >= 225)) ++C;
  }
  // L and W are divisors below.
  if (L == 0) L = 1;
  if (W == 0) W = 1;
  const double dn = n;
  const auto on = [](int f) { return Fmt_Enabled(f); };
  const uint8_t b0 = p.at(0);
  if (on(10) && b0 >= 192 && b0 <= 207 && p.at(1) != 196 && p.at(kWp42CodeLength[b0 - 192]) == b0) return 10;
  // Has to come before the ratio tests, which could otherwise turn such a text file down for
  // having few blanks.
  if (Lang_Is_Mbcs(Lang_Index_Language()) && p.ext == "TXT" && on(2)) return 2;
  const bool plain = Plain_Text_Lines(p);
  // In 1000 bytes, 60 white-space bytes and 10 commas give 0.07 and the block is refused, unless
  // it consists of plain text lines.
  if ((WS + commas) / dn < 0.08 && !plain) return 1;
  if (H / dn + A < 0.8) return 1;
  if (on(10) && static_cast<double>(M) / L > 0.45) return 10;
  // Words ending in a high byte excuse some of the odd bytes near the start: 20 of them with 10
  // such words leave 18 and give 1, with 25 such words 15, which passes.
  if (C - (H / 5) > 16) return 1;
  if (on(3) && W > 3 && static_cast<double>(H) / W > 0.4) return 3;
  if (on(11) && AE > 3 && std::abs(AE - AF) <= 2) return 11;
  // This allows a wider difference than the test for 49 below, so 49 is reached with a fitting
  // block only when 50 is off.
  if (on(50) && LT > 3 && std::abs(LT - GT) <= 2) return 50;
  if (on(49) && LT > 3 && std::abs(LT - GT) <= 1) return 49;
  // The sum equals n only if no byte lies between 128 and 240.
  if (on(31) && F > 5 && A + F == n) return 31;
  // The division is whole: 1000 bytes need more than 10 line-end bytes, and a CR LF pair counts as
  // two.
  if (on(2) && LF + CR > n / 100 && (WS / dn > 0.07 || plain)) return 2;
  // Can only succeed when 2 is off, because a block that passes here also meets the looser limits
  // above. Classify changes 2 to 8 for source extensions.
  if (on(8) && LF + CR > n / 100 && source_ext && WS / dn > 0.11) return 8;
  return 0;
}

// The second argument must already be upper case.
bool Name_Is(const TStgElement& e, std::string_view upper_name) { return Upper(e.name.view()) == upper_name; }

}  // namespace

// The range is checked first, so an unknown code counts as off and never indexes the table.
bool Fmt_Enabled(int format) { return format >= 0 && format < kFormatCodes && Enabled().on[format]; }

void Fmt_Build_Enabled_Table() {
  EnabledTable& t = Enabled();
  for (int i = 0; i < kFormatCodes; ++i) t.on[i] = Input_Format_In_Set(i);
  // Annotation indexing turns 44 on even when the configured set leaves it out.
  if (Input_Annotation_Indexing()) t.on[44] = true;
}

void Fmt_Enable_All() {
  EnabledTable& t = Enabled();
  for (int i = 0; i < kFormatCodes; ++i) t.on[i] = i >= 2;
}

TDocumentFormat Fmt_Detect_All_Enabled(const ShortString& path) {
  const EnabledTable saved_table = Enabled();
  const TDocumentFormat saved_format = Rdr().Format;
  Fmt_Enable_All();
  // Fmt_Detect puts back the reader state it finds, which has this 0 in it, so the caller's format
  // has to be restored here as well.
  Rdr().Format = 0;
  const TDocumentFormat f = Fmt_Detect(path);
  Enabled() = saved_table;
  Rdr().Format = saved_format;
  return f;
}

bool Fmt_Is_Source_Extension(std::string_view extension) {
  return In_List(Upper(extension), kSourceExtensions, std::size(kSourceExtensions));
}

bool Fmt_Block_Contains(std::string_view pattern) {
  const ReaderState& r = Rdr();
  Probe p{r.block, std::min<int>(r.block_count, kBlockBytes), {}};
  return Contains(p, pattern);
}

TDocumentFormat Fmt_Classify_Ole_Storage(TStgStorage storage) {
  if (!storage) return 1;
  std::vector<TStgElement> elements;
  if (!Stg_Enum_Elements(storage, elements, 1000)) return 1;
  // The first element in enumeration order with a known name decides. A message-class stream that
  // does not match lets the search go on.
  for (const TStgElement& e : elements) {
    if (Name_Is(e, "TEXT_CONTENT") || Name_Is(e, "POWERPOINT DOCUMENT")) return 47;
    if (Name_Is(e, "WORDDOCUMENT")) return 25;
    if (Name_Is(e, "PERFECTOFFICE_MAIN")) return 6;
    if (Name_Is(e, "MN0")) return 34;
    if (Name_Is(e, "BOOK") || Name_Is(e, "WORKBOOK")) return Fmt_Enabled(52) ? 52 : 32;
    const std::string up = Upper(e.name.view());
    // The message class, as 8-bit text (001E) or as UTF-16LE (001F, what
    // Outlook writes): an upper-cased head decides.
    const bool unicode_class = up.size() >= 20 && up.substr(12, 8) == "001A001F";
    // The property tag starts at offset 12, as in "__substg1.0_001A001F", hence the minimum of 20
    // characters.
    if (up.starts_with("__SUBSTG") && up.size() >= 20 && (up.substr(12, 8) == "001A001E" || unicode_class)) {
      TStgStream s = nullptr;
      Stg_Open_Stream(storage, s, e.name);
      char buf[2 * 255];
      uint32_t got = 0;
      // Up to 255 characters either way, which takes twice the bytes in UTF-16.
      if (s) Stg_Stream_Read(s, buf, unicode_class ? sizeof buf : 255, got);
      Stg_Release(s);
      std::string head(buf, got);
      if (unicode_class) {
        head.clear();
        // An odd last byte is half a character and is dropped.
        Charset_Convert("UTF-16LE", std::string_view(buf, got & ~1u), &head);
      }
      // Only the beginning is compared, so longer classes such as "IPM.Note.SMIME" count too.
      if (Upper(head).starts_with("IPM.NOTE")) return 54;
    }
  }
  // The list was cut at its limit, so the stream may exist without having been listed; it is asked
  // for by name instead.
  if (elements.size() >= 1000) {
    TStgStream s = nullptr;
    Stg_Open_Stream(storage, s, ShortString("WordDocument"));
    const bool has = s != nullptr;
    Stg_Release(s);
    if (has) return 25;
  }
  return 1;
}

TDocumentFormat Fmt_Detect(const ShortString& path, const ShortString& extension) {
  // Detection reads with a reader state of its own, leaving the open document alone.
  const ReaderState saved = Rdr();
  ReaderState& r = Rdr();
  // The open document's handles stay in the saved copy. Clearing them here keeps the open and
  // close below from touching them.
  r.file = nullptr;
  r.converted = nullptr;
  r.ole_stream = nullptr;
  r.ole_storage = nullptr;
  r.ole_sub_storage = nullptr;
  r.temporary_copy = false;
  std::string block_copy;
  std::string ext = Extension_Of(path, extension);
  ShortString file_name = path;
  if (Doc_Open_File(path) == 0) {
    Rdr_Fill_Buffer();
    block_copy.assign(reinterpret_cast<const char*>(r.block), r.block_count);
    // For an archive member the reader opened a temporary copy, and that is the file Classify must
    // look into. The extension still comes from the path asked for.
    if (r.temporary_copy) file_name = r.DocumentPath;
    if (r.file) {
      r.file->Close();
      delete r.file;
      r.file = nullptr;
    }
  } else {
    Rdr() = saved;
    return 0;
  }
  // Both values are taken before the saved state comes back and overwrites them.
  const bool temp = r.temporary_copy;
  const ShortString temp_path = r.DocumentPath;
  const int result = Classify(block_copy, ext, &path, &file_name);
  Rdr() = saved;
  if (temp) {
    // The member copy made for the test goes again.
    ReaderState& cur = Rdr();
    const ShortString keep = cur.DocumentPath;
    // Doc_Member_Erase takes no argument and goes by DocumentPath, so the copy's path is put there
    // for the call and the open document's path is set back afterwards.
    cur.DocumentPath = temp_path;
    Doc_Member_Erase();
    cur.DocumentPath = keep;
  }
  return static_cast<TDocumentFormat>(result);
}

TDocumentFormat Fmt_Detect_Block(std::string_view block, const ShortString& extension) {
  return static_cast<TDocumentFormat>(Classify(block, Extension_Of(ShortString(), extension), nullptr, nullptr));
}

namespace {

// The tests of the first block; `path` and `file_name` (null for a block
// alone) name the document and the file that holds it, for compound files.
int Classify(std::string_view block, const std::string& ext, const ShortString* path_in,
             const ShortString* file_name) {
  // The order of the tests is their precedence, so moving one changes results: an XML file
  // containing "<html" first gets 62 and then 49 when both are on. A block under 5 bytes skips all
  // tests and gives 0.
  int result = 0;
  const Probe p{reinterpret_cast<const uint8_t*>(block.data()), static_cast<int>(block.size()), ext};
  const auto on = [](int f) { return Fmt_Enabled(f); };
  if (p.n >= 5) {
    if (p.bytes_at(0, {0xD0, 0xCF, 0x11, 0xE0}) && !path_in) result = 1;
    if (p.bytes_at(0, {0xD0, 0xCF, 0x11, 0xE0}) && path_in) {
      const ShortString& path = *path_in;
      // Stays 1 when the signature is present but the storage cannot be opened.
      result = 1;
      const std::string f = file_name->str();
      if (Path_Is_Obd_Member(path.view())) {
        // A binder section is the member's sub-storage of the container.
        TStgStorage st = nullptr, section = nullptr;
        Stg_Open_Storage(Doc_Container_File(path).str().c_str(), kStgmRead | kStgmShareDenyWrite, st);
        if (st) Stg_Open_Sub_Storage(st, Doc_Member_Name(path), section);
        result = Fmt_Classify_Ole_Storage(section);
        Stg_Release(section);
        Stg_Release(st);
      } else if (Stg_Is_Storage_File(f.c_str()) == plat::kS_OK) {
        TStgStorage st = nullptr;
        Stg_Open_Storage(f.c_str(), kStgmRead | kStgmShareDenyWrite, st);
        if (st) result = Fmt_Classify_Ole_Storage(st);
        Stg_Release(st);
      }
    }
    if (p.bytes_at(0, {0x00, 0x05, 0xE1, 0x03})) result = 7;
    if (p.starts("*R2\r")) result = 14;
    if (Mpeg_Audio_Frame(p)) result = 60;
    if (p.starts("ID3")) result = 60;
    if (p.word(0) == 0x531A) result = 17;
    if (p.starts("%PDF")) result = 51;
    if (p.word(6) == 0xFBED && p.word(8) == 0 && (ext == "FW3" || ext == "FW4")) result = 18;
    if (Contains(p, "{\\RTF") || Contains(p, "{\\rtf")) result = 20;
    if (p.bytes_at(0, {0x03, 0x4C, 0x54, 0x32})) result = 22;
    if (p.bytes_at(0, {0x01, 0xFE})) result = 34;
    if (p.starts("TBWP")) result = 24;
    if (p.starts("FFFFIIII") && ext == "QW") result = 24;
    if (p.word(0) == 90) result = 29;
    if (p.starts("HWP Documen")) result = 56;
    if ((p.starts("FWS") || p.starts("CWS")) && p.at(3) < 16) result = 66;
    if (p.bytes_at(0, {0x80, 0x00, 0x00, 0x09, 0x20, 0x00, 0x4F, 0x7B, 0x4A, 0x5D, 0x18})) result = on(26) ? 26 : 15;
    if (ext == "V4N" && p.at(0) == 255) result = 27;
    if (p.bytes_at(0, {0x7F, 0x20}) && p.n >= 8 && std::memcmp(p.b + 2, "WS2000", 6) == 0) result = 13;
    if (p.starts(std::string_view("VIS000\x1A", 7))) result = 43;
    if ((ext == "DOC" || ext == "DOX") &&
        ((p.at(414) == '/' && p.at(417) == '/') || (p.at(406) == '/' && p.at(409) == '/')))
      result = 4;
    if (Contains(p, "KELM Document Annotation File\r\n") && ext == "ANN") result = 44;
    if (Contains(p, "KELM RETRIEVE LIST\r\n") && ext == "ANS") result = 1;
    // Three low bytes each followed by a zero, as in 16-bit text: "Hi!" is 48 00 69 00 21 00. Six
    // zero bytes fit as well, which is why some extensions are taken out again further down.
    if (p.at(1) == 0 && p.at(3) == 0 && p.at(5) == 0 && p.at(0) <= 127 && p.at(2) <= 127 && p.at(4) <= 127)
      result = 9;
    if (p.word(0) == 0x7D1D) result = 12;
    if (p.starts("[ver]\r\n\t4\r\n")) result = 30;
    // A test that asks for its format here leaves the earlier result standing when the format is
    // off. Tests that do not ask end as 1 in that case, through the last check.
    if (p.starts("WordPro") && on(57)) result = 57;
    if (p.n >= 6) {
      const std::string v(reinterpret_cast<const char*>(p.b), 6);
      // Both sides have six characters, so the string order follows the digits: "AC1014" lies
      // inside the range, "AC1018" outside.
      if (v >= "AC1012" && v <= "AC1015" && on(55)) result = 55;
    }
    if (p.word(0) == 0xA59B || p.word(0) == 0xA5DB || p.word(0) == 0xA5DC) result = 25;
    if (ext == "XML" && on(62)) result = 62;
    if (p.bytes_at(0, {0x31, 0xBE, 0x00, 0x00, 0x00, 0xAB, 0x00, 0x00}))
      result = (ext == "WRI" && on(46)) ? 46 : 5;
    if (p.bytes_at(0, {0xFF, 'W', 'P', 'C'}) && p.at(8) == 1 && p.at(9) == 10) result = 6;
    if (p.bytes_at(0, {0xED, 0xDE, 0xAD, 0x0B})) result = 47;
    if (p.bytes_at(0, {0x1A, 0x00, 0x00, 0x00}) && ext == "NSF") result = 1;
    // A rich-text file that carries HTML (\fromhtml) holds its tags too: a
    // file that begins as rich text stays rich text.
    if ((on(49) || on(50)) && !Begins_As_Rtf(p) &&
        (Contains(p, "<HTML") || Contains(p, "<html") || Contains(p, "<HEAD>") || Contains(p, "<head>")))
      result = on(49) ? 49 : 50;
    if (ext == "EML" && on(64)) result = 64;
    if (ext == "MHT" && on(65)) result = 65;
    if (p.bytes_at(0, {0x3F, 0x5F, 0x03, 0x00})) result = 1;
    if (p.starts("JFIF")) result = 1;
    // JPEG files carry "JFIF" after their first marker; an image is never text.
    if (p.bytes_at(0, {0xFF, 0xD8, 0xFF})) result = 1;
    if (p.bytes_at(0, {0x89, 'P', 'N', 'G'})) result = 1;
    if (p.starts("GIF89a") || p.starts("GIF87a")) result = 1;
    if (ext == "PCX") result = 1;
    if (ext == "DSF" && p.starts("KELMSTOR")) result = 1;
    // The letters "BM" and "MZ", read low byte first.
    if (p.word(0) == 0x4D42 || p.word(0) == 0x5A4D) result = 1;
    if (Contains(p, "!PS-Adobe-")) result = 1;
    if (result == 9 && (ext == "ICO" || ext == "IXA" || ext == "MDB" || ext == "NET" || ext == "DAT")) result = 1;
    // Must follow the test for 9, which a block of zeros also meets.
    if (on(16) && ext == "DOC") {
      bool zeros = true;
      for (int i = 0; i <= 10; ++i) zeros = zeros && p.at(i) == 0;
      if (zeros) result = 16;
    }
    // This test and the next search the whole block and come after those that give 1, so they
    // replace even that result.
    if (on(19) && Contains(p, std::string_view("\x2B\xD2\x04\x85\x00", 5))) result = 19;
    if (on(37) && Contains(p, "@@\r\n")) result = 37;

    const bool source_ext = Fmt_Is_Source_Extension(ext);
    // A result of 1 counts as decided, so the statistics never see a file already refused.
    if (result == 0) {
      result = Statistics(p, source_ext);
      if (result == 2 && on(8) && source_ext) result = 8;
    }
    // These two extension rules override nearly all that came before, including 1; a workbook
    // already found as 52 keeps its code.
    if (on(47) && ext == "PPT") result = 47;
    if (result != 52 && In_List(ext, kSpreadsheetExtensions, std::size(kSpreadsheetExtensions))) result = 32;
    // 0 passes through unchanged, so callers can tell an undecided file from one refused.
    if (result != 0 && !on(result)) result = 1;
  }
  return result;
}

}  // namespace

}  // namespace kelm
