// Developer exports (include/kelm632_developer.h): the find's term list, the
// document table by number and the line layer, for the developer tools. They
// live in the shared engine because a tool must see the instance state the
// exports work on; a second copy of this code would hold a state of its own.
#include <cstring>

#include "engine/api/api_frame.h"
#include "engine/core/code_pages/charset.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/core/config/index_config.h"
#include "engine/core/instance_state.h"
#include "engine/index/database/database.h"
#include "engine/input/line_layer.h"
#include "engine/input/reader_state.h"
#include "engine/retrieval/query/finds.h"
#include "kelm632_developer.h"

using kelm::FrameKind;
using kelm::ShortString;

namespace {

// The document a developer tool reads through the line layer.
struct DeveloperLineState {
  // Title, Char, Next_Char, Next_Token and Read_Display_Line test this before they touch the
  // reader. It is set before the open is tried, so it is also true after an open that failed.
  bool open = false;
  bool titles_before = false;  // the configuration's switch, restored at the close
  // Carried from one KELM_Dev_Line_Read_Display_Line call to the next, and emptied with the rest
  // of the struct at open and close.
  kelm::LinePending pending;
};

DeveloperLineState& Line_State() { return kelm::State<DeveloperLineState>(); }

// Writes a length byte followed by the characters, with no NUL: "AB" becomes 2, 'A', 'B'. The
// buffer may need 256 bytes, and a null one is skipped.
void Put_Text(std::string_view s, unsigned char* out) {
  if (!out) return;
  // The length is taken from the ShortString and not from s, since it has to fit into the single
  // byte out[0].
  const ShortString t(s);
  out[0] = static_cast<unsigned char>(t.size());
  if (t.size()) std::memcpy(out + 1, t.data(), t.size());
}

// The reverse of Put_Text. The length comes from in[0], so the text needs no NUL; a null pointer
// reads as the empty string.
ShortString Get_Text(const unsigned char* in) {
  return in ? ShortString(std::string_view(reinterpret_cast<const char*>(in + 1), in[0])) : ShortString();
}

// Copies `text` NUL-terminated into a buffer of `size` bytes, cut before a
// character that does not fit whole (`step` gives a character's length).
template <class Step>
int32_t Put_Cut(const std::string& text, char* out, int32_t size, Step step) {
  // With no room at all nothing is written, not even the NUL.
  if (!out || size <= 0) return 0;
  size_t keep = 0;
  while (keep < text.size()) {
    const size_t n = step(keep);
    // The 1 keeps room for the NUL. With size 4 and characters of 1, 2 and 2 bytes, keep goes 0,
    // 1, 3; the third would need 3 + 2 + 1 = 6, so 3 bytes are copied.
    if (keep + n + 1 > static_cast<size_t>(size)) break;
    keep += n;
  }
  std::memcpy(out, text.data(), keep);
  out[keep] = '\0';
  // The count leaves out the NUL and gives the bytes kept, not the length of the uncut text.
  return static_cast<int32_t>(keep);
}

}  // namespace

