/*
 * Turns the codes of the current document reader into tokens and lays the tokens out as display
 * lines. Raw calls the reader and guards against endless loops, Line_Next_Char filters and
 * translates, Line_Next_Token groups codes and numbers words and paragraphs, and Line_Put_Token
 * places one token under the width and byte limits. The layers share the state behind Rdr(), with
 * one code of look-ahead in CurrentChar, which must be loaded before the first token is read.
 * Checkpoints save that state between tokens so that reading can resume there.
 */
#include "engine/input/line_layer.h"

#include <algorithm>
#include <cstring>

#include "engine/core/code_pages/char_tables.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/code_pages/language.h"
#include "engine/core/strings/numbers.h"
#include "engine/input/byte_source.h"
#include "engine/input/reader_registry.h"
#include "engine/input/input_settings.h"
#include "engine/input/memory_image.h"

namespace kelm {

// Gives up a document whose reader outruns its data: error 326, or the update
// run's corrupt-document report when it asked for one. Reading then ends.
void Line_Abort_Corrupt() {
  ReaderState& r = Rdr();
  // Reports once for each abort; the flag stays set until Line_Seek or Line_Open_Document clears
  // it.
  if (!r.aborted) {
    if (CorruptReportHook hook = Input_Corrupt_Report_Hook()) {
      hook();
    } else {
      Err_Report(kErrCorruptDocument, {});
    }
  }
  r.aborted = true;
  // 26 is the end code, so Line_Next_Token returns kTokEnd from here on.
  r.CurrentChar = 26;
}

namespace {

constexpr uint8_t kControlSet[] = {2, 3, 4, 5, 7, 8, 9, 12, 13, 14, 26};
constexpr int kTagReadMax = 80;


// A reader may deliver several codes per byte (blanks for a tab) but never
// without bound: past this many codes since the last seek it is looping.
int64_t Code_Limit() {
  // A document of 1000 bytes may deliver 16 * 1000 + 65536 = 81536 codes. The product is taken in
  // 64 bits because 16 times a large size would overflow 32.
  const int32_t size = Rdr().DocumentSize;
  return size > 0 ? int64_t{16} * size + 65536 : int64_t{1} << 28;
}

// A reader keeps all it needs to resume in the three positions, so every code
// it delivers moves at least one of them (a pending blank, a held character,
// a byte consumed). One that delivers this many codes in a row without moving
// them makes no progress and would never reach the end.
constexpr int32_t kStallLimit = 4096;

bool Stalled() {
  ReaderState& r = Rdr();
  int32_t* last = r.stall_position;
  // The end code counts as progress, since a reader at the end may repeat 26 without moving.
  if (r.CurrentChar == 26 || last[0] != r.AbsolutePosition || last[1] != r.SecondaryPosition ||
      last[2] != r.ExtraPosition) {
    last[0] = r.AbsolutePosition;
    last[1] = r.SecondaryPosition;
    last[2] = r.ExtraPosition;
    r.stalled_calls = 0;
    return false;
  }
  return ++r.stalled_calls > kStallLimit;
}

// One call of the reader; 26 once the document was given up.
uint8_t Raw() {
  ReaderState& r = Rdr();
  if (r.aborted || !r.ReaderProc) return 26;
  r.ReaderProc();
  if (++r.codes_since_seek > Code_Limit() || Stalled()) {
    Line_Abort_Corrupt();
    return 26;
  }
  return r.CurrentChar;
}

// The next code that is not 0 (the markup filter's look-ahead).
uint8_t Raw_Non_Zero() {
  uint8_t c;
  // Ends even when the reader gives nothing but zeros, because Raw then gives up the document and
  // returns 26.
  do c = Raw();
  while (c == 0);
  return c;
}

// Markup filter over one code; 0 when the code yields nothing.
uint8_t Filter(uint8_t c) {
  // A single > is dropped and the code after it is delivered unfiltered, so a doubled > yields
  // one, just as a doubled < does below.
  if (c == '>') return Raw();
  if (c != '<') return c;
  uint8_t n = Raw_Non_Zero();
  if (n == '<') return '<';
  char tag[8];
  int kept = 0, read = 0;
  while (n != '>') {
    if (n == 26) return 26;
    // Only the first eight characters are kept, in upper case, so r works like R; the rest of a
    // longer tag is read and ignored.
    if (kept < 8) tag[kept++] = Chr_Upper(static_cast<char>(n));
    // A tag that never closes is abandoned after its 80th character; what
    // follows is read as usual.
    if (++read == kTagReadMax) return 0;
    n = Raw_Non_Zero();
  }
  const std::string_view t(tag, kept);
  int32_t v = 0;
  // A number stands for a character code: 65 gives A, 9 and 13 pass as they are, 20 gives a blank
  // and 200 gives nothing.
  if (!t.empty() && Str_To_Int(t, v)) {
    if (v == 9 || v == 13) return static_cast<uint8_t>(v);
    if (v < 32) return ' ';
    if (v <= 127) return static_cast<uint8_t>(v);
    return 0;
  }
  if (t == "R") return 13;
  if (t == "T") return 9;
  return 0;
}

bool Oem_Format(uint8_t f) { return f == 2 || f == 8 || f == 38 || f == 45; }

void Next_Paragraph() {
  ReaderState& r = Rdr();
  // When the number comes round to 0, the flag records that paragraph numbers are no longer unique
  // in this document.
  if (++r.ParagraphNumber == 0) r.paragraph_wrap = true;
}

}  // namespace

bool Line_Is_Control(uint8_t code) {
  for (uint8_t c : kControlSet)
    if (c == code) return true;
  return false;
}

int16_t Line_Open_Document(const ShortString& path) {
  ReaderState& r = Rdr();
  r.markup_filter = (r.Options & kOptVentura) != 0;
  // The wide setting loses two columns, and the result is held between 8 and 226: 132 gives 130,
  // and 300 gives 226.
  int w = (r.Options & kOptWideLines) ? Input_Wide_Width() - 2 : 78;
  r.LineWidth = static_cast<int16_t>(std::clamp(w, 8, 226));
  // With both options set, the double-spaced value 3 wins because it is assigned last.
  r.spacing = 1;
  if (r.Options & kOptHardSpaced) r.spacing = 2;
  if (r.Options & kOptDoubleSpaced) r.spacing = 3;
  r.spacing_counter = 0;
  if (!r.keep_path) r.DocumentPath = path;
  r.word_wrap = false;
  r.paragraph_wrap = false;
  r.text_cut.clear();
  r.aborted = false;
  r.codes_since_seek = 0;
  r.words_since_seek = 0;
  r.stalled_calls = 0;
  const int16_t result = Doc_Open_Reader(path);
  r.keep_path = false;
  r.document_open = true;
  return result;
}

void Line_Next_Char() {
  ReaderState& r = Rdr();
  uint8_t c = 0;
  while (c == 0) {
    c = Raw();
    if (r.markup_filter && !r.aborted) c = Filter(c);
    if (c == 0) continue;
    if (r.spacing > 1) {
      if (c == 14) {
        // Only an unbroken run of paragraph ends counts as one. With spacing 2 the first 14
        // becomes a line end and a second directly after it stays 14; any other code in between
        // starts the count again.
        if (++r.spacing_counter < r.spacing) {
          c = 13;
        } else {
          r.spacing_counter = 0;
        }
      } else {
        r.spacing_counter = 0;
      }
    }
    if ((r.Options & kOptOem) && Oem_Format(r.Format) && c >= 128) c = Chr_Oem_To_Ansi_Table()[c - 128];
  }
  r.CurrentChar = c;
}

// Works from the code already in CurrentChar and, except at a page break or the end, leaves the
// first code after the token there. Characters past the length limit are consumed but not kept, so
// a long run is one shortened token and not several.
TTokenKind Line_Next_Token(ShortString& token, uint8_t max_length) {
  ReaderState& r = Rdr();
  token.clear();
  const size_t limit = std::min<size_t>(kTokenMax, max_length);
  uint8_t c = r.CurrentChar;
  if (Line_Is_Control(c)) {
    switch (c) {
      case 26:
        return kTokEnd;
      case 12:
        // The code after the page break is not fetched yet; the next call starts from 0 and
        // fetches it then.
        r.CurrentChar = 0;
        return kTokPage;
      case 14:
        // A paragraph without words does not use up a number, so blank lines leave the numbering
        // alone.
        if (r.WordNumber != 0) Next_Paragraph();
        r.WordNumber = 0;
        Line_Next_Char();
        return kTokParaEnd;
      case 13:
        Line_Next_Char();
        return kTokLineEnd;
      case 9:
        Line_Next_Char();
        return kTokTab;
      case 8:
        Line_Next_Char();
        return kTokIndent;
      default: {  // attributes 2, 3, 4, 5, 7
        // Codes 2 to 5 map to consecutive kinds. 7 is named separately because 6 is not a control
        // code. Line_Put_Token maps the kinds back.
        const TTokenKind k = c == 7 ? kTokAttr7 : static_cast<TTokenKind>(kTokAttrNormal + (c - 2));
        Line_Next_Char();
        return k;
      }
    }
  }
  const uint8_t* cls = Input_Class_Table();
  const bool dots = Input_Dot_Handling();
  if (cls[c] == 0) {
    while (!Line_Is_Control(c) && cls[c] == 0) {
      if (token.size() < limit) token += static_cast<char>(c);
      Line_Next_Char();
      c = r.CurrentChar;
    }
    return kTokOther;
  }

  // Stays kTokOther until a kept character of class 2 turns up, so a run of joining characters
  // alone is no word, nor is a run of dots under dot handling.
  TTokenKind kind = kTokOther;
  const int lang = Lang_Index_Language();
  const bool mbcs = Lang_Is_Mbcs(lang);
  const bool ideographic = mbcs && Lang_Is_Ideographic(lang);
  const bool lead_start = mbcs && Chr_Is_Lead_Byte(c);
  const int32_t first_secondary = r.SecondaryPosition;
  int32_t last_secondary = r.SecondaryPosition;
  size_t run = 0;  // characters of the run, kept or not
  for (;;) {
    // The second byte of a double-byte pair belongs to the token whatever its class says; judged
    // by class, it could split the pair.
    const bool completes_pair = mbcs && (run % 2 == 1) && lead_start && !Line_Is_Control(c);
    if (!completes_pair) {
      if (cls[c] == 0 || Line_Is_Control(c)) break;
      if (mbcs && run > 0) {
        const bool lead = Chr_Is_Lead_Byte(c);
        // Double-byte and single-byte characters never share a token. Two pairs followed by the
        // letter a give two tokens, or three in an ideographic language, where each pair stands
        // alone.
        if (lead != lead_start) break;
        if (ideographic && lead_start && run >= 2) break;
      }
    }
    if (token.size() < limit) {
      token += static_cast<char>(c);
      if (cls[c] == 2 && !(c == '.' && dots)) kind = kTokWord;
      if (completes_pair) kind = kTokWord;
    }
    // Taken before the next code is read, so it belongs to the last character of the token and not
    // to the look-ahead.
    last_secondary = r.SecondaryPosition;
    ++run;
    Line_Next_Char();
    c = r.CurrentChar;
  }
  if (kind == kTokWord && (r.Format == 50 || r.Format == 66)) {
    // In these two formats the position also carries flags: a value with any of its low four bits
    // set, or with 2 in its top byte, makes the text not a word. 0x10 passes, 0x02000000 does not.
    const uint32_t s = static_cast<uint32_t>(last_secondary);
    if ((s & 0xF) != 0 || (s >> 24) == 2) kind = kTokOther;
  }
  if (kind == kTokWord && r.Format == 39 && token[0] >= '0' && token[0] <= '9' &&
      (static_cast<uint32_t>(first_secondary) >> 16) == 1)
    kind = kTokOther;
  // Only what is still a word here moves the numbers; the text ruled out above takes none.
  if (kind == kTokWord) {
    ++r.WordCount;
    // When the word number wraps to 0, the paragraph number moves on, so that this word does not
    // share its address with an earlier one.
    if (++r.WordNumber == 0) {
      Next_Paragraph();
      r.word_wrap = true;
    }
    // More words than bytes: the reader is looping over corrupt data.
    if (r.DocumentSize > 0 && ++r.words_since_seek > r.DocumentSize) {
      Line_Abort_Corrupt();
      return kTokEnd;
    }
  }
  return kind;
}

// Turns a word into the form used as a key: upper case, with only class 2 characters kept. A word
// in double quotes keeps all its characters and loses just the quotes. Double-byte pairs are
// copied unchanged.
void Line_Word_To_Key(ShortString& word, uint8_t max_length) {
  const uint8_t* cls = Input_Class_Table();
  const size_t n = word.size();
  const bool quoted = n > 2 && word[0] == '"' && word[n - 1] == '"';
  const bool mbcs = Lang_Is_Mbcs(Lang_Index_Language());
  ShortString key;
  bool had_lead = false;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = static_cast<uint8_t>(word[i]);
    if (mbcs && Chr_Is_Lead_Byte(c)) {
      key += static_cast<char>(c);
      if (i + 1 < n) key += word[++i];
      had_lead = true;
      continue;
    }
    const uint8_t u = Chr_Upper(c);
    if (quoted || (cls[u] == 2 && key.size() < kKeyMax)) key += static_cast<char>(u);
  }
  // Pairs are added in the loop without a length check, so the limit is applied to them here.
  if (had_lead && !quoted && key.size() > kKeyMax) key.resize(kKeyMax);
  // All trailing dots go, and leading ones as long as a character is left: .NET. becomes NET,
  // while U.S. becomes U.S. without its last dot. Quoted words still have their quotes at this
  // point, which shield the dots inside.
  if (Input_Dot_Handling()) {
    size_t len = key.size();
    while (len > 0 && key[len - 1] == '.') --len;
    key.resize(len);
    size_t start = 0;
    while (key.size() - start > 1 && key[start] == '.') ++start;
    if (start) key = ShortString(key.view().substr(start));
  }
  if (quoted && key.size() >= 2 && key[0] == '"' && key.back() == '"')
    key = ShortString(key.view().substr(1, key.size() - 2));
  if (key.size() > max_length) key.resize(max_length);
  word = key;
}

