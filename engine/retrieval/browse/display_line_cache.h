// The display line cache of an open document: the lines the caller asked for
// last (36 of them, replaced in turn), and a reader checkpoint at the start of
// every 18th line, so that any line is re-read from at most 17 lines before it.
// Lines are built here from the line layer's tokens, with the document's hits
// (DocumentHitList of the current slot) marked in-band: byte 6 starts a hit,
// byte 2 ends it; adjacent hit words form one marked run.
//
// Every routine works on the reader state of the current document slot: the
// caller makes the document's slot current first.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/strings/short_string.h"
#include "engine/input/line_layer.h"
#include "engine/lists/reference.h"

namespace kelm {

constexpr int kLineCacheSlots = 36;
constexpr int kLinesPerCheckpoint = 18;
constexpr int kDisplayLineMax = 226;
constexpr int32_t kLastLineRepositions = 2147483646;  // the next request repositions
constexpr uint8_t kMarkHitStart = 6;
constexpr uint8_t kMarkHitEnd = 2;

// Line kinds: plain, holding a hit, negative when the document ended there;
// -1 for a line beyond the end.
constexpr int8_t kLinePlain = 1;
constexpr int8_t kLineHit = 2;
constexpr int8_t kLineBeyond = -1;

// Where a line starts in the reader's terms (-1s beyond the end).
struct TLineStart {
  int32_t paragraph = -1;
  int32_t word = -1;
  int32_t page = -1;
};

// What re-reading from the start of a line needs: the reader's checkpoint and
// whether the line starts a paragraph (the builder's new-paragraph byte).
struct TLineRestart {
  TDocTag tag;
  bool new_paragraph = true;
  uint16_t paragraph = 0, word = 0;  // the reader's position at the line start
};
// A checkpoint stored at indexing time (24 bytes).
TLineRestart Docline_Restart_From_Tag(const uint8_t* record);

struct DisplayLineCache {
  struct Slot {
    int32_t line = -1;
    int8_t kind = 0;
    TLineStart start;
    ShortString text;
  };
  Slot slots[kLineCacheSlots];
  int next_slot = 0;  // 0-based: the slot the next line read replaces
  int32_t last_line_read = 0;
  int32_t line_count = 0;
  bool multi_page = false;
  std::vector<TLineRestart> checkpoints;  // checkpoint k at index k-1

  // The builder between lines: the token read but not yet placed.
  ShortString token;
  TTokenKind token_kind = 0;
  bool has_token = false;
  uint16_t token_paragraph = 0, token_word = 0;
  TDocTag token_start;
  TLineStart token_start_pos;
  bool new_paragraph = true;
  bool ended = false;  // the end of the document was met

  // The document's hits in reading order: (paragraph << 16 | word), ascending.
  std::vector<uint32_t> hits;

  // Counts lines built (tests watch re-reads through it).
  int64_t lines_built = 0;
};

inline uint32_t Docline_Pos_Key(uint32_t paragraph, uint32_t word) { return (paragraph << 16) | (word & 0xFFFF); }

// The hits of the open document: the references of a list in descending order
// (DocumentHitList), taken in reading order.
void Docline_Set_Hits(DisplayLineCache& c, const TReference* refs, int32_t count);

// 0 when a lies before b, 1 equal, 2 after (paragraph first, then word).
int Docline_Compare_Pos(uint16_t para_a, uint16_t word_a, uint16_t para_b, uint16_t word_b);

// Empties the cache and the checkpoints; reading starts at the reader's
// current (start) position.
void Browse_Reset_Line_Cache(DisplayLineCache& c);
// Reads the whole document once, making a checkpoint every 18 lines, and
// sets the line count. Stops early (keeping what it found) on an abort.
void Browse_Scan_Checkpoints(DisplayLineCache& c);
// Uses checkpoints stored at indexing time (`tags`: 24 bytes each, in line
// order) and the stored line count instead of a scan.
void Browse_Load_Stored_Checkpoints(DisplayLineCache& c, const std::vector<uint8_t>& tags, int32_t stored_lines);
void Browse_New_Checkpoint(DisplayLineCache& c, int32_t k, const TLineRestart& cp);

// Line n (1..line count), empty outside; the text keeps its marks and bytes 0.
const ShortString& Docline_Get_Line(DisplayLineCache& c, int32_t n);
int8_t Docline_Line_Kind(DisplayLineCache& c, int32_t n);
bool Docline_Line_Has_Hit(DisplayLineCache& c, int32_t n);
TLineStart Docline_Line_Position(DisplayLineCache& c, int32_t n);
// The page of line n, n clamped to 1..line count.
int16_t Docline_Page_Of_Line(DisplayLineCache& c, int32_t n);

// Next and previous line holding a hit (0: none).
int32_t Browse_Line_With_Hit_After(DisplayLineCache& c, int32_t n);
int32_t Browse_Line_With_Hit_Before(DisplayLineCache& c, int32_t n);

// Where hit number `hit` (1.. in reading order) begins: the reader's three
// position values; false (zeros) outside 1..hit count or past the end.
bool Docline_Hit_Context(DisplayLineCache& c, int32_t hit, int32_t out[3]);

}  // namespace kelm
