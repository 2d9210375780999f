#include "engine/input/readers/text/rtf_reader.h"

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/code_pages/charset.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/input/byte_source.h"
#include "engine/input/memory_image.h"
#include "engine/input/reader_state.h"

namespace kelm {

namespace {

constexpr int kEnd = -1;
constexpr int kWordKept = 80;
// Groups nest no deeper than this; deeper ones are read as their parent.
constexpr size_t kMaxDepth = 1000;
// A fallback of more characters than this after a Unicode character is no
// fallback a writer makes.
constexpr int kMaxFallback = 16;

// What a control word does.
enum class Act {
  kNone,
  kCode,         // yields `code`
  kUnicode,      // yields the character `code` (through the code page)
  kSkipGroup,    // the rest of the group holds no text
  kFontTable,    // the group lists the fonts
  kAnsi,         // the text is ANSI (code page 1252 unless one is named)
  kAnsiCodePage, // the document's code page
  kMac,          // the text is Mac Roman
  kOem,          // the text is OEM (the OEM table)
  kOem850,       // the text is code page 850
  kFont,         // the font of the text
  kDefaultFont,  // the font of text that names none
  kFontCharset,  // a font's character set (in the font table)
  kFontCodePage, // a font's code page (in the font table)
  kFallbackLength,  // \ucN: characters that follow a \uN as its fallback
  kHtmlRtf,      // \htmlrtf: the RTF-only rendition of an HTML document
  kBinary,       // \binN: N bytes of binary data
};

struct ControlWord {
  std::string_view word;
  Act act;
  int code = 0;
};

// Words compared whole and upper-cased, parameter included ("B0" is not "B").
constexpr ControlWord kWords[] = {
    {"PAR", Act::kCode, 14},          {"SECT", Act::kCode, 14},        {"ASCII10", Act::kCode, 14},
    {"ASCII13", Act::kCode, 14},      {"ROW", Act::kCode, 14},         {"NESTROW", Act::kCode, 14},
    {"LINE", Act::kCode, 13},         {"TAB", Act::kCode, 9},          {"CELL", Act::kCode, 9},
    {"NESTCELL", Act::kCode, 9},      {"PAGE", Act::kCode, 12},        {"LQUOTE", Act::kCode, '\''},
    {"RQUOTE", Act::kCode, '\''},     {"LDBLQUOTE", Act::kCode, '"'},  {"RDBLQUOTE", Act::kCode, '"'},
    {"PLAIN", Act::kCode, 2},         {"B0", Act::kCode, 2},           {"I0", Act::kCode, 2},
    {"U0", Act::kCode, 2},            {"B", Act::kCode, 3},            {"I", Act::kCode, 4},
    {"U", Act::kCode, 5},             {"UL", Act::kCode, 5},
    // Punctuation and spaces by name, through the engine's code page.
    {"BULLET", Act::kUnicode, 0x2022}, {"EMDASH", Act::kUnicode, 0x2014}, {"ENDASH", Act::kUnicode, 0x2013},
    {"EMSPACE", Act::kCode, ' '},     {"ENSPACE", Act::kCode, ' '},    {"QMSPACE", Act::kCode, ' '},
    // Character sets of the document and of its fonts.
    {"ANSI", Act::kAnsi},             {"ANSICPG", Act::kAnsiCodePage}, {"MAC", Act::kMac},
    {"PC", Act::kOem},                {"PCA", Act::kOem850},           {"F", Act::kFont},
    {"DEFF", Act::kDefaultFont},      {"FCHARSET", Act::kFontCharset}, {"CPG", Act::kFontCodePage},
    {"UC", Act::kFallbackLength},     {"HTMLRTF", Act::kHtmlRtf},      {"BIN", Act::kBinary},
    {"FONTTBL", Act::kFontTable},
    // Groups that hold no document text.
    {"STYLESHEET", Act::kSkipGroup},  {"PICT", Act::kSkipGroup},       {"INFO", Act::kSkipGroup},
    {"COLORTBL", Act::kSkipGroup},    {"XE", Act::kSkipGroup},         {"TC", Act::kSkipGroup},
    {"OBJECT", Act::kSkipGroup},      {"BKMKSTART", Act::kSkipGroup},  {"BKMKEND", Act::kSkipGroup},
    {"FLDINST", Act::kSkipGroup},     {"LISTTABLE", Act::kSkipGroup},  {"LISTOVERRIDETABLE", Act::kSkipGroup},
    {"REVTBL", Act::kSkipGroup},      {"RSIDTBL", Act::kSkipGroup},    {"FILETBL", Act::kSkipGroup},
    {"OBJDATA", Act::kSkipGroup},     {"DATAFIELD", Act::kSkipGroup},  {"THEMEDATA", Act::kSkipGroup},
    {"COLORSCHEMEMAPPING", Act::kSkipGroup}, {"LATENTSTYLES", Act::kSkipGroup},
    {"DATASTORE", Act::kSkipGroup},   {"NONSHPPICT", Act::kSkipGroup}, {"SP", Act::kSkipGroup},
    {"HTMLTAG", Act::kSkipGroup},     {"MHTMLTAG", Act::kSkipGroup},
};

const ControlWord* Find_Word(std::string_view w) {
  for (const ControlWord& cw : kWords)
    if (cw.word == w) return &cw;
  return nullptr;
}

// The code page of a font's character set (\fcharsetN); 0 for the
// document's own.
int Charset_Code_Page(int charset) {
  switch (charset) {
    case 0: return 1252;
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;  // 1 (default), 2 (symbol) and the unknown ones
  }
}

bool Is_Letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool Is_Digit(int c) { return c >= '0' && c <= '9'; }

int Hex_Digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The state a group opens with a copy of its parent's and a group end restores.
struct Group {
  bool skip = false;       // the rest of the group holds no text
  bool font_table = false;  // the group lists fonts
  bool html_rtf = false;    // inside \htmlrtf ... \htmlrtf0
  bool html_tag = false;    // an HTML tag or entity of a converted HTML document
  int font = -1;            // the font of the text (-1: the default font)
  int fallback = 1;         // \ucN
};

// The whole document converted at open: text in the engine's code page, the
// control words as reader codes.
class Converter {
 public:
  std::string Run();