void Line_Put_Token(int16_t& column, ShortString& line, uint8_t line_max, ShortString& token, TTokenKind kind,
                    bool& accepted, bool& line_done, bool& page_break, bool& paragraph_start, int16_t width,
                    bool hit) {
  ReaderState& r = Rdr();
  const bool text = kind == kTokWord || kind == kTokOther;
  // A word must end two columns before other text: at width 78 its limit is 76, and the next line
  // cuts it to 74 characters, which still fit from column 2.
  if (kind == kTokWord) width = static_cast<int16_t>(width - 2);
  const int max_token = std::max(0, width - 2);
  if (static_cast<int>(token.size()) > max_token) token.resize(static_cast<size_t>(max_token));
  if (kind == kTokOther)
    for (size_t i = 0; i < token.size(); ++i)
      if (token[i] == 1) token[i] = 0;
  // paragraph_start goes in and out: it may come in set only with an empty line, and a paragraph
  // end sets it for the line after.
  if (paragraph_start && !line.empty()) Err_Internal("HrWpLine-102");
  bool fresh = false;
  if (line.empty()) {
    fresh = true;
    column = 2;
    // Each line opens with three bytes, the second being 16 at the start of a paragraph. Then come
    // zeros for the indent, one per column, and the current attribute, so a line can be shown
    // without the one before it.
    line += '\x02';
    line += static_cast<char>(paragraph_start ? 16 : 0);
    line += '\0';
    int d = std::max(r.indent, r.hanging_indent);
    // Gives up the indent when the token would not fit behind it; otherwise the token would be
    // refused on every new line and reading would never advance.
    if (text && width < d + static_cast<int>(token.size()) + 2) d = 0;
    for (int i = 1; i < d && line.size() + 1 < line_max; ++i) line += '\0';
    column = static_cast<int16_t>(column + d - 1);
    line += static_cast<char>(r.attribute);
  }
  accepted = true;
  line_done = false;
  page_break = false;
  paragraph_start = false;
  // Returns 0 for an overfull line, where the unsigned subtraction would wrap to a huge number.
  const auto room = [&]() -> size_t { return line.size() < line_max ? line_max - line.size() : 0; };
  switch (kind) {
    case kTokWord:
    case kTokOther: {
      if (static_cast<int>(token.size()) + column > width) {
        accepted = false;
        line_done = true;
        break;
      }
      // Marks take bytes but no column: a line near its byte limit takes the
      // token on the next line (or cut, when nothing else is on this one).
      const size_t marks = hit ? (r.attribute != 2 ? 3 : 2) : 0;
      if (token.size() + marks > room()) {
        if (!fresh) {
          accepted = false;
          line_done = true;
          break;
        }
        token.resize(room() > marks ? room() - marks : 0);
      }
      if (hit) line += '\x06';
      line += token.view();
      column = static_cast<int16_t>(column + token.size());
      if (hit) {
        line += '\x02';
        if (r.attribute != 2) line += static_cast<char>(r.attribute);
      }
      break;
    }
    case kTokEnd:
      line_done = true;
      accepted = false;
      break;
    case kTokLineEnd:
      // The left indent is kept over a line end, so the following lines stay indented until a
      // paragraph end sets it back to 1.
      r.hanging_indent = 1;
      line_done = true;
      break;
    case kTokParaEnd:
      r.indent = 1;
      r.hanging_indent = 1;
      paragraph_start = true;
      line_done = true;
      break;
    case kTokPage:
      line_done = true;
      page_break = true;
      ++r.PageNumber;
      break;
    case kTokTab:
    case kTokIndent: {
      if (Engine_Settings().keep_tabs) {
        // The raw code is stored and the column is not moved, so expanding it is left to whoever
        // shows the line.
        if (room()) line += static_cast<char>(kind == kTokTab ? 9 : 8);
      } else {
        // Column 2 gives n = 6 and blanks up to column 7; column 7 gives 12 and blanks up to 13.
        // Past the width the line ends and the excess remains: column 79 at width 80 gives 84, so
        // n becomes 4, which an indent token uses for the next line.
        int n = column % 6 == 0 ? column + 1 : (column / 6 + 1) * 6;
        if (n > width) {
          line_done = true;
          n -= width;
        } else {
          while (column < n + 1 && room()) {
            line += ' ';
            ++column;
          }
        }
        if (kind == kTokTab) {
          r.hanging_indent = 1;
        } else {
          r.indent = static_cast<uint8_t>(std::clamp(n, 0, 255));
        }
      }
      break;
    }
    case kTokNoOp:
      break;
    case 9:
    case 10:
    case 11:
    case 12:
    case 13: {
      static constexpr uint8_t kCodes[] = {2, 3, 4, 5, 7};
      // The attribute holds for later lines too, even when this line has no byte left to record
      // it.
      r.attribute = kCodes[kind - 9];
      if (line.size() < std::min<size_t>(line_max, kLineMax)) line += static_cast<char>(r.attribute);
      break;
    }
    default:
      Err_Internal("HrWpLine-01");
  }
}

