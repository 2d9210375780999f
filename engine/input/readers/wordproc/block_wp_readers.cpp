#include "engine/input/readers/wordproc/block_wp_readers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/input/byte_source.h"
#include "engine/input/line_layer.h"
#include "engine/input/reader_state.h"
#include "engine/input/readers/wordproc/dca_readers.h"
#include "engine/input/readers/wordproc/wp_stream.h"
#include "platform/byte_order.h"

namespace kelm {

namespace {

constexpr int kSmallBlock = 512;
constexpr int kBlockText = 510;  // DisplayWrite and MultiMate: text after a 2-byte head

// Reads `size` bytes at `offset` into the buffer's start; the bytes read.
int Load(int64_t offset, int size) {
  ReaderState& r = Rdr();
  r.block_size = static_cast<uint16_t>(size);
  Rdr_Position(offset);
  return r.block_count;
}

// Makes `block` (of `size` bytes) the loaded one; false when it does not lie
// whole within the file.
bool Load_Block(int64_t block, int size) {
  ReaderState& r = Rdr();
  if (r.loaded_block == block) return true;
  r.loaded_block = -1;
  if (block < 0 || (block + 1) * size > r.DocumentSize) return false;
  if (Load(block * size, size) != size) return false;
  r.loaded_block = static_cast<int32_t>(block);
  return true;
}

// The 16-bit word at `at` of the loaded block.
int Block_Word(int at) { return LoadLe16(&Rdr().block[at]); }

// Counts a move to another block of a chain; false when there were more than
// a sound document of this size makes (each block entered about once, the
// map once a page): the chain leads back into itself.
bool Enter_Block(int size) {
  ReaderState& r = Rdr();
  return ++r.blocks_entered <= 2 * (r.DocumentSize / size) + 2;
}

void Yield(uint8_t code) { Rdr().CurrentChar = code; }

// DisplayWrite. AbsolutePosition: entry number (high half) and 1-based
// offset in its run (low half); SecondaryPosition: index block (high half),
// the structured field's data count (low half, the DCA logic's).
constexpr int kDwIndexHead = 6;
constexpr int kDwEntryBytes = 7;
constexpr int kDwEntriesMax = (kSmallBlock - kDwIndexHead) / kDwEntryBytes;  // 72
constexpr int kDwFirstIndex = 83;
constexpr int kDwLastIndex = 0xFFFF;

// Loads index block x into the buffer's second half.
bool Dw_Load_Index(int x) {
  ReaderState& r = Rdr();
  if (r.loaded_index_block == x) return true;
  r.loaded_index_block = -1;
  r.loaded_block = -1;
  const int64_t at = x == 0 ? kDwFirstIndex : int64_t{x} * kSmallBlock + kDwIndexHead;
  if (at >= r.DocumentSize) return false;
  const int got = Load(at, kSmallBlock);
  if (got <= kDwIndexHead) return false;
  std::memmove(r.block + kSmallBlock, r.block, static_cast<size_t>(got));
  std::memset(r.block + kSmallBlock + got, 0, static_cast<size_t>(kSmallBlock - got));
  r.loaded_index_block = x;
  return true;
}

int Dw_Fetch() {
  ReaderState& r = Rdr();
  uint32_t e = static_cast<uint32_t>(r.AbsolutePosition) >> 16;
  uint32_t k = static_cast<uint32_t>(r.AbsolutePosition) & 0xFFFF;
  int x = static_cast<int>(static_cast<uint32_t>(r.SecondaryPosition) >> 16);
  for (;;) {
    if (!Dw_Load_Index(x)) {
      Line_Abort_Corrupt();
      return kWpsEnd;
    }
    const uint8_t* index = r.block + kSmallBlock;
    const uint32_t count = std::min<uint32_t>(index[2], kDwEntriesMax);
    if (e > count) {
      const int next = (index[0] << 8) | index[1];
      if (next == kDwLastIndex) return kWpsEnd;
      if (!Enter_Block(kSmallBlock)) {
        Line_Abort_Corrupt();
        return kWpsEnd;
      }
      x = next;
      e = k = 1;
      r.SecondaryPosition = static_cast<int32_t>((static_cast<uint32_t>(x) << 16) |
                                                 (static_cast<uint32_t>(r.SecondaryPosition) & 0xFFFF));
      r.AbsolutePosition = static_cast<int32_t>((e << 16) | k);
      continue;
    }
    if (e == 0 || k == 0) {
      e = std::max<uint32_t>(e, 1);
      k = 1;
      r.AbsolutePosition = static_cast<int32_t>((e << 16) | k);
      continue;
    }
    const uint8_t* entry = index + kDwIndexHead + kDwEntryBytes * (e - 1);
    const uint32_t first = (entry[0] << 8) | entry[1];
    const uint32_t run = (entry[2] << 8) | entry[3];
    if (k > run) {
      ++e;
      k = 1;
      r.AbsolutePosition = static_cast<int32_t>((e << 16) | k);
      continue;
    }
    if (!Load_Block(first + (k - 1) / kBlockText, kSmallBlock)) {
      Line_Abort_Corrupt();
      return kWpsEnd;
    }
    const int b = r.block[(k - 1) % kBlockText + 2];
    r.AbsolutePosition = static_cast<int32_t>((e << 16) | (k + 1));
    Dca_Count_Byte();
    return b;
  }
}

// MultiMate. ExtraPosition: the current block; AbsolutePosition: the offset
// in its text (0-509); SecondaryPosition: the map index (bits 0-15), 16-bit
// map entries (bit 16), hidden text (bit 17), bytes still to drop (bits
// 24-25).
constexpr int kMmMap = 1;
constexpr uint32_t kMmWide = 1u << 16;
constexpr uint32_t kMmHidden = 1u << 17;
constexpr int kMmDropShift = 24;

uint8_t Mmt_Step() {
  ReaderState& r = Rdr();
  uint32_t sp = static_cast<uint32_t>(r.SecondaryPosition);
  const bool wide = sp & kMmWide;
  for (;;) {
    const int32_t block = r.ExtraPosition;
    if (block == 0) return 26;
    if (!Load_Block(block, kSmallBlock)) {
      Line_Abort_Corrupt();
      return 26;
    }
    if (block == kMmMap) {
      const uint32_t i = (sp & 0xFFFF) + 1;
      const uint32_t at = wide ? 2 * i : i;
      if (at + (wide ? 1 : 0) >= kSmallBlock) return 26;  // past the map
      sp = (sp & ~0xFFFFu) | i;
      r.SecondaryPosition = static_cast<int32_t>(sp);
      r.ExtraPosition = wide ? Block_Word(static_cast<int>(at)) : r.block[at];
      r.AbsolutePosition = 0;
      if (!Enter_Block(kSmallBlock)) break;
      continue;
    }
    if (r.AbsolutePosition >= kBlockText || r.AbsolutePosition < 0) {
      r.AbsolutePosition = 0;
      r.ExtraPosition = wide ? Block_Word(0) : r.block[0];
      if (r.ExtraPosition == kMmMap) return 12;
      if (!Enter_Block(kSmallBlock)) break;
      continue;
    }
    const uint8_t c = r.block[r.AbsolutePosition + 2];
    ++r.AbsolutePosition;
    if (const uint32_t drop = (sp >> kMmDropShift) & 3) {
      sp = (sp & ~(3u << kMmDropShift)) | ((drop - 1) << kMmDropShift);
      r.SecondaryPosition = static_cast<int32_t>(sp);
      continue;
    }
    if (sp & kMmHidden) {
      if (c == 0xAE) r.SecondaryPosition = static_cast<int32_t>(sp &= ~kMmHidden);
      continue;
    }
    if (c >= 0x1F && c <= 0x7F) return c;
    switch (c) {
      case 0x04: case 0x11: case 0xAE: return 14;
      case 0x09: case 0xAF: case 0xFE: return 9;
      case 0x1A: case 0x1D: return 8;
      case 0xF7: return '-';
      case 0x9F: case 0xC3: case 0xD7: case 0xED: return 32;
      case 0x9E: case 0xFF: sp |= 1u << kMmDropShift; break;
      case 0xE6: sp |= 3u << kMmDropShift; break;
      case 0xB3: sp |= kMmHidden; break;
      default: break;
    }
    r.SecondaryPosition = static_cast<int32_t>(sp);
  }
  Line_Abort_Corrupt();
  return 26;
}

// Wang IWP. AbsolutePosition: block (bits 20 and up), map index (bits
// 12-19), 1-based offset in the block (bits 0-11); ExtraPosition: hidden
// text.
constexpr int kIwpBlock = 1024;
constexpr int kIwpMapAt = 264;
constexpr uint32_t kIwpMapLast = 120;
constexpr int kIwpTextStart = 80;
constexpr int kIwpLinkAt = 1022;
constexpr uint32_t kIwpBlockMax = 0xFFF;

// The byte code of the two Wang formats; 0 while hidden text runs.
uint8_t Wang_Code(uint8_t c, bool plus) {
  ReaderState& r = Rdr();
  uint8_t code = c;
  if (c == 0x86) {
    r.ExtraPosition = 1;
    return 0;
  }
  if (c == 0x83 || (plus && c == 0x88)) {
    code = 14;
    r.ExtraPosition = 0;
  } else if (c == 0x82) {
    code = 9;
    r.ExtraPosition = 0;
    return code;
  } else if (c > 0x7F) {
    code = 32;
  }
  return r.ExtraPosition ? 0 : code;
}

uint8_t Iwp_Step() {
  ReaderState& r = Rdr();
  for (;;) {
    const uint32_t ap = static_cast<uint32_t>(r.AbsolutePosition);
    const uint32_t block = ap >> 20;
    const uint32_t index = (ap >> 12) & 0xFF;
    const uint32_t offset = ap & 0xFFF;
    if (!Load_Block(block, kIwpBlock)) return 26;
    if (block == 0) {
      const uint32_t i = index + 1;
      if (i > kIwpMapLast) return 26;
      const uint32_t entry = static_cast<uint32_t>(Block_Word(kIwpMapAt + 2 * static_cast<int>(i)));
      if (entry == 0xFFFF || entry > kIwpBlockMax || int64_t{entry + 1} * kIwpBlock > r.DocumentSize) return 26;
      r.AbsolutePosition = static_cast<int32_t>((entry << 20) | (i << 12) | kIwpTextStart);
      if (!Enter_Block(kIwpBlock)) break;
      continue;
    }
    if (offset > kIwpLinkAt || offset == 0 || r.block[offset - 1] == 0x1F) {
      uint32_t next = static_cast<uint32_t>(Block_Word(kIwpLinkAt));
      if (next == 0xFFFF || next > kIwpBlockMax) next = 0;
      r.AbsolutePosition = static_cast<int32_t>((next << 20) | (index << 12) | 1);
      if (!Enter_Block(kIwpBlock)) break;
      continue;
    }
    const uint8_t c = r.block[offset - 1];
    r.AbsolutePosition = static_cast<int32_t>(ap + 1);
    if (const uint8_t code = Wang_Code(c, false)) return code;
  }
  Line_Abort_Corrupt();
  return 26;
}

// Wang WP Plus. SecondaryPosition: the current block; AbsolutePosition: the
// offset in it; ExtraPosition: hidden text.
constexpr int kPlusFirst = 2048;
constexpr int kPlusFirstBlockAt = 25;
constexpr int kPlusNextAt = 2;
constexpr int kPlusUsedAt = 6;
constexpr int kPlusTextStart = 24;

uint8_t Iwp_Plus_Step() {
  ReaderState& r = Rdr();
  for (;;) {
    if (r.SecondaryPosition == 0 || !Load_Block(r.SecondaryPosition, kSmallBlock)) return 26;
    const int used = std::min(Block_Word(kPlusUsedAt), kSmallBlock - 1);
    if (r.AbsolutePosition > used || r.AbsolutePosition < kPlusTextStart) {
      r.SecondaryPosition = Block_Word(kPlusNextAt);
      r.AbsolutePosition = kPlusTextStart;
      if (!Enter_Block(kSmallBlock)) break;
      continue;
    }
    const uint8_t c = r.block[r.AbsolutePosition++];
    if (const uint8_t code = Wang_Code(c, true)) return code;
  }
  Line_Abort_Corrupt();
  return 26;
}

// Framework III. The file is a row of frames of whole 16-byte paragraphs;
// frame f's header lies at byte f x 16:
//   0  link: paragraphs from this frame to the next (16-bit)
//   5  type (9 and 4: text frames; 0: a frame that may hold text itself;
//      12, 20, 21: frames that lead to a text frame)
//   6  text size v (16-bit; types 0, 9, 4)
//   8  header size h (16-bit; 0 means 10); the text follows the header
//  10  type 0: a second link M (16-bit)
//  14  type 0: a text start N (16-bit): with N not 0, M 0 and N below the
//      link, the text starts at paragraph N + 1 of the frame instead
// The file's own header carries 0xFBED at 6 and 0 at 8; the first frame is
// paragraph 3.
//
// SecondaryPosition: the current frame (high half) and its link (low half).
// AbsolutePosition: text bytes still to read (high half; 0 between texts)
// and the offset in the frame of the next one (low half), the two the seek
// of this format reads. ExtraPosition: the frame a walk returns to (low
// half, 0 none), the embedded-code state (bits 16-18), the end (bit 19) and
// the mark of a text frame entered through the frame before it (top four
// bits).
constexpr int kFwParagraph = 16;
constexpr int kFwWindow = 1024;
constexpr int kFwFirstFrame = 3;
constexpr int kFwLinkAt = 0;
constexpr int kFwTypeAt = 5;
constexpr int kFwTextSizeAt = 6;
constexpr int kFwHeaderSizeAt = 8;
constexpr int kFwHeaderMin = 10;
constexpr int kFwSecondLinkAt = 10;
constexpr int kFwTextStartAt = 14;
constexpr uint32_t kFwFrameMax = 0xFFFF;
constexpr int kFwTypeHolder = 0;   // may hold text itself
constexpr int kFwTypeEmpty = 0xEE;  // a text type whose text size is 0
constexpr int kFwTypeSkip = 255;    // a frame the walk passes over
constexpr uint32_t kFwInCode = 1u << 16;
constexpr uint32_t kFwCodeFirst = 1u << 17;
constexpr uint32_t kFwAfterBreak = 1u << 18;  // the last code began with 12: its 13s drop
constexpr uint32_t kFwEnded = 1u << 19;
constexpr uint32_t kFwMark = 0xF0000000u;

// The byte at a file offset, through a 1,024-byte window on a 1,024-byte
// boundary that is reloaded when the offset lies outside it.
int Fw_Byte(int64_t at) {
  ReaderState& r = Rdr();
  if (at < 0) return kWpsEnd;
  const int64_t window = at / kFwWindow;
  if (r.loaded_block != window) {
    Load(window * kFwWindow, kFwWindow);
    r.loaded_block = static_cast<int32_t>(window);
  }
  const int i = static_cast<int>(at - window * kFwWindow);
  return i < r.block_count ? r.block[i] : kWpsEnd;
}

int Fw_Word(int64_t at) {
  const int lo = Fw_Byte(at);
  const int hi = lo == kWpsEnd ? kWpsEnd : Fw_Byte(at + 1);
  return hi == kWpsEnd ? kWpsEnd : lo | (hi << 8);
}

bool Fw_Is_Text(int type) { return type == 9 || type == 4; }
bool Fw_Leads_To_Text(int type) {
  return type == kFwTypeHolder || type == 12 || type == 20 || type == 21 || type == kFwTypeEmpty;
}

struct FwFrame {
  uint32_t number = 0;
  uint32_t link = 0;
  int type = 0;
  uint32_t text_size = 0;
  uint32_t text_start = 0;  // offset in the frame
};

// Counts work done since the open or the last seek: a frame entered costs a
// paragraph, a text byte one. A sound document enters each frame at most
// three times and reads each text once, within four times the file's bytes;
// a walk past that has links that lead back into themselves (a link of 0
// enters its own frame) and ends.
bool Fw_Spend(int units) {
  ReaderState& r = Rdr();
  const int64_t budget = 4 * (int64_t{std::max(r.DocumentSize, 0)} + kFwParagraph);
  const int64_t spent = std::min<int64_t>(int64_t{r.blocks_entered} + units, INT32_MAX);
  r.blocks_entered = static_cast<int32_t>(spent);
  return r.blocks_entered <= budget;
}

// Reads the header of frame `number` and makes it the current frame; false
// at the end of the data (a frame that cannot be addressed included).
bool Fw_Enter(uint32_t number, FwFrame& f) {
  ReaderState& r = Rdr();
  if (number > kFwFrameMax) return false;
  const int64_t at = int64_t{number} * kFwParagraph;
  const int link = Fw_Word(at + kFwLinkAt);
  const int type = Fw_Byte(at + kFwTypeAt);
  if (link == kWpsEnd || type == kWpsEnd) return false;
  f = FwFrame{number, static_cast<uint32_t>(link), type, 0, 0};
  if (type == kFwTypeHolder || Fw_Is_Text(type)) {
    const int v = Fw_Word(at + kFwTextSizeAt);
    int h = Fw_Word(at + kFwHeaderSizeAt);
    if (v == kWpsEnd || h == kWpsEnd) return false;
    if (h == 0) h = kFwHeaderMin;
    if (h > kFwHeaderMin && Fw_Byte(at + h - 1) == kWpsEnd) return false;  // the rest of the header
    f.text_size = static_cast<uint32_t>(v);
    f.text_start = static_cast<uint32_t>(h);
    if (v == 0) f.type = kFwTypeEmpty;
    if (type == kFwTypeHolder && h >= kFwTextStartAt + 2) {
      const int m = Fw_Word(at + kFwSecondLinkAt);
      const int n = Fw_Word(at + kFwTextStartAt);
      if (n != 0 && m == 0 && static_cast<uint32_t>(n) < f.link)
        f.text_start = (static_cast<uint32_t>(n) + 1) * kFwParagraph;
    }
  }
  r.SecondaryPosition = static_cast<int32_t>((number << 16) | f.link);
  return true;
}

enum class FwWalk { kText, kEnd, kLoop };

// Walks frames to the next text. Each round: (a) a frame to return to is
// entered again; (b) otherwise the next frame is entered, and a marked text
// frame (read already, through the frame before it) is passed over; (c) a
// frame that leads to text clears the frame to return to, or else becomes it
// and the frame after it is entered at once: a text frame there is marked and
// read. The walk stops at a text frame so reached, or at a type 0 frame met
// on the way back (its own text).
FwWalk Fw_Walk(FwFrame& f) {
  ReaderState& r = Rdr();
  uint32_t ep = static_cast<uint32_t>(r.ExtraPosition);
  for (;;) {
    const uint32_t sp = static_cast<uint32_t>(r.SecondaryPosition);
    uint32_t next = (sp >> 16) + (sp & 0xFFFF);
    uint32_t back = ep & 0xFFFF;
    if (back) next = back;
    if (!Fw_Spend(kFwParagraph)) return FwWalk::kLoop;
    if (!Fw_Enter(next, f)) return FwWalk::kEnd;
    int type = f.type;
    if (Fw_Is_Text(type) && (ep & kFwMark)) {
      type = kFwTypeSkip;
      ep &= ~kFwMark;
    }
    if (Fw_Leads_To_Text(type)) {
      if (back) {
        back = 0;
      } else {
        back = f.number;
        if (!Fw_Spend(kFwParagraph)) return FwWalk::kLoop;
        if (!Fw_Enter(f.number + f.link, f)) {
          r.ExtraPosition = static_cast<int32_t>((ep & ~0xFFFFu) | back);
          return FwWalk::kEnd;
        }
        type = f.type;
        if (Fw_Is_Text(type))
          ep |= kFwMark;
        else
          type = kFwTypeSkip;
      }
      ep = (ep & ~0xFFFFu) | back;
    }
    r.ExtraPosition = static_cast<int32_t>(ep);
    if (type == kFwTypeHolder || (Fw_Is_Text(type) && (ep & kFwMark))) return FwWalk::kText;
  }
}

// One byte of a text: a byte 0 opens an embedded code that runs to the next
// 0 (a code that begins with 0x81 or 1 is a paragraph end); 0 when the byte
// yields nothing.
uint8_t Fw_Text_Code(uint8_t c) {
  ReaderState& r = Rdr();
  uint32_t ep = static_cast<uint32_t>(r.ExtraPosition);
  uint8_t code = 0;
  if (ep & kFwInCode) {
    if (c == 0) {
      ep &= ~(kFwInCode | kFwCodeFirst);
    } else if (ep & kFwCodeFirst) {
      ep &= ~kFwCodeFirst;
      if (c == 12) ep |= kFwAfterBreak;
      if (c == 0x81 || c == 1) code = 14;
    }
  } else if (c == 0) {
    ep = (ep & ~kFwAfterBreak) | kFwInCode | kFwCodeFirst;
  } else if (c == 13 && (ep & kFwAfterBreak)) {
    // the line end that a page code brings along
  } else {
    ep &= ~kFwAfterBreak;
    code = (c == 9 || c == 13 || (c >= 32 && c <= 254)) ? c : 32;
  }
  r.ExtraPosition = static_cast<int32_t>(ep);
  return code;
}

uint8_t Fw3_Step() {
  ReaderState& r = Rdr();
  if (static_cast<uint32_t>(r.ExtraPosition) & kFwEnded) return 26;
  for (;;) {
    const uint32_t ap = static_cast<uint32_t>(r.AbsolutePosition);
    if (ap >> 16) {
      const uint32_t offset = ap & 0xFFFF;
      const uint32_t frame = static_cast<uint32_t>(r.SecondaryPosition) >> 16;
      const int64_t at = int64_t{frame} * kFwParagraph + offset;
      const int c = offset == 0xFFFF ? kWpsEnd : Fw_Byte(at);
      if (c == kWpsEnd) return 26;
      if (!Fw_Spend(1)) break;
      r.AbsolutePosition = static_cast<int32_t>((((ap >> 16) - 1) << 16) | (offset + 1));
      if (const uint8_t code = Fw_Text_Code(static_cast<uint8_t>(c))) return code;
      continue;
    }
    FwFrame f;
    const FwWalk walk = Fw_Walk(f);
    if (walk == FwWalk::kEnd) return 26;
    if (walk == FwWalk::kLoop) break;
    // v + 1 bytes: the text and the byte after it.
    const uint32_t left = std::min<uint32_t>(f.text_size + 1, 0xFFFF);
    r.AbsolutePosition = f.text_start > 0xFFFE ? 0 : static_cast<int32_t>((left << 16) | f.text_start);
    r.ExtraPosition &= ~static_cast<int32_t>(kFwInCode | kFwCodeFirst | kFwAfterBreak);
    return 14;
  }
  Line_Abort_Corrupt();
  return 26;
}

void Forget_Blocks() {
  ReaderState& r = Rdr();
  r.loaded_block = r.loaded_index_block = -1;
  r.blocks_entered = 0;
}

}  // namespace

bool Blk_Seek() {
  Forget_Blocks();
  return true;
}

void Dw4_Next_Char() { Yield(Dca_Field_Step(Dw_Fetch, 14)); }
// Once a reader has ended (a byte 26 in Wang text included), its walk is set
// to its end, so that it goes on yielding 26.
void Mmt_Next_Char() {
  const uint8_t c = Mmt_Step();
  if (c == 26) Rdr().ExtraPosition = 0;
  Yield(c);
}
void Iwp_Next_Char() {
  const uint8_t c = Iwp_Step();
  if (c == 26) Rdr().AbsolutePosition = static_cast<int32_t>(kIwpMapLast << 12);
  Yield(c);
}
void Iwp_Plus_Next_Char() {
  const uint8_t c = Iwp_Plus_Step();
  if (c == 26) Rdr().SecondaryPosition = 0;
  Yield(c);
}
void Fw3_Next_Char() {
  const uint8_t c = Fw3_Step();
  if (c == 26) {
    ReaderState& r = Rdr();
    r.ExtraPosition = static_cast<int32_t>(static_cast<uint32_t>(r.ExtraPosition) | kFwEnded);
    r.AbsolutePosition = 0;
  }
  Yield(c);
}

bool Dw4_Open() {
  ReaderState& r = Rdr();
  Wps_Seek(0);
  if (!Wps_Head_Is(0, "\x80\x00\x00\x09\x20\x00\x4F\x7B\x4A\x5D\x18", 11)) return false;
  Forget_Blocks();
  r.AbsolutePosition = 0x00010001;
  r.SecondaryPosition = r.ExtraPosition = 0;
  return true;
}

bool Mmt_Open() {
  ReaderState& r = Rdr();
  Wps_Seek(0);
  const int size = r.DocumentSize;
  if (size % kSmallBlock != 0 || size < 2 * kSmallBlock) return false;
  if (!((Wps_Head(414) == '/' && Wps_Head(417) == '/') || (Wps_Head(406) == '/' && Wps_Head(409) == '/')))
    return false;
  const bool wide = Wps_Head(511) == 4;
  Forget_Blocks();
  r.ExtraPosition = kMmMap;
  r.AbsolutePosition = 0;
  r.SecondaryPosition = wide ? static_cast<int32_t>(kMmWide) : 0;
  return true;
}

bool Iwp_Open() {
  ReaderState& r = Rdr();
  Forget_Blocks();
  r.AbsolutePosition = r.SecondaryPosition = r.ExtraPosition = 0;
  return true;
}

bool Iwp_Plus_Open() {
  ReaderState& r = Rdr();
  Wps_Seek(0);
  const int size = r.DocumentSize;
  if (size % kSmallBlock != 0 || size < 3 * kSmallBlock || Wps_Head(0) != 0xFF) return false;
  Forget_Blocks();
  r.SecondaryPosition = 0;
  if (Load(kPlusFirst, kSmallBlock) > kPlusFirstBlockAt + 1) r.SecondaryPosition = Block_Word(kPlusFirstBlockAt);
  r.AbsolutePosition = kPlusTextStart;
  r.ExtraPosition = 0;
  return true;
}

bool Fw3_Open() {
  ReaderState& r = Rdr();
  Wps_Seek(0);
  if (Wps_Head(6) != 0xED || Wps_Head(7) != 0xFB || Wps_Head(8) != 0 || Wps_Head(9) != 0) return false;
  Forget_Blocks();
  r.SecondaryPosition = kFwFirstFrame;
  r.AbsolutePosition = r.ExtraPosition = 0;
  return true;
}

}  // namespace kelm