extern "C" {

KELM_API int32_t KELM_Dev_Code_Page(void) {
  return kelm::Api_Run(nullptr, FrameKind::kNone, [](kelm::ApiFrame&) { return kelm::Engine_Code_Page(); });
}

KELM_API int32_t KELM_Dev_Index_Code_Page(const char* Folder) {
  return kelm::Api_Run(nullptr, FrameKind::kNone, [&](kelm::ApiFrame&) {
    return kelm::Db_Stored_Code_Page(Folder ? Folder : "");
  });
}

KELM_API int32_t KELM_Dev_Text_From_Utf8(const char* Utf8, int32_t CodePage, char* Text, int32_t Size) {
  return kelm::Api_Run(nullptr, FrameKind::kNone, [&](kelm::ApiFrame&) {
    std::string out;
    kelm::CharsetConverter conv("UTF-8", CodePage);
    conv.Convert(Utf8 ? Utf8 : "", &out, true);
    // The page is asked back from the converter instead of using CodePage, so the character steps
    // below follow the page it really wrote in.
    const int cp = conv.code_page();
    return Put_Cut(out, Text, Size, [&](size_t i) {
      // A lead byte and its follower are kept or cut together. A lead byte standing last counts as
      // 1, or the step would run past the end of the text.
      return kelm::Cp_Is_Lead_Byte(cp, static_cast<uint8_t>(out[i])) && i + 1 < out.size() ? 2 : 1;
    });
  });
}

KELM_API int32_t KELM_Dev_Text_To_Utf8(const char* Text, int32_t Length, int32_t CodePage, char* Utf8, int32_t Size) {
  return kelm::Api_Run(nullptr, FrameKind::kNone, [&](kelm::ApiFrame&) {
    // The length is explicit, so Text needs no NUL. A null Text or a Length of zero or less gives
    // an empty text.
    const std::string out =
        kelm::Charset_To_Utf8(std::string_view(Text ? Text : "", Text && Length > 0 ? static_cast<size_t>(Length) : 0), CodePage);
    return Put_Cut(out, Utf8, Size, [&](size_t i) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character: for E2 82 AC the last two both give
      // 0x80 under the mask, so n ends at 3.
      size_t n = 1;
      while (i + n < out.size() && (static_cast<uint8_t>(out[i + n]) & 0xC0) == 0x80) ++n;
      return n;
    });
  });
}

KELM_API int32_t KELM_Dev_Find_Term_Count(void) {
  return kelm::Api_Run(nullptr, FrameKind::kNone, [](kelm::ApiFrame&) {
    return static_cast<int32_t>(kelm::Find_State().terms.size());
  });
}

KELM_API void KELM_Dev_Find_Term(int32_t N, unsigned char* Text, int32_t* Count, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) {
    const auto& terms = kelm::Find_State().terms;
    // The outputs are emptied before N is checked, so a wrong number does not leave old buffer
    // contents looking like an answer.
    Put_Text("", Text);
    if (Count) *Count = 0;
    // Terms count from 1: with three terms, 1 to 3 are valid. Testing N < 1 first keeps a negative
    // number away from the unsigned cast.
    if (N < 1 || static_cast<size_t>(N) > terms.size()) {
      kelm::Err_Report(kelm::kErrFailure, "Invalid term number");
      return;
    }
    const kelm::FindTerm& t = terms[static_cast<size_t>(N - 1)];
    Put_Text(t.text.view(), Text);
    if (Count) *Count = t.count;
  });
}

KELM_API int16_t KELM_Dev_Find_Document_Range(int32_t Document, int32_t* First, int32_t* Last, char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) -> int16_t {
    // Working in locals lets the caller pass null for either bound, and gives the bounds a start
    // value of 0.
    int32_t first = 0, last = 0;
    const bool found = kelm::Find_Document_Range(Document, first, last);
    if (First) *First = first;
    if (Last) *Last = last;
    return kelm::Api_Bool_To_Word(found);
  });
}

KELM_API void KELM_Dev_Document_Name(int32_t Document, unsigned char* Name, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) {
    kelm::TDocumentRecord record;
    kelm::Db_Read_Doc_Record(record, Document);
    Put_Text(record.Name().view(), Name);
  });
}

KELM_API int16_t KELM_Dev_Line_Open(const char* Path, int16_t Format, uint16_t Options, int16_t Titles) {
  // Entry step only: the reading that follows runs under this one error.
  return kelm::Api_Run(nullptr, FrameKind::kEnterOnly, [&](kelm::ApiFrame&) -> int16_t {
    DeveloperLineState& s = Line_State();
    // A reading left open is ended first. Otherwise the save below would take the switch set for
    // that reading as the configuration's own value, and the real one would be lost.
    if (s.open) {
      kelm::Line_Close_Document();
      kelm::Cfg().meta_titles = s.titles_before;
    }
    s = DeveloperLineState{};
    // Set before anything can fail, so that KELM_Dev_Line_Close restores the titles switch even
    // after a refused format or a failed open.
    s.open = true;
    s.titles_before = kelm::Cfg().meta_titles;
    kelm::Cfg().meta_titles = kelm::Api_Word_To_Bool(Titles);
    if (Format < 0 || Format > 255) return kelm::kOpenWrongFormat;  // no reader has such a code
    kelm::ReaderState& r = kelm::Rdr();
    // Line_Open_Document receives just the path, so format and options must stand in the reader
    // state before the call.
    r.Format = static_cast<kelm::TDocumentFormat>(Format);
    r.Options = Options;
    return kelm::Line_Open_Document(kelm::Api_PChar_To_Str(Path));
  });
}