// Moves the reader and clears the loop guards and the abort, so a document given up can be read
// again from another place. CurrentChar is not touched; the caller must load it.
void Line_Seek(int32_t absolute, int32_t secondary, int32_t extra) {
  ReaderState& r = Rdr();
  if (r.Format == 45) {
    secondary = r.SecondaryPosition;
    extra = r.ExtraPosition;
  }
  r.AbsolutePosition = absolute;
  r.SecondaryPosition = secondary;
  r.ExtraPosition = extra;
  r.codes_since_seek = 0;
  r.words_since_seek = 0;
  r.stalled_calls = 0;
  r.aborted = false;
  // The positions are already set here, and for the cases that return early nothing more is done
  // to the byte source.
  if (Doc_Seek_Hook(r.Format)) return;
  if (r.ReaderProc == MemImage_Next_Char) return;
  switch (r.Format) {
    case 15: case 17: case 25: case 26: case 42: case 53:
      return;
    case 6:
      if (absolute == -1) return;
      break;
    default:
      break;
  }
  int64_t offset = absolute;
  // The file offset is in the low 24 bits only: 0x05001234 seeks to 0x1234.
  if (r.Format == 9) offset = absolute & 0xFFFFFF;
  // The offset is split as a 16-byte unit count in the upper half of secondary plus the low half
  // of absolute: 0x00020000 and 0x10 give 32 + 16 = 48.
  if (r.Format == 18)
    offset = 16 * int64_t{static_cast<uint32_t>(secondary) >> 16} + (static_cast<uint32_t>(absolute) & 0xFFFF);
  Rdr_Position(offset);
}

