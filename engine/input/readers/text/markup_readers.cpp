// SGML, HTML read as text, HTML read raw (tags shown, never indexed) and the
// title scan of HTML documents.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/code_pages/char_tables.h"
#include "engine/core/code_pages/charset.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/input/byte_source.h"
#include "engine/input/input_settings.h"
#include "engine/input/line_layer.h"
#include "engine/input/reader_state.h"
#include "engine/input/readers/text/text_readers.h"

namespace kelm {

namespace {

constexpr int kEntityMax = 20;
constexpr int kTagKeep = 20;
constexpr size_t kTitleMax = 150;

// Names of the characters 160..254 (Latin-1 entity names; "hibar" for 175).
constexpr const char* kEntityNames[95] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "hibar",  "deg",    "plusmn", "sup2",   "sup3",
    "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
    "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
    "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
    "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
    "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn"};

char Upper_Ascii(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c); }

// The engine code page's character for a Unicode value (the first character
// of its conversion; 0 when nothing comes out). A double-byte character's
// trail byte goes to `trail`.
uint8_t From_Unicode(uint32_t cp, uint8_t* trail) {
  if (cp < 128) return static_cast<uint8_t>(cp);
  if (cp < 256 && Engine_Code_Page() == 1252 && (cp >= 160)) return static_cast<uint8_t>(cp);
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return '?';
  std::string utf8;
  if (cp < 0x800) {
    utf8 += static_cast<char>(0xC0 | (cp >> 6));
    utf8 += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    utf8 += static_cast<char>(0xE0 | (cp >> 12));
    utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    utf8 += static_cast<char>(0xF0 | (cp >> 18));
    utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (cp & 0x3F));
  }
  std::string out;
  Charset_Convert("UTF-8", utf8, &out);
  if (out.empty()) return 0;
  const auto lead = static_cast<uint8_t>(out[0]);
  if (out.size() >= 2 && Cp_Is_Lead_Byte(Engine_Code_Page(), lead)) {
    if (!trail) return '?';
    *trail = static_cast<uint8_t>(out[1]);
  }
  return lead;
}

// The code of a collected entity (without "&", with its terminator); 0 for
// none. Numeric entities below 32 give a blank: a document never injects
// reader controls through them. A double-byte character's trail byte goes
// to `trail` (left alone for any other).
uint8_t Entity_Code(const std::string& e, uint8_t* trail) {
  if (!e.empty() && e[0] == '#') {
    uint32_t n = 0;
    bool digits = false;
    size_t i = 1;
    const bool hex = i < e.size() && (e[i] == 'x' || e[i] == 'X');
    if (hex) ++i;
    for (; i < e.size(); ++i) {
      const char c = e[i];
      int v = -1;
      if (c >= '0' && c <= '9') v = c - '0';
      else if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
      if (v < 0) break;
      digits = true;
      if (n < 0x1000000) n = n * (hex ? 16 : 10) + static_cast<uint32_t>(v);
    }
    if (!digits || n == 0) return 0;
    if (n < 32) return ' ';
    if (n <= 255) return Engine_Code_Page() == 1252 || n < 128 ? static_cast<uint8_t>(n) : From_Unicode(n, trail);
    return From_Unicode(n, trail);
  }
  std::string up;
  for (char c : e) up += Upper_Ascii(static_cast<uint8_t>(c));
  if (up == "AMP;") return '&';
  if (up == "GT;") return '>';
  if (up == "LT;") return '<';
  if (up == "QUOT;") return '"';
  std::string_view name(e);
  if (!name.empty() && !((name.back() >= 'A' && name.back() <= 'Z') || (name.back() >= 'a' && name.back() <= 'z') ||
                         (name.back() >= '0' && name.back() <= '9')))
    name.remove_suffix(1);
  for (int i = 0; i < 95; ++i)
    if (name == kEntityNames[i]) return From_Unicode(static_cast<uint32_t>(160 + i), trail);
  return 0;
}

// Collects an entity after "&" from the byte source: digits, letters and "#",
// the terminating character included, at most 20.
std::string Collect_Entity() {
  ReaderState& r = Rdr();
  std::string e;
  while (static_cast<int>(e.size()) < kEntityMax) {
    Rdr_Next_Byte();
    if (r.end_flag) break;
    const uint8_t c = r.CurrentChar;
    e += static_cast<char>(c);
    if (!((c >= '0' && c <= '9') || c >= 65 || c == '#')) break;
  }
  return e;
}

}  // namespace

