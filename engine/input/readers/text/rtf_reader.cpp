#include "engine/input/readers/text/rtf_reader.h"

#include <cstdint>
#include <string_view>

#include "engine/core/code_pages/code_pages.h"
#include "engine/input/byte_source.h"
#include "engine/input/line_layer.h"
#include "engine/input/reader_state.h"

namespace kelm {

namespace {

constexpr int kEnd = -1;
constexpr int kWordKept = 80;
constexpr int32_t kRawMode = 0x10000;
// What a control word does besides yielding its code.
constexpr int kSkipGroup = -1;
constexpr int kSetAnsi = -2;

struct ControlWord {
  std::string_view word;
  int code;
};
constexpr ControlWord kWords[] = {
    {"PAR", 14},        {"SECT", 14},       {"ASCII10", 14},   {"ASCII13", 14},   {"ROW", 14},
    {"LINE", 13},       {"TAB", 9},         {"CELL", 9},       {"PAGE", 12},      {"BULLET", 0x95},
    {"LQUOTE", '\''},   {"RQUOTE", '\''},   {"LDBLQUOTE", '"'}, {"RDBLQUOTE", '"'}, {"PLAIN", 2},
    {"B0", 2},          {"I0", 2},          {"U0", 2},         {"B", 3},          {"I", 4},
    {"U", 5},           {"UL", 5},          {"ANSI", kSetAnsi}, {"*", kSkipGroup}, {"STYLESHEET", kSkipGroup},
    {"PICT", kSkipGroup}, {"INFO", kSkipGroup}, {"FONTTBL", kSkipGroup}, {"COLORTBL", kSkipGroup},
    {"XE", kSkipGroup}, {"TC", kSkipGroup}, {"OBJECT", kSkipGroup}, {"BKMKSTART", kSkipGroup},
    {"BKMKEND", kSkipGroup},
};

int Read() {
  Rdr_Next_Byte();
  return Rdr().end_flag ? kEnd : Rdr().CurrentChar;
}

void Set_Pending(int c) {
  ReaderState& r = Rdr();
  r.SecondaryPosition = static_cast<int32_t>((static_cast<uint32_t>(r.SecondaryPosition) & 0xFFFF0000u) |
                                             static_cast<uint32_t>(c < 0 ? 0 : c));
}

bool Is_Letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool Is_Word_Char(int c) { return Is_Letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '*'; }

int Hex_Digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A character of the text: OEM unless the document said ANSI. Control bytes
// carry no text in this format (a 26 would end the document), so they give
// nothing; a tab stays a tab.
uint8_t Text_Char(int c) {
  if (c < 32) return c == 9 ? 9 : 0;
  if (c >= 0x80 && (Rdr().ExtraPosition & 0xFFFF) == 0) return Chr_Oem_To_Ansi_Table()[c - 0x80];
  return static_cast<uint8_t>(c);
}

// Skips the rest of a group whose first character is `c` (the one after the
// control word that opened it); an escaped character is not counted.
uint8_t Skip_Group(int c) {
  int depth = 1;
  Set_Pending(0);
  for (;;) {
    if (c == kEnd) return 26;
    if (c == '\\') {
      if (Read() == kEnd) return 26;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth == 0) return 0;
    }
    c = Read();
  }
}

// "\'hh": a character by its hexadecimal value. A character that is not a
// hexadecimal digit ends the escape and is read again as input.
uint8_t Hex_Char() {
  const int a = Read();
  if (a == kEnd) return 26;
  if (Hex_Digit(a) < 0) {
    Set_Pending(a);
    return 0;
  }
  const int b = Read();
  if (b == kEnd) return 26;
  if (Hex_Digit(b) < 0) {
    Set_Pending(b);
    return Text_Char(Hex_Digit(a));
  }
  return Text_Char(Hex_Digit(a) * 16 + Hex_Digit(b));
}

// A control word (its first character read): its code.
uint8_t Control_Word(int first) {
  char word[kWordKept];
  int kept = 0;
  word[kept++] = static_cast<char>(Is_Letter(first) ? (first & ~0x20) : first);
  int delimiter = ' ';
  // A control symbol (a character other than a letter) is the whole word:
  // what follows it is read as it is.
  if (Is_Letter(first)) {
    int c = Read();
    while (Is_Word_Char(c)) {
      if (kept < kWordKept) word[kept++] = static_cast<char>(Is_Letter(c) ? (c & ~0x20) : c);
      c = Read();
    }
    delimiter = c;
    // The end of the data is read again by the next call.
    if (c != ' ' && c != kEnd) Set_Pending(c);
  }
  const std::string_view w(word, kept);
  for (const ControlWord& cw : kWords) {
    if (cw.word != w) continue;
    if (cw.code == kSkipGroup) return Skip_Group(delimiter);
    if (cw.code == kSetAnsi) {
      Rdr().ExtraPosition = static_cast<int32_t>((static_cast<uint32_t>(Rdr().ExtraPosition) & 0xFFFF0000u) | 1u);
      return 0;
    }
    return static_cast<uint8_t>(cw.code);
  }
  return 0;
}

uint8_t Next_Code() {
  ReaderState& r = Rdr();
  int c = static_cast<int>(static_cast<uint32_t>(r.SecondaryPosition) & 0xFFFF);
  Set_Pending(0);
  if (c == 0) c = Read();
  if (r.SecondaryPosition & kRawMode) return c == kEnd ? 26 : static_cast<uint8_t>(c);
  if (c == kEnd) return 26;
  if (c == '{' || c == '}' || c == 0x0A || c == 0x0D) return 0;
  if (c != '\\') return Text_Char(c);
  const int d = Read();
  switch (d) {
    case kEnd:
      return 26;
    case '~':
      return ' ';
    case '_':
      return '-';
    case '\'':
      return Hex_Char();
    case '\\': case '{': case '}': case '-': case ':': case 9:
      return static_cast<uint8_t>(d);
    default:
      return Control_Word(d);
  }
}

}  // namespace

void Rtf_Next_Char() { Rdr().CurrentChar = Next_Code(); }

bool Rtf_Open_Step() {
  ReaderState& r = Rdr();
  r.SecondaryPosition = kRawMode;
  char head[5];
  int n = 0;
  while (n < 5) {
    Line_Next_Char();
    const uint8_t c = r.CurrentChar;
    if (c == 26) break;
    if (c > 32) head[n++] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  r.spacing_counter = 0;
  Line_Seek(0, 0, 0);
  return std::string_view(head, n) == "{\\RTF";
}

}  // namespace kelm
