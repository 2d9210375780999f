/*
 * Turns the reader's token stream into numbered display lines with hits marked, and finds lines by
 * number or by hit. Recent lines sit in a small ring of slots; for others the reader goes back to
 * the checkpoint at the start of the line's block and reads forward. Checkpoints come from a full
 * scan or from stored records, and must exist before lines are asked for. Reader and cache have to
 * agree on the last line read, so code that moves the reader sets last_line_read to
 * kLastLineRepositions. Hits are kept as ascending position keys, which the searches compare with
 * line starts.
 */
#include "engine/retrieval/browse/display_line_cache.h"

#include <algorithm>
#include <string>

#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/input/reader_state.h"
#include "platform/byte_order.h"

namespace kelm {

namespace {

uint32_t Start_Key(const TLineStart& s) {
  return Docline_Pos_Key(static_cast<uint32_t>(s.paragraph), static_cast<uint32_t>(s.word));
}

const ShortString& Empty_Text() {
  static const ShortString empty{};
  return empty;
}

DisplayLineCache::Slot& Slot_At(DisplayLineCache& c, int s) {
  if (s < 0) Err_Internal("HrBrowse-901");
  if (s >= kLineCacheSlots) Err_Internal("HrBrowse-902");
  return c.slots[s];
}

const TLineRestart& Checkpoint(const DisplayLineCache& c, int32_t k) {
  if (k < 1 || k > static_cast<int32_t>(c.checkpoints.size())) Err_Internal("HrBrowse-801");
  return c.checkpoints[static_cast<size_t>(k - 1)];
}

bool Is_Hit(const DisplayLineCache& c, uint16_t paragraph, uint16_t word) {
  // The binary search relies on the ascending order that Docline_Set_Hits makes.
  return std::binary_search(c.hits.begin(), c.hits.end(), Docline_Pos_Key(paragraph, word));
}

// Reads the next token, recording the reader state before it.
void Next_Token(DisplayLineCache& c) {
  const ReaderState& r = Rdr();
  // Checkpoint and position are saved before the read, while token_paragraph and token_word are
  // taken after it, when the reader's counters stand at the token just read.
  c.token_start = Line_Save_Checkpoint();
  c.token_start_pos = {r.ParagraphNumber, r.WordNumber, r.PageNumber};
  c.token_kind = Line_Next_Token(c.token, 80);
  c.token_paragraph = r.ParagraphNumber;
  c.token_word = r.WordNumber;
  c.has_token = true;
}

// Two hit words in a row become one marked run: the second word loses its
// start mark and the marks between the two words go.
void Join_Hits(ShortString& line) {
  // With S as the start mark and e as a mark from 2 to 5, "S one e S two e" becomes "S one two e":
  // the last S goes, then the walk back to the S before it removes the e between them. A line
  // without a start mark is left alone.
  std::string s = line.str();
  size_t p = s.size();
  while (p > 0 && static_cast<uint8_t>(s[p - 1]) != kMarkHitStart) --p;
  if (p == 0) return;
  s.erase(p - 1, 1);
  size_t i = p - 1;
  while (i > 0 && static_cast<uint8_t>(s[i - 1]) != kMarkHitStart) {
    const uint8_t b = static_cast<uint8_t>(s[i - 1]);
    if (b >= 2 && b <= 5) s.erase(i - 1, 1);
    --i;
  }
  line = ShortString(s);
}

// Builds the next display line; its start and restart point come back too.
// The kind is negative when the document ended in the line; 0 when no line
// is left.
int8_t Read_Line(DisplayLineCache& c, ShortString& line, TLineStart& start, TLineRestart& restart) {
  line.clear();
  if (c.ended) return 0;
  int16_t column = 0;
  bool any = false, previous_hit = false;
  int8_t kind = kLinePlain;
  for (;;) {
    // A token that did not fit the previous line is still held and opens this one.
    if (!c.has_token) Next_Token(c);
    if (!any) {
      // Taken before Line_Put_Token is given the token and new_paragraph, so that a later Restore
      // resumes exactly where this line began.
      start = c.token_start_pos;
      restart.tag = c.token_start;
      restart.new_paragraph = c.new_paragraph;
      restart.paragraph = static_cast<uint16_t>(c.token_start_pos.paragraph);
      restart.word = static_cast<uint16_t>(c.token_start_pos.word);
    }
    const bool hit = c.token_kind == kTokWord && Is_Hit(c, c.token_paragraph, c.token_word);
    bool accepted = false, done = false, page = false;
    Line_Put_Token(column, line, kDisplayLineMax, c.token, c.token_kind, accepted, done, page, c.new_paragraph,
                   Rdr().LineWidth, hit);
    if (c.token_kind == kTokEnd) {
      c.ended = true;
      c.has_token = false;
      // The end token came before anything was put in the line, so there is no line to count;
      // otherwise the line is returned as the last one.
      if (!any) {
        line.clear();
        return 0;
      }
      ++c.lines_built;
      return static_cast<int8_t>(-kind);
    }
    // A refused token stays held for the next line.
    c.has_token = !accepted;
    if (accepted) {
      any = true;
      if (c.token_kind == kTokWord) {
        if (hit) {
          kind = kLineHit;
          if (previous_hit) Join_Hits(line);
        }
        // Only words change this, so a space or other token between two hit words does not break
        // the marked run.
        previous_hit = hit;
      }
    }
    if (done) {
      ++c.lines_built;
      // Looking at the next token tells whether the document ends in this line.
      if (!c.has_token) Next_Token(c);
      // The last line is thus reported with a negative kind right away, and a caller need not ask
      // again to learn that nothing follows.
      if (c.token_kind == kTokEnd) {
        c.ended = true;
        c.has_token = false;
        return static_cast<int8_t>(-kind);
      }
      return kind;
    }
  }
}

void Restore(DisplayLineCache& c, const TLineRestart& cp) {
  Line_Restore_Checkpoint(cp.tag);
  // The reader's runaway guard counts words since the open; a re-read is not
  // a runaway.
  Rdr().WordCount = 0;
  c.new_paragraph = cp.new_paragraph;
  // A held token belongs to the place the reader has just left.
  c.has_token = false;
  c.ended = false;
}

// Positions the reader at the start of the block holding line n and returns
// the number of the line before that block.
int32_t Reposition(DisplayLineCache& c, int32_t n) {
  // With L lines per block, line L+1 gives k = 2 and the result L. If there are fewer checkpoints
  // than that, the last one is used and the lines after it are read through.
  int32_t k = (n - 1) / kLinesPerCheckpoint + 1;
  k = std::min<int32_t>(k, static_cast<int32_t>(c.checkpoints.size()));
  if (k < 1) Err_Internal("HrBrowse-801");
  Restore(c, Checkpoint(c, k));
  return kLinesPerCheckpoint * (k - 1);
}

void Fill_Slot(DisplayLineCache& c, int32_t n) {
  DisplayLineCache::Slot& s = Slot_At(c, c.next_slot);
  // The slot is set to an empty line beyond the document first, which is what stays when no line
  // can be read.
  s.text.clear();
  s.kind = kLineBeyond;
  s.start = TLineStart{};
  if (n <= c.line_count) {
    ShortString line;
    TLineStart start;
    TLineRestart restart;
    const int8_t kind = Read_Line(c, line, start, restart);
    if (kind == 0) {
      c.line_count = n - 1;  // the document is shorter than recorded
    } else {
      s.text = line;
      s.kind = kind;
      s.start = start;
      // A negative kind marks the last line, so the count is corrected to it.
      if (kind < 0) c.line_count = n;
    }
  }
  // The number is noted even for a line beyond the end, because Slot_Of_Line looks up the line it
  // asked for afterwards.
  s.line = n;
  c.next_slot = (c.next_slot + 1) % kLineCacheSlots;
  c.last_line_read = n;
}

int Cached_Slot(const DisplayLineCache& c, int32_t n) {
  for (int s = 0; s < kLineCacheSlots; ++s)
    if (c.slots[s].line == n) return s;
  return -1;
}

// The slot holding line n, read when it is not cached (n in 1..line count).
DisplayLineCache::Slot& Slot_Of_Line(DisplayLineCache& c, int32_t n) {
  int s = Cached_Slot(c, n);
  if (s >= 0) return c.slots[s];
  // Reading straight on needs no repositioning; any other line starts again from its block's
  // checkpoint.
  if (n != c.last_line_read + 1) c.last_line_read = Reposition(c, n);
  while (c.last_line_read < n) Fill_Slot(c, c.last_line_read + 1);
  s = Cached_Slot(c, n);
  if (s < 0) Err_Internal("HrBrowse-701");
  return c.slots[s];
}

uint32_t Line_Key(DisplayLineCache& c, int32_t n) { return Start_Key(Docline_Line_Position(c, n)); }

}  // namespace

// Gives 0 when a lies before b, 1 when they are equal and 2 when a lies after b: paragraph 3 word
// 5 against paragraph 3 word 7 gives 0.
int Docline_Compare_Pos(uint16_t para_a, uint16_t word_a, uint16_t para_b, uint16_t word_b) {
  const uint32_t a = Docline_Pos_Key(para_a, word_a), b = Docline_Pos_Key(para_b, word_b);
  return a < b ? 0 : (a == b ? 1 : 2);
}

void Docline_Set_Hits(DisplayLineCache& c, const TReference* refs, int32_t count) {
  c.hits.clear();
  if (!refs || count <= 0) return;
  c.hits.reserve(static_cast<size_t>(count));
  // Filled from the back, so that hit 1 is the first in the document.
  for (int32_t i = count - 1; i >= 0; --i) c.hits.push_back(Docline_Pos_Key(refs[i].paragraph, refs[i].word));
  // The list is in descending order already; a stray entry must not break the
  // searches, so the order is made sure of.
  std::sort(c.hits.begin(), c.hits.end());
}

void Browse_Reset_Line_Cache(DisplayLineCache& c) {
  for (DisplayLineCache::Slot& s : c.slots) s = DisplayLineCache::Slot{};
  c.next_slot = 0;
  c.last_line_read = 0;
  c.line_count = 0;
  c.multi_page = false;
  c.checkpoints.clear();
  c.has_token = false;
  // The first line of a document begins a paragraph. The hits are not touched here;
  // Docline_Set_Hits replaces them.
  c.new_paragraph = true;
  c.ended = false;
}

void Browse_New_Checkpoint(DisplayLineCache& c, int32_t k, const TLineRestart& cp) {
  // Checkpoints are only added past the end, so one already there cannot be overwritten.
  if (k <= static_cast<int32_t>(c.checkpoints.size())) Err_Internal("HrBrowse-701");
  c.checkpoints.resize(static_cast<size_t>(k));
  c.checkpoints[static_cast<size_t>(k - 1)] = cp;
}

void Browse_Scan_Checkpoints(DisplayLineCache& c) {
  int32_t lines = 0;
  int32_t last_page = 1;
  ShortString line;
  TLineStart start;
  TLineRestart restart;
  for (;;) {
    const int8_t kind = Read_Line(c, line, start, restart);
    if (kind == 0) break;
    ++lines;
    if ((lines - 1) % kLinesPerCheckpoint == 0) {
      Browse_New_Checkpoint(c, (lines - 1) / kLinesPerCheckpoint + 1, restart);
      Msg_Send_Busy();
    }
    last_page = start.page;
    if (kind < 0 || Err_Flag()) break;
  }
  c.line_count = lines;
  c.multi_page = last_page > 1;
  // The reader now stands where the scan stopped, so the next line asked for has to reposition it.
  c.last_line_read = kLastLineRepositions;
}

TLineRestart Docline_Restart_From_Tag(const uint8_t* rec) {
  TLineRestart r;
  // The whole record is kept as the reader's tag. Word and paragraph are also unpacked so that
  // searches can compare block starts without moving the reader, and Restore needs new_paragraph.
  std::copy(rec, rec + TDocTag::kSize, r.tag.bytes);
  // Stored layout: W at 12, P at 14, NewP at 16, Page at 18.
  r.word = LoadLe16(rec + 12);
  r.paragraph = LoadLe16(rec + 14);
  r.new_paragraph = rec[16] != 0;
  return r;
}

void Browse_Load_Stored_Checkpoints(DisplayLineCache& c, const std::vector<uint8_t>& tags, int32_t stored_lines) {
  // The division drops an incomplete record at the end.
  const size_t n = tags.size() / TDocTag::kSize;
  c.checkpoints.reserve(n);
  int32_t last_page = 1;
  for (size_t i = 0; i < n; ++i) {
    const TLineRestart r = Docline_Restart_From_Tag(tags.data() + i * TDocTag::kSize);
    Browse_New_Checkpoint(c, static_cast<int32_t>(c.checkpoints.size()) + 1, r);
    last_page = static_cast<int16_t>(LoadLe16(tags.data() + i * TDocTag::kSize + 18));
    if (i % 90 == 89) {
      Msg_Send_Busy();
      if (Err_Flag()) break;
    }
  }
  c.multi_page = last_page > 1;
  // This count is the record's claim; Fill_Slot lowers it when the text ends sooner.
  c.line_count = std::max<int32_t>(stored_lines, 0);
  c.last_line_read = kLastLineRepositions;
}

// The reference points into a ring slot that later reads overwrite, so a caller who keeps the text
// must copy it.
const ShortString& Docline_Get_Line(DisplayLineCache& c, int32_t n) {
  if (n < 1 || n > c.line_count) return Empty_Text();
  return Slot_Of_Line(c, n).text;
}

int8_t Docline_Line_Kind(DisplayLineCache& c, int32_t n) {
  if (n < 1 || n > c.line_count) return kLineBeyond;
  return Slot_Of_Line(c, n).kind;
}

bool Docline_Line_Has_Hit(DisplayLineCache& c, int32_t n) {
  if (n < 1 || n > c.line_count) return false;
  const DisplayLineCache::Slot& s = Slot_Of_Line(c, n);
  // The last line carries its kind negated, so both signs count as a hit line.
  if (s.kind != kLineHit && s.kind != -kLineHit) return false;
  return s.text.view().find(static_cast<char>(kMarkHitStart)) != std::string_view::npos;
}

TLineStart Docline_Line_Position(DisplayLineCache& c, int32_t n) {
  if (n < 1 || n > c.line_count) return TLineStart{};
  return Slot_Of_Line(c, n).start;
}

int16_t Docline_Page_Of_Line(DisplayLineCache& c, int32_t n) {
  n = std::min(n, c.line_count);
  if (n < 1) return 1;
  const TLineStart s = Docline_Line_Position(c, n);
  return static_cast<int16_t>(s.page < 1 ? 1 : s.page);
}

int32_t Browse_Line_With_Hit_After(DisplayLineCache& c, int32_t n) {
  if (c.hits.empty()) return 0;
  if (n < 1) {
    n = 0;
    if (Docline_Line_Has_Hit(c, 1)) return 1;
  }
  const int32_t a = n + 1;
  if (a > c.line_count) return 0;
  if (Docline_Line_Has_Hit(c, a)) return a;
  // A line's key is the reader's position before its first token. If the line before ended with
  // word 12 of paragraph 3, the key stands for word 12: a hit on word 12 lies in the line before,
  // one on word 13 in this line or later.
  const uint32_t key_a = Line_Key(c, a);
  // The first hit after line a's start.
  const auto it = std::upper_bound(c.hits.begin(), c.hits.end(), key_a);
  if (it == c.hits.end()) return 0;
  const uint32_t hit = *it;
  // Jump to the block of the hit instead of reading every line before it.
  int32_t k = (std::max(n, 1) - 1) / kLinesPerCheckpoint + 1;
  const int32_t count = static_cast<int32_t>(c.checkpoints.size());
  k = std::min(k, count);
  while (k < count) {
    const TLineRestart& next = Checkpoint(c, k + 1);
    // Stops at the last block that begins before the hit.
    if (Docline_Pos_Key(next.paragraph, next.word) >= hit) break;
    ++k;
  }
  int32_t line = std::max<int32_t>(kLinesPerCheckpoint * (k - 1) + 1, a);
  while (line <= c.line_count && Line_Key(c, line) < hit) ++line;
  if (line > c.line_count) {
    line = c.line_count;  // the hit lies in the last line
  } else if (Line_Key(c, line) != key_a) {
    --line;  // the hit lies inside the line before
  }
  const int32_t from = line;
  while (!Docline_Line_Has_Hit(c, line)) {
    if (line >= c.line_count) break;
    ++line;
    // Looks at most two blocks further for a marked line, then reports none.
    if (line - from > 2 * kLinesPerCheckpoint) return 0;
  }
  return line == n ? 0 : line;
}

int32_t Browse_Line_With_Hit_Before(DisplayLineCache& c, int32_t n) {
  if (c.hits.empty()) return 0;
  // A number past the end means "from after the last line", so the last line is searched too.
  if (n > c.line_count) n = c.line_count + 1;
  if (n < 2) return 0;
  if (Docline_Line_Has_Hit(c, n - 1)) return n - 1;
  const uint32_t key_s = Line_Key(c, n - 1);
  // The last hit at or before line n-1's start.
  auto it = std::upper_bound(c.hits.begin(), c.hits.end(), key_s);
  if (it == c.hits.begin()) return 0;
  // upper_bound points past the last hit that is not after the key, so one step back gives that
  // hit.
  const uint32_t hit = *--it;
  int32_t k = (n - 2) / kLinesPerCheckpoint + 1;
  k = std::min<int32_t>(k, static_cast<int32_t>(c.checkpoints.size()));
  while (k >= 1) {
    const TLineRestart& cp = Checkpoint(c, k);
    if (Docline_Pos_Key(cp.paragraph, cp.word) < hit) break;
    --k;
  }
  if (k < 1) return Docline_Line_Has_Hit(c, 1) ? 1 : 0;
  int32_t line = std::min(kLinesPerCheckpoint * (k - 1) + 1, c.line_count);
  while (line <= c.line_count && Line_Key(c, line) < hit) ++line;
  // The loop stopped at the first line starting at or after the hit, so the hit lies in the line
  // before.
  --line;
  while (line > 1 && !Docline_Line_Has_Hit(c, line)) --line;
  return std::max(line, 1);
}

// Finds where a hit word begins by reading tokens from the last checkpoint before it. The three
// results are the first 12 bytes of the reader state saved just before that word; they stay 0 when
// the hit is not found.
bool Docline_Hit_Context(DisplayLineCache& c, int32_t hit, int32_t out[3]) {
  out[0] = out[1] = out[2] = 0;
  if (hit < 1 || hit > static_cast<int32_t>(c.hits.size()) || c.checkpoints.empty()) return false;
  const uint32_t target = c.hits[static_cast<size_t>(hit - 1)];
  int32_t k = 1;
  const int32_t count = static_cast<int32_t>(c.checkpoints.size());
  while (k < count) {
    const TLineRestart& next = Checkpoint(c, k + 1);
    if (Docline_Pos_Key(next.paragraph, next.word) >= target) break;
    ++k;
  }
  Restore(c, Checkpoint(c, k));
  // The reader is no longer where the cache left it.
  c.last_line_read = kLastLineRepositions;
  const ReaderState& r = Rdr();
  ShortString token;
  bool found = false;
  for (;;) {
    // Saved before each token, since a match is known only once the token has been read.
    const TDocTag before = Line_Save_Checkpoint();
    const TTokenKind kind = Line_Next_Token(token, 80);
    if (kind == kTokEnd || Err_Flag()) break;
    if (Docline_Pos_Key(r.ParagraphNumber, r.WordNumber) == target) {
      out[0] = LoadLeI32(before.bytes + 0);
      out[1] = LoadLeI32(before.bytes + 4);
      out[2] = LoadLeI32(before.bytes + 8);
      found = true;
      break;
    }
  }
  c.has_token = false;
  return found;
}

}  // namespace kelm