void Sgml_Next_Char() {
  ReaderState& r = Rdr();
  Text_Next_Char();
  uint8_t c = r.CurrentChar;
  if (c == '<') {
    do {
      Text_Next_Char();
      c = r.CurrentChar;
    } while (c != '>' && c != 26);
    r.CurrentChar = c == 26 ? 26 : 0;
    return;
  }
  if (c == '&') {
    std::string e;
    for (;;) {
      Text_Next_Char();
      c = r.CurrentChar;
      if (c == 26) {
        r.CurrentChar = 26;
        return;
      }
      if (static_cast<int>(e.size()) < kEntityMax) e += Upper_Ascii(c);
      if (c < 65) break;
    }
    if (e == "AMP;") r.CurrentChar = '&';
    else if (e == "GT;") r.CurrentChar = '>';
    else if (e == "LT;") r.CurrentChar = '<';
    else r.CurrentChar = 0;
  }
}

namespace {
// What may follow the "<" of a tag (or of a comment, declaration or
// processing instruction).
bool Starts_Tag(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '/' || c == '!' || c == '?'; }

// The next byte of the source without taking it (-1 at the end): the byte
// just read is always in the current block, so stepping back over it is
// exact, and the position stays what a checkpoint restores.
int Peek_Byte() {
  ReaderState& r = Rdr();
  const TReaderCode keep = r.CurrentChar;
  Rdr_Next_Byte();
  const int b = r.end_flag ? -1 : r.CurrentChar;
  if (!r.end_flag) {
    --r.block_index;
    --r.AbsolutePosition;
  }
  r.end_flag = false;
  r.CurrentChar = keep;
  return b;
}
}  // namespace

// SecondaryPosition: the byte read after a "<" that starts no tag, to be
// taken next (0 none).
void Html_Next_Char() {
  ReaderState& r = Rdr();
  uint8_t c;
  if (r.SecondaryPosition != 0) {
    c = static_cast<uint8_t>(r.SecondaryPosition);
    r.SecondaryPosition = 0;
  } else {
    Rdr_Next_Byte();
    if (r.end_flag) {
      r.CurrentChar = 26;
      return;
    }
    c = r.CurrentChar;
  }
  if (c == 10 || c == 9) c = ' ';
  else if (c <= 13) c = 0;
  if (c == '<') {
    Rdr_Next_Byte();
    if (r.end_flag) {
      r.CurrentChar = 26;
      return;
    }
    uint8_t d = r.CurrentChar;
    if (!Starts_Tag(d)) {
      // "a < b" is text: a tag that never closes would hide the rest of
      // the document.
      r.SecondaryPosition = d;
      r.CurrentChar = '<';
      return;
    }
    // The tag's first 20 characters decide; the rest of a long tag is read
    // through to its ">" so that it never shows as text.
    std::string t;
    for (;;) {
      if (static_cast<int>(t.size()) < kTagKeep) t += Upper_Ascii(d);
      if (d == '>') break;
      Rdr_Next_Byte();
      if (r.end_flag) {
        r.CurrentChar = 26;
        return;
      }
      d = r.CurrentChar;
    }
    const std::string_view v(t);
    if (v == "BR>" || v == "LI>" || v.starts_with("/H")) c = 13;
    else if (v == "P>" || v.starts_with("HR") || v.starts_with("P ")) c = 14;
    else c = 0;
  } else if (c == '&') {
    uint8_t trail = 0;
    c = Entity_Code(Collect_Entity(), &trail);
    // Taken next, as a byte after a "<" is.
    if (trail) r.SecondaryPosition = trail;
  }
  r.CurrentChar = c;
}

