// Plain text, program source and transcripts.
#include "engine/input/readers/text/text_readers.h"

#include "engine/input/byte_source.h"
#include "engine/input/reader_state.h"

namespace kelm {

namespace {
// Pending blanks are replayed one per call; a longer run is cut here.
constexpr uint32_t kPendingMax = 1000;
}  // namespace

// SecondaryPosition: low 16 bits the line-break state (0 none, 1 a line
// break, 2 a blank line), high 16 bits the blanks pending before the held
// character; ExtraPosition: the held character (0 none).
void Text_Next_Char() {
  ReaderState& r = Rdr();
  uint32_t state = static_cast<uint32_t>(r.SecondaryPosition) & 0xFFFF;
  uint32_t pending = static_cast<uint32_t>(r.SecondaryPosition) >> 16;
  if (r.ExtraPosition != 0) {
    if (pending > 0) {
      --pending;
      r.SecondaryPosition = static_cast<int32_t>(state | (pending << 16));
      r.CurrentChar = ' ';
      return;
    }
    r.CurrentChar = static_cast<uint8_t>(r.ExtraPosition);
    r.ExtraPosition = 0;
    return;
  }
  Rdr_Next_Byte();
  if (r.end_flag) {
    r.CurrentChar = 26;
    return;
  }
  uint8_t c = r.CurrentChar;
  if (c == 10) {
    c = 13;
    if (state == 1) {
      state = 2;
      c = 0;
    } else if (state == 0) {
      state = 1;
    }
    pending = 0;
  } else if (c == 9) {
    // The indentation of a paragraph after a blank line is replayed as blanks.
    if (state == 2) {
      pending += 5;
      c = 0;
    }
  } else if (c < 21 && c != 12 && c != 26) {
    c = 0;
  } else if (c == ' ' && state == 2) {
    ++pending;
    c = 0;
  }
  if (pending > kPendingMax) pending = kPendingMax;
  if (c > 32 || c == 21) {
    if (state == 1) {
      state = 0;
      pending = 0;
    } else if (state == 2) {
      r.ExtraPosition = c;
      c = 14;
      state = 0;
    }
  }
  r.SecondaryPosition = static_cast<int32_t>(state | (pending << 16));
  r.CurrentChar = c;
}

void Source_Next_Char() {
  ReaderState& r = Rdr();
  Rdr_Next_Byte();
  if (r.end_flag) {
    r.CurrentChar = 26;
    return;
  }
  uint8_t c = r.CurrentChar;
  if (c == 10) {
    c = 14;
  } else if (c != 9 && c < 21) {
    c = 0;
  }
  r.CurrentChar = c;
}

// SecondaryPosition: low 16 bits the line breaks since the last visible
// character, high 16 bits 1 while the first character of a line is current;
// ExtraPosition bit 0 mode S, bit 1 mode U.
void Transcript_Next_Char() {
  ReaderState& r = Rdr();
  uint32_t count = static_cast<uint32_t>(r.SecondaryPosition) & 0xFFFF;
  uint32_t flag = static_cast<uint32_t>(r.SecondaryPosition) >> 16;
  const bool first_byte = r.AbsolutePosition == 0;
  Rdr_Next_Byte();
  if (r.end_flag) {
    r.CurrentChar = 26;
    return;
  }
  uint8_t c = r.CurrentChar;
  if (c == 10) {
    count = count < 0xFFFF ? count + 1 : count;
    c = 13;
    if (count == 2) c = (r.ExtraPosition & 1) ? 14 : 0;
    if (count == 3) c = 14;
  } else if (c == 27) {
    Rdr_Next_Byte();
    const uint8_t d = r.end_flag ? 26 : r.CurrentChar;
    if (d == 'S') {
      r.ExtraPosition |= 1;
      c = 0;
    } else if (d == 'U') {
      r.ExtraPosition |= 2;
      c = 0;
    } else if (d >= '0' && d <= '9') {
      int64_t value = 0;
      int kept = 0;
      uint8_t e = d;
      while (e >= '0' && e <= '9') {
        if (kept < 10) {
          value = value * 10 + (e - '0');
          ++kept;
        }
        Rdr_Next_Byte();
        e = r.end_flag ? 26 : r.CurrentChar;
      }
      r.PageNumber = static_cast<int16_t>(value > 32767 ? 32767 : value);
      c = e;
    } else {
      c = d;
    }
  }
  if (c == 9 || c == 12 || c == 26 || c == 32 || c == 13 || c == 14 || c == 0) {
    // delivered as they are
  } else if (c < 21) {
    c = 0;
  }
  if (c > 32) {
    flag = ((count > 0 || first_byte) && !(r.ExtraPosition & 2)) ? 1 : 0;
    count = 0;
  }
  r.SecondaryPosition = static_cast<int32_t>(count | (flag << 16));
  r.CurrentChar = c;
}

}  // namespace kelm