void Line_Close_Document() {
  Doc_Close_Reader();
  Rdr().document_open = false;
}

// Must be taken between tokens. WordCount is not saved, so words read again after a restore are
// counted again.
TDocTag Line_Save_Checkpoint() {
  const ReaderState& r = Rdr();
  TDocTag t;
  t.SetU32(TDocTag::kRBA, static_cast<uint32_t>(r.AbsolutePosition));
  t.SetU32(TDocTag::kAUX, static_cast<uint32_t>(r.SecondaryPosition));
  t.SetU32(TDocTag::kAUX2, static_cast<uint32_t>(r.ExtraPosition));
  t.SetU16(TDocTag::kW, r.WordNumber);
  t.SetU16(TDocTag::kP, r.ParagraphNumber);
  t.bytes[TDocTag::kICH] = r.CurrentChar;
  t.SetU16(TDocTag::kPage, static_cast<uint16_t>(r.PageNumber));
  t.bytes[TDocTag::kLM] = r.indent;
  t.bytes[TDocTag::kVID] = r.attribute;
  t.bytes[TDocTag::kWB] = r.hanging_indent;
  t.bytes[TDocTag::kSpacingCount] = static_cast<uint8_t>(std::clamp<int>(r.spacing_counter, 0, 255));
  return t;
}