KELM_API int16_t KELM_Dev_Line_Format(void) {
  // Reads the reader state as it is now, without testing whether a document is open.
  return kelm::Api_Run(nullptr, FrameKind::kNone, [](kelm::ApiFrame&) -> int16_t { return kelm::Rdr().Format; });
}

KELM_API void KELM_Dev_Line_Title(unsigned char* Title) {
  kelm::Api_Run(nullptr, FrameKind::kNone, [&](kelm::ApiFrame&) {
    Put_Text(Line_State().open ? kelm::Rdr().DocumentTitle.view() : std::string_view(), Title);
  });
}

KELM_API int16_t KELM_Dev_Line_Char(void) {
  return kelm::Api_Run(nullptr, FrameKind::kNone, [](kelm::ApiFrame&) -> int16_t {
    // With no document open the answer is 26, the same as from KELM_Dev_Line_Next_Char.
    return Line_State().open ? kelm::Rdr().CurrentChar : 26;
  });
}

KELM_API int16_t KELM_Dev_Line_Next_Char(void) {
  return kelm::Api_Run(nullptr, FrameKind::kNone, [](kelm::ApiFrame&) -> int16_t {
    if (!Line_State().open) return 26;
    // The move comes first, so the character that was current before this call can be read only
    // through KELM_Dev_Line_Char.
    kelm::Line_Next_Char();
    return kelm::Rdr().CurrentChar;
  });
}

KELM_API int16_t KELM_Dev_Line_Next_Token(unsigned char* Token, int16_t MaxLength) {
  return kelm::Api_Run(nullptr, FrameKind::kNone, [&](kelm::ApiFrame&) -> int16_t {
    ShortString token;
    kelm::TTokenKind kind = kelm::kTokEnd;
    // Brought into 1 to 255 before the cast to one byte: 300 becomes 255, where the bare cast
    // would give 44.
    const int16_t max = MaxLength < 1 ? 1 : MaxLength > 255 ? 255 : MaxLength;
    // Without an open document the kind stays kTokEnd and the token empty, so a reading loop ends.
    if (Line_State().open) kind = kelm::Line_Next_Token(token, static_cast<uint8_t>(max));
    Put_Text(token.view(), Token);
    return kind;
  });
}

KELM_API void KELM_Dev_Line_Word_To_Key(unsigned char* Word) {
  kelm::Api_Run(nullptr, FrameKind::kNone, [&](kelm::ApiFrame&) {
    if (!Word) return;
    // Word is input and output at once, so its buffer must have room for the length byte and the
    // finished key.
    ShortString word = Get_Text(Word);
    kelm::Line_Word_To_Key(word, kelm::kKeyMax);
    Put_Text(word.view(), Word);
  });
}

KELM_API int16_t KELM_Dev_Line_Read_Display_Line(unsigned char* Line) {
  return kelm::Api_Run(nullptr, FrameKind::kNone, [&](kelm::ApiFrame&) -> int16_t {
    DeveloperLineState& s = Line_State();
    ShortString line;
    // The left test stops the reader call when nothing is open; the line then stays empty and the
    // answer is false.
    const bool got = s.open && kelm::Line_Read_Display_Line(line, s.pending);
    Put_Text(line.view(), Line);
    return kelm::Api_Bool_To_Word(got);
  });
}

KELM_API void KELM_Dev_Line_Close(char* ErrText) {
  // No entry step: the text of the whole reading reaches the caller.
  kelm::Api_Run(nullptr, FrameKind::kNone, [&](kelm::ApiFrame&) {
    DeveloperLineState& s = Line_State();
    if (s.open) {
      kelm::Line_Close_Document();
      kelm::Cfg().meta_titles = s.titles_before;
    }
    // Clears open too, so a second close skips the reader and the titles switch and goes straight
    // to Api_Leave.
    s = DeveloperLineState{};
    kelm::Api_Leave(ErrText);
  });
}

}  // extern "C"