 private:
  int Get();
  // Up to two characters are read again (a minus that began no parameter and
  // the character after it).
  void Unget(int c) {
    if (pushed_count_ < 2) pushed_[pushed_count_++] = c;
  }
  void Control(bool group_start);
  void Control_Word(int first);
  void Text_Byte(int c, bool escaped);
  void Unicode_Char(uint32_t u);
  void Code(uint8_t code);
  void Flush();
  int Text_Code_Page();
  // Whether text is left out here: a skipped group, the font table, an RTF-only
  // part of a converted HTML document, or a Unicode character's fallback.
  bool Quiet();
  void Html_Tag(const std::string& tag);

  Group& top() { return groups_.back(); }

  std::vector<Group> groups_;
  size_t deeper_ = 0;  // group opens beyond kMaxDepth, not pushed
  bool group_start_ = false;
  int pushed_[2] = {};
  int pushed_count_ = 0;
  bool ansi_ = false;
  int document_cp_ = 1252;
  int default_font_ = 0;
  int table_font_ = -1;  // the font being listed in the font table
  std::map<int, int> font_cp_;
  int fallback_left_ = 0;
  // Text waiting for conversion: bytes of one code page, or UTF-16LE.
  std::string pending_;
  std::string pending_charset_;
  std::map<std::string, std::unique_ptr<CharsetConverter>> converters_;
  std::string out_;
  std::string tag_;  // the text of the HTML tag group being read
};

// Block tags of HTML and the code each gives; other tags give nothing.
struct HtmlBreak {
  std::string_view tag;
  uint8_t code;
};
constexpr HtmlBreak kHtmlBreaks[] = {
    {"P", 14},  {"DIV", 14}, {"TR", 14}, {"LI", 14}, {"H1", 14},    {"H2", 14},  {"H3", 14},
    {"H4", 14}, {"H5", 14},  {"H6", 14}, {"TABLE", 14}, {"UL", 14}, {"OL", 14},  {"BLOCKQUOTE", 14},
    {"PRE", 14}, {"HR", 14}, {"TITLE", 14}, {"BR", 13},   {"TD", 9},    {"TH", 9},
};
constexpr std::pair<std::string_view, uint32_t> kHtmlEntities[] = {
    {"nbsp", ' '}, {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
};

int Converter::Get() {
  if (pushed_count_ > 0) return pushed_[--pushed_count_];
  Rdr_Next_Byte();
  return Rdr().end_flag ? kEnd : Rdr().CurrentChar;
}

bool Converter::Quiet() {
  if (top().skip || top().font_table) return true;
  if (fallback_left_ > 0) {
    --fallback_left_;
    return true;
  }
  return top().html_rtf;
}

int Converter::Text_Code_Page() {
  const int font = top().font >= 0 ? top().font : default_font_;
  const auto it = font_cp_.find(font);
  return it != font_cp_.end() && it->second != 0 ? it->second : document_cp_;
}

void Converter::Flush() {
  if (pending_.empty()) return;
  std::string text;
  const std::string engine = Charset_Code_Page_Name(Engine_Code_Page());
  if (pending_charset_ == engine) {
    text = pending_;
  } else {
    auto& conv = converters_[pending_charset_];
    if (!conv) conv = std::make_unique<CharsetConverter>(pending_charset_);
    conv->Convert(pending_, &text, true);
  }
  pending_.clear();
  // Control characters carry no text here (a 26 would end the document).
  for (char c : text)
    if (static_cast<uint8_t>(c) >= 32) out_ += c;
}

void Converter::Code(uint8_t code) {
  Flush();
  out_ += static_cast<char>(code);
}

void Converter::Unicode_Char(uint32_t u) {
  if (pending_charset_ != "UTF-16LE") Flush();
  pending_charset_ = "UTF-16LE";
  pending_ += static_cast<char>(u & 0xFF);
  pending_ += static_cast<char>((u >> 8) & 0xFF);
}

// A byte of the text, as written (`escaped`: as \'hh). Bytes of a declared
// code page wait for conversion; without a declaration bytes above 127 are
// OEM, as the format's first writers made them.
void Converter::Text_Byte(int c, bool escaped) {
  if (top().html_tag) {
    if (tag_.size() < 4096) tag_ += static_cast<char>(c);
    return;
  }
  if (Quiet()) return;
  if (c < 32) {
    if (c == 9) Code(9);
    return;
  }
  if (!escaped && c < 0x80 && pending_.empty()) {
    out_ += static_cast<char>(c);
    return;
  }
  if (!ansi_) {
    Flush();
    out_ += static_cast<char>(c >= 0x80 ? Chr_Oem_To_Ansi_Table()[c - 0x80] : c);
    return;
  }
  const std::string charset = Charset_Code_Page_Name(Text_Code_Page());
  if (pending_charset_ != charset) Flush();
  pending_charset_ = charset;
  pending_ += static_cast<char>(c);
}

// An HTML tag or entity that a converted HTML document keeps in a group of
// its own: an entity is its character, a block tag a break.
void Converter::Html_Tag(const std::string& tag) {
  size_t i = 0;
  while (i < tag.size() && static_cast<uint8_t>(tag[i]) <= ' ') ++i;
  if (i >= tag.size()) return;
  if (tag[i] == '&') {
    const size_t end = tag.find(';', i);
    if (end == std::string::npos) return;
    const std::string name = tag.substr(i + 1, end - i - 1);
    uint32_t u = 0;
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      u = static_cast<uint32_t>(std::strtoul(name.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10));
    } else {
      for (const auto& [entity, value] : kHtmlEntities)
        if (name == entity) u = value;
    }
    if (u == ' ') Code(' ');
    else if (u > ' ' && u < 0x10000) Unicode_Char(u);
    return;
  }
  if (tag[i] != '<') return;
  ++i;
  if (i < tag.size() && tag[i] == '/') ++i;
  std::string name;
  while (i < tag.size() && (Is_Letter(tag[i]) || Is_Digit(tag[i])) && name.size() < 12) name += static_cast<char>(tag[i++] & ~0x20);
  for (const HtmlBreak& b : kHtmlBreaks)
    if (name == b.tag) Code(b.code);
}

void Converter::Control(bool group_start) {
  const int d = Get();
  switch (d) {
    case kEnd:
      return;
    case '\'': {
      const int a = Get();
      if (Hex_Digit(a) < 0) {
        Unget(a);
        return;
      }
      const int b = Get();
      if (Hex_Digit(b) < 0) {
        Unget(b);
        Text_Byte(Hex_Digit(a), true);
        return;
      }
      Text_Byte(Hex_Digit(a) * 16 + Hex_Digit(b), true);
      return;
    }
    case '*':
      // Marks an ignorable destination when it opens its group; elsewhere
      // it means nothing.
      if (group_start) top().skip = true;
      return;
    case '~':
      if (!Quiet()) Code(' ');
      return;
    case '_':
      if (!Quiet()) Code('-');
      return;
    case '-':  // an optional hyphen: the word goes on
      return;
    case '\\': case '{': case '}': case ':':
      Text_Byte(d, false);
      return;
    case 9:
      if (!Quiet()) Code(9);
      return;
    case 10: case 13:  // a backslash before a line end is a paragraph
      if (!Quiet()) Code(14);
      return;
    default:
      if (Is_Letter(d)) Control_Word(d);
      else Quiet();  // another control symbol: one character of a fallback
      return;
  }
}

void Converter::Control_Word(int first) {
  char word[kWordKept];
  int kept = 0;
  int c = first;
  while (Is_Letter(c)) {
    if (kept < kWordKept) word[kept++] = static_cast<char>(c & ~0x20);
    c = Get();
  }
  const std::string_view name(word, kept);
  // The parameter: an optional minus and digits, part of the word as compared.
  bool has_param = false, negative = false;
  int64_t param = 0;
  if (c == '-') {
    const int n = Get();
    if (Is_Digit(n)) {
      negative = true;
      if (kept < kWordKept) word[kept++] = '-';
      c = n;
    } else if (n != kEnd) {
      Unget(n);  // read after the minus, which is the delimiter
    }
  }
  while (Is_Digit(c)) {
    has_param = true;
    if (param < 1000000000) param = param * 10 + (c - '0');
    if (kept < kWordKept) word[kept++] = static_cast<char>(c);
    c = Get();
  }
  if (negative) param = -param;
  // A blank delimiter belongs to the word; another one is read again.
  if (c != ' ' && c != kEnd) Unget(c);
  const std::string_view whole(word, kept);

  // The tags of a converted HTML document: each gives what it means here.
  if ((name == "HTMLTAG" || name == "MHTMLTAG") && !top().html_tag) {
    top().skip = true;
    top().html_tag = true;
    tag_.clear();
    return;
  }
  // Binary data is skipped whatever the group.
  if (name == "BIN") {
    for (int64_t i = 0; i < param && Get() != kEnd; ++i) {
    }
    return;
  }
  if (top().skip) return;
  // \u with a parameter is a character (negative values count from 65536),
  // followed by its fallback for older readers; U alone and U0 underline.
  if (name == "U" && has_param && param != 0) {
    fallback_left_ = 0;
    if (!top().font_table && !top().html_rtf) Unicode_Char(static_cast<uint32_t>(param < 0 ? param + 65536 : param) & 0xFFFF);
    fallback_left_ = top().fallback;
    return;
  }
  // Words that yield a code are compared with their parameter ("B1" is not
  // "B"); the others take it as their value.
  const ControlWord* cw = Find_Word(whole);
  if (!cw && has_param) {
    cw = Find_Word(name);
    if (cw && (cw->act == Act::kCode || cw->act == Act::kUnicode)) cw = nullptr;
  }
  if (!cw) {
    if (!top().font_table && fallback_left_ > 0) --fallback_left_;
    return;
  }
  const int value = static_cast<int>(param);
  switch (cw->act) {
    case Act::kNone:
      return;
    case Act::kCode:
      if (!Quiet()) Code(static_cast<uint8_t>(cw->code));
      return;
    case Act::kUnicode:
      if (!Quiet()) Unicode_Char(static_cast<uint32_t>(cw->code));
      return;
    case Act::kSkipGroup:
      top().skip = true;
      return;
    case Act::kFontTable:
      top().font_table = true;
      return;
    case Act::kAnsi:
      ansi_ = true;
      return;
    case Act::kAnsiCodePage:
      if (has_param && value > 0) document_cp_ = value;
      ansi_ = true;
      return;
    case Act::kMac:
      ansi_ = true;
      document_cp_ = 10000;
      return;
    case Act::kOem:
      ansi_ = false;
      return;
    case Act::kOem850:
      ansi_ = true;
      document_cp_ = 850;
      return;
    case Act::kFont:
      if (!has_param) return;
      if (top().font_table) table_font_ = value;
      else top().font = value;
      return;
    case Act::kDefaultFont:
      if (has_param) default_font_ = value;
      return;
    case Act::kFontCharset:
      if (top().font_table && table_font_ >= 0 && font_cp_.count(table_font_) == 0)
        font_cp_[table_font_] = Charset_Code_Page(value);
      return;
    case Act::kFontCodePage:
      if (top().font_table && table_font_ >= 0 && value > 0) font_cp_[table_font_] = value;
      return;
    case Act::kFallbackLength:
      if (has_param) top().fallback = value < 0 ? 0 : value > kMaxFallback ? kMaxFallback : value;
      return;
    case Act::kHtmlRtf:
      top().html_rtf = !has_param || value != 0;
      return;
    case Act::kBinary:
      return;
  }
}

std::string Converter::Run() {
  groups_.assign(1, Group{});
  for (;;) {
    const int c = Get();
    if (c == kEnd) break;
    if (c == '{') {
      Flush();
      fallback_left_ = 0;
      if (groups_.size() < kMaxDepth) groups_.push_back(top());
      else ++deeper_;
      group_start_ = true;
      continue;
    }
    const bool group_start = group_start_;
    group_start_ = false;
    if (c == '}') {
      Flush();
      fallback_left_ = 0;
      if (deeper_ > 0) {
        --deeper_;
      } else if (groups_.size() > 1) {
        const bool tag = top().html_tag;
        groups_.pop_back();
        if (tag && !top().html_tag && !top().skip && !top().font_table) Html_Tag(tag_);
      }
      continue;
    }
    if (c == '\\') {
      Control(group_start);
      continue;
    }
    if (c == 0x0A || c == 0x0D) continue;
    Text_Byte(c, false);
  }
  Flush();
  return out_;
}

}  // namespace

void Rtf_Next_Char() { MemImage_Next_Char(); }

bool Rtf_Open_Step() {
  ReaderState& r = Rdr();
  Rdr_Position(0);
  char head[5];
  int n = 0;
  while (n < 5) {
    Rdr_Next_Byte();
    if (r.end_flag) break;
    const uint8_t c = r.CurrentChar;
    if (c > 32) head[n++] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  if (std::string_view(head, n) != "{\\RTF") return false;
  Rdr_Position(0);
  Converter converter;
  const std::string text = converter.Run();
  MemImage_Reset(r.image);
  MemImage_Append_String(r.image, text);
  MemImage_Push_Byte(r.image, kRcEnd);
  MemImage_Set_Valid(r.image);
  r.ReaderProc = MemImage_Next_Char;
  r.DocumentSize = r.image.length;
  r.AbsolutePosition = r.SecondaryPosition = r.ExtraPosition = 0;
  return true;
}

}  // namespace kelm
