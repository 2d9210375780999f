// The line layer: every document the engine indexes or shows is read here.
// A format reader delivers one-byte codes; this layer opens the document, pulls
// the codes (markup filter, paragraph spacing, OEM translation), cuts them
// into tokens, turns words into index keys and assembles display lines. The
// update run and browsing count words by the same rules, so a position
// recorded while indexing is found again while browsing.
#pragma once

#include <cstdint>

#include "engine/core/strings/short_string.h"
#include "engine/input/doc_tag.h"
#include "engine/input/reader_state.h"

namespace kelm {

using TTokenKind = uint8_t;
constexpr TTokenKind kTokWord = 0;
constexpr TTokenKind kTokOther = 1;
constexpr TTokenKind kTokEnd = 2;
constexpr TTokenKind kTokLineEnd = 3;
constexpr TTokenKind kTokParaEnd = 4;
constexpr TTokenKind kTokPage = 5;
constexpr TTokenKind kTokTab = 6;
constexpr TTokenKind kTokIndent = 7;
constexpr TTokenKind kTokNoOp = 8;
constexpr TTokenKind kTokAttrNormal = 9;   // codes 2, 3, 4, 5, 7 -> 9..13
constexpr TTokenKind kTokAttr7 = 13;

constexpr int kTokenMax = 74;   // characters kept of a word or other run
constexpr int kKeyMax = 20;     // characters of an index key
constexpr int kLineMax = 226;   // bytes of a display line

// Open results.
constexpr int16_t kOpenOk = 0;
constexpr int16_t kOpenCannot = 1;
constexpr int16_t kOpenWrongFormat = 2;
constexpr int16_t kOpenInUse = 3;

bool Line_Is_Control(uint8_t code);

// Opens a document with the current Format and Options; the first code is in
// CurrentChar afterwards. 0 open, 1 cannot be opened, 2 not of this format,
// 3 in use. Line_Close_Document must follow, also after a failed open.
int16_t Line_Open_Document(const ShortString& path);
void Line_Next_Char();
TTokenKind Line_Next_Token(ShortString& token, uint8_t max_length);
void Line_Word_To_Key(ShortString& word, uint8_t max_length);
void Line_Put_Token(int16_t& column, ShortString& line, uint8_t line_max, ShortString& token, TTokenKind kind,
                    bool& accepted, bool& line_done, bool& page_break, bool& paragraph_start, int16_t width,
                    bool hit);
void Line_Seek(int32_t absolute, int32_t secondary, int32_t extra);
// Gives up the document as corrupt (error 326, or the update run's report);
// reading then ends.
void Line_Abort_Corrupt();
void Line_Close_Document();

// The reader checkpoint (engine/input/doc_tag.h) as the line layer takes it.
using TLineCheckpoint = TDocTag;

// Records the current reading point.
TDocTag Line_Save_Checkpoint();
// Restores the fields of a checkpoint and seeks the reader there.
void Line_Restore_Checkpoint(const TDocTag& tag);

// Reads one display line (at most line_max bytes) through Line_Next_Token and
// Line_Put_Token, the way browsing builds its lines; `hit` says which words
// to mark (null: none). False at the end of the document (no line).
// `pending` carries a token that did not fit into the next line between
// calls; afterwards pending.line_start is the checkpoint of the line read. To
// read again from a line: Line_Restore_Checkpoint(its line_start), then a
// fresh LinePending whose paragraph_start is the line's prefix byte 1 == 16.
struct LinePending {
  ShortString token;
  TTokenKind kind = 0;
  bool has = false;
  bool paragraph_start = true;  // the next line starts a paragraph
  uint16_t paragraph = 0, word = 0;  // of the pending word
  TDocTag start;       // reading point before the pending token
  TDocTag line_start;  // reading point before the first token of the last line
};
using LineHitTest = bool (*)(uint16_t paragraph, uint16_t word, void* context);
bool Line_Read_Display_Line(ShortString& line, LinePending& pending, uint8_t line_max = kLineMax,
                            LineHitTest hit = nullptr, void* hit_context = nullptr);

}  // namespace kelm
