#include "engine/input/readers/data/annotation_reader.h"

#include <cstdint>
#include <string_view>

#include "engine/input/byte_source.h"
#include "engine/input/line_layer.h"
#include "engine/input/reader_state.h"

namespace kelm {

namespace {

constexpr int kEnd = -1;
constexpr uint32_t kHeaderPassed = 0x10000;
constexpr uint32_t kAfterCr = 0x20000;
constexpr int kCountDigits = 10;
constexpr uint32_t kLinesMax = 0xFFFF;
constexpr int kDdaLines = 3;  // its own and the path and parameter lines
constexpr std::string_view kHead = "KELM Doc";

int Read() {
  Rdr_Next_Byte();
  return Rdr().end_flag ? kEnd : Rdr().CurrentChar;
}

// Reads through the next line feed; false at the end of the data.
bool Skip_Line() {
  for (;;) {
    const int c = Read();
    if (c == kEnd) return false;
    if (c == 10) return true;
  }
}

// A byte of a note line. Control bytes are no codes of the note's text (a 26
// would end the document).
uint8_t Note_Char(int c) { return c < 32 && c != 9 ? 0 : static_cast<uint8_t>(c); }

// An entry line from its record name on: the count of note lines that follow
// it (0 for the other records). The whole line is read, so the text of an
// entry (a query, a link) is never taken for a record. False at the end.
bool Entry(uint32_t& lines) {
  lines = 0;
  int c;
  do {
    c = Read();
    if (c == kEnd) return false;
  } while (c < 'A');
  // Kind words are read in any case, as the annotation store reads them.
  const auto upper = [](int ch) { return static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch); };
  char name[3] = {upper(c), 0, 0};
  bool line_done = false;
  for (int i = 1; i < 3 && !line_done; ++i) {
    c = Read();
    if (c == kEnd) return false;
    name[i] = upper(c);
    line_done = c == 10;
  }
  const std::string_view record(name, 3);
  if (record == "NOT") {
    uint64_t n = 0;
    int digits = 0;
    // The count stands on the entry's line; none there is no note line.
    while (!line_done) {
      c = Read();
      if (c == kEnd) return false;
      if (c == 10) {
        line_done = true;
      } else if (c >= '0' && c <= '9') {
        if (digits < kCountDigits) n = n * 10 + static_cast<uint64_t>(c - '0');
        ++digits;
      } else if (digits > 0) {
        break;
      }
    }
    lines = static_cast<uint32_t>(n > kLinesMax ? kLinesMax : n);
  }
  const int skip = record == "DDA" ? kDdaLines : 1;
  for (int i = line_done ? 1 : 0; i < skip; ++i)
    if (!Skip_Line()) return false;
  return true;
}

uint8_t Next_Code() {
  ReaderState& r = Rdr();
  uint32_t state = static_cast<uint32_t>(r.SecondaryPosition);
  uint32_t lines = state & 0xFFFF;
  uint32_t flags = state & ~0xFFFFu;
  uint8_t code = 0;
  if (lines != 0) {
    const int c = Read();
    if (c == kEnd) return 26;
    // A carriage return, a line feed or the pair of them end a note line.
    if (c == 10 && (flags & kAfterCr)) {
      flags &= ~kAfterCr;
    } else if (c == 13 || c == 10) {
      --lines;
      code = 14;
      flags = c == 13 ? flags | kAfterCr : flags & ~kAfterCr;
    } else {
      flags &= ~kAfterCr;
      code = Note_Char(c);
    }
  } else {
    flags &= ~kAfterCr;
    if (!(flags & kHeaderPassed)) {
      flags |= kHeaderPassed;
      if (!Skip_Line()) return 26;
    }
    if (!Entry(lines)) return 26;
    code = lines ? 14 : 0;
  }
  r.SecondaryPosition = static_cast<int32_t>(flags | lines);
  return code;
}

}  // namespace

void Ann_Next_Char() { Rdr().CurrentChar = Next_Code(); }

bool Ann_Open_Step() {
  for (char h : kHead) {
    if (Read() != static_cast<uint8_t>(h)) return false;
  }
  Line_Seek(0, 0, 0);
  return true;
}

}  // namespace kelm