// SecondaryPosition bytes: 0 inside a tag, 1 the code to deliver next,
// 2 the code to deliver when the tag closes, 3 the block mode (1 PRE,
// 2 SCRIPT). ExtraPosition: the last four characters of the tag, upper-cased,
// byte 3 newest; outside tags byte 3 the previous character.
void Html_Raw_Next_Char() {
  ReaderState& r = Rdr();
  uint32_t s = static_cast<uint32_t>(r.SecondaryPosition);
  uint8_t in_tag = s & 0xFF, pending = (s >> 8) & 0xFF, close = (s >> 16) & 0xFF, mode = (s >> 24) & 0xFF;
  uint32_t w = static_cast<uint32_t>(r.ExtraPosition);
  const auto store = [&](uint8_t code) {
    r.SecondaryPosition = static_cast<int32_t>(uint32_t{in_tag} | (uint32_t{pending} << 8) |
                                               (uint32_t{close} << 16) | (uint32_t{mode} << 24));
    r.ExtraPosition = static_cast<int32_t>(w);
    r.CurrentChar = code;
  };
  if (pending) {
    const uint8_t p = pending;
    pending = 0;
    store(p);
    return;
  }
  Rdr_Next_Byte();
  if (r.end_flag) {
    r.CurrentChar = 26;
    return;
  }
  uint8_t c = r.CurrentChar;
  const uint8_t prev = static_cast<uint8_t>(w >> 24);
  if (c == 10) c = prev == 13 ? 0 : 13;
  if (!in_tag && mode != 2 && c == '&') {
    const std::string e = Collect_Entity();
    std::string up;
    for (char ch : e) up += Upper_Ascii(static_cast<uint8_t>(ch));
    uint8_t code;
    if (up == "LT;") {
      code = '<';
      pending = ' ';
    } else {
      code = Entity_Code(e, &pending);
    }
    w = uint32_t{code} << 24;
    store(code);
    return;
  }
  if (in_tag) {
    const uint8_t raw = c == 0 ? 10 : r.CurrentChar;
    w = (w >> 8) | (uint32_t{static_cast<uint8_t>(Upper_Ascii(raw))} << 24);
    const char b0 = static_cast<char>(w), b1 = static_cast<char>(w >> 8), b2 = static_cast<char>(w >> 16),
               b3 = static_cast<char>(w >> 24);
    const std::string last3{b1, b2, b3};
    const std::string last4{b0, b1, b2, b3};
    if (Input_Settings().document_properties && (last3 == "</!" || last4 == "<MET")) {
      in_tag = 0;
      pending = 0;
      close = 14;  // delivered when the META's own ">" closes
    }
    if (mode != 2 && (b1 == '<' || b0 == '<')) {
      if (last3 == "<P>" || last3 == "<P " || last3 == "<HR" || last3 == "</H" || last4 == "</TD" ||
          last4 == "</TH" || last4 == "</TI" || last4 == "<LI>")
        close = 14;
      if (b0 == '<') {
        if (last4 == "<BR>") close = 13;
        else if (last4 == "<PRE") mode = 1;
        else if (last4 == "<SCR") mode = 2;
        else if (last4 == "</PR") mode = 0;
      }
    }
    if (b0 == '<' && last4 == "</SC") mode = 0;
    if (c == '>') {
      in_tag = 0;
      pending = close;
      close = 0;
    }
    store(c);
    return;
  }
  if (c == '<' && Starts_Tag(Peek_Byte())) {
    in_tag = 1;
    w = uint32_t{'<'} << 24;
    pending = '<';
    store(mode ? 0 : 13);
    return;
  }
  if (c == '>' && close) {
    // The ">" of a META tag whose contents were read as text.
    pending = close;
    close = 0;
  }
  w = uint32_t{r.CurrentChar} << 24;
  store(c);
}

namespace {

// Skips to the next "<" and collects the tag's text up to and including its
// ">" (a ">" inside double quotes does not close it). False at the end.
bool Html_Read_Tag_Text(std::string& tag, bool at_open) {
  ReaderState& r = Rdr();
  tag.clear();
  if (!at_open) {
    do {
      Rdr_Next_Byte();
      if (r.end_flag) return false;
    } while (r.CurrentChar != '<');
  }
  bool quoted = false;
  for (;;) {
    Rdr_Next_Byte();
    if (r.end_flag) return false;
    const uint8_t c = r.CurrentChar;
    if (tag.size() < 255) tag += Upper_Ascii(c);
    if (c == '"') quoted = !quoted;
    if (c == '>' && !quoted) return true;
  }
}

}  // namespace

void Html_Read_Tag() {
  std::string tag;
  Html_Read_Tag_Text(tag, false);
}

void Html_Title() {
  ReaderState& r = Rdr();
  Rdr_Position(0);
  r.end_flag = false;
  std::string tag;
  bool found = false;
  while (Html_Read_Tag_Text(tag, false)) {
    if (tag.starts_with("TITLE")) {
      found = true;
      break;
    }
  }
  ShortString title;
  if (found) {
    Rdr_Next_Byte();
    while (!r.end_flag && r.CurrentChar <= 32) Rdr_Next_Byte();
    while (!r.end_flag && title.size() < kTitleMax) {
      const uint8_t c = r.CurrentChar;
      if (c == '<') {
        if (!Html_Read_Tag_Text(tag, true) || tag.starts_with("/TITLE")) break;
      } else {
        title += static_cast<char>(c < 32 ? ' ' : c);
      }
      Rdr_Next_Byte();
    }
  }
  r.DocumentTitle = title;
  Line_Seek(0, 0, 0);
}

}  // namespace kelm