void Line_Restore_Checkpoint(const TDocTag& t) {
  ReaderState& r = Rdr();
  r.WordNumber = t.U16(TDocTag::kW);
  r.ParagraphNumber = t.U16(TDocTag::kP);
  r.PageNumber = static_cast<int16_t>(t.U16(TDocTag::kPage));
  r.indent = t.bytes[TDocTag::kLM];
  r.attribute = t.bytes[TDocTag::kVID];
  r.hanging_indent = t.bytes[TDocTag::kWB];
  r.spacing_counter = t.bytes[TDocTag::kSpacingCount];
  Line_Seek(static_cast<int32_t>(t.U32(TDocTag::kRBA)), static_cast<int32_t>(t.U32(TDocTag::kAUX)),
            static_cast<int32_t>(t.U32(TDocTag::kAUX2)));
  // Set last, after the seek: the saved positions already lie behind this code, so reading on
  // would skip it.
  r.CurrentChar = t.bytes[TDocTag::kICH];
}

bool Line_Read_Display_Line(ShortString& line, LinePending& pending, uint8_t line_max, LineHitTest hit,
                            void* hit_context) {
  ReaderState& r = Rdr();
  line.clear();
  int16_t column = 0;
  bool any = false;
  for (;;) {
    if (!pending.has) {
      // Saved before the token is read, so that a restore delivers this token again.
      pending.start = Line_Save_Checkpoint();
      pending.kind = Line_Next_Token(pending.token, 80);
      pending.paragraph = r.ParagraphNumber;
      pending.word = r.WordNumber;
    }
    if (!any) {
      // Follows each token until one is accepted, so it ends up at the first token on the line.
      pending.line_start = pending.start;
      pending.line_start.bytes[TDocTag::kNewP] = pending.paragraph_start ? 1 : 0;
    }
    // Uses the numbers noted when the token was read, since r may have moved on by the time a held
    // token is placed.
    const bool is_hit = pending.kind == kTokWord && hit && hit(pending.paragraph, pending.word, hit_context);
    bool accepted = false, done = false, page = false;
    Line_Put_Token(column, line, line_max, pending.token, pending.kind, accepted, done, page,
                   pending.paragraph_start, r.LineWidth, is_hit);
    // A refused token is kept and opens the next line, so no text is lost at a line break.
    pending.has = !accepted && pending.kind != kTokEnd;
    if (pending.kind == kTokEnd) {
      // Line_Put_Token has already written the opening bytes, which must not pass for a line when
      // the document has ended.
      if (!any) line.clear();
      return any;
    }
    if (accepted) any = true;
    if (done) return true;
  }
}

}  // namespace kelm
