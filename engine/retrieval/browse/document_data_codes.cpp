/*
 * Answers numbered data requests about the open database, the current result list and the document
 * being browsed. A request has two cells, P and O, which hold either a number or the address of a
 * caller's buffer, depending on the code. Multiplex_Data_Cells tells which cells a code uses, and
 * Multiplex_Data_Code does the work in one switch. The document record read last is shared state:
 * several codes replace it, a browsing hook replaces it too, and code 41 reports its name.
 */
#include "engine/retrieval/browse/document_data_codes.h"

#include <cstring>
#include <memory>

#include "engine/core/dos_date.h"
#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/core/files/path_forms.h"
#include "engine/core/strings/short_string.h"
#include "engine/index/store/block_store.h"
#include "engine/index/update/concording_run.h"
#include "engine/index/database/database.h"
#include "engine/index/update/deindexing.h"
#include "engine/index/database/document_record.h"
#include "engine/index/store/index_header.h"
#include "engine/input/doc_paths.h"
#include "engine/input/reader_state.h"
#include "engine/input/sources/web_documents.h"
#include "engine/retrieval/browse/annotations.h"
#include "engine/retrieval/browse/browsing.h"
#include "engine/retrieval/results/current_list.h"
#include "engine/retrieval/results/result_records.h"
#include "engine/text/date_words.h"
#include "engine/text/query_tokenizer.h"

namespace kelm {

namespace {

// Only the low half of a wide cell counts, so a caller that stored a 32-bit -1 without extending
// its sign (0x00000000FFFFFFFF) still gets -1.
int32_t Low32(intptr_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uintptr_t>(v))); }

ShortString Text_At(intptr_t cell) { return ShortString::FromPChar(reinterpret_cast<const char*>(cell)); }

// A zero cell means no text is wanted. Otherwise the caller's buffer must have room for 256 bytes.
void Put_Text(intptr_t cell, const ShortString& text) {
  if (cell) text.CopyTo(reinterpret_cast<char*>(cell), 256);
}

// The document record these codes read last (code 41 hands out its name).
struct DataCodeState {
  TDocumentRecord last_record;
};
TDocumentRecord& Last_Record() { return State<DataCodeState>().last_record; }

void Read_Record(int32_t document) { Db_Read_Doc_Record(Last_Record(), document); }

// Bits for the cells a code uses. A mask of 0 still marks a known code, which is why an unknown
// one is reported as -1.
constexpr int kP = 1, kO = 2;
struct CodeCells {
  int16_t code;
  int cells;
};
// Keep this table in step with the switch in Multiplex_Data_Code: a code handled there but absent
// here is denied by Multiplex_Is_Data_Code.
constexpr CodeCells kCodes[] = {
    {6, kP},       {15, kP | kO}, {16, kP | kO}, {17, kP | kO}, {18, kP | kO},
    {20, kP | kO}, {22, kP},      {23, kP | kO}, {24, kP},      {28, kP | kO},
    {41, 0},       {115, kP | kO}, {120, 0},
    // The indexing run and single removals (P, O out); the first date of a text.
    {19, kP},      {111, kP | kO}, {116, kP | kO},
    // Fields of result record n (P).
    {5, kP | kO},  {32, kP | kO}, {33, kP | kO}, {37, kP | kO}, {101, kP | kO}, {103, kP | kO},
    {122, kP | kO}, {123, kP | kO},
    // A web document fetched for the caller (P in, O out).
    {118, kP | kO},
};

// The index (from 1) of the first entry of the current list in document d.
int32_t First_Entry_Of(int32_t d) {
  // A freed list and a document without an entry both give 0, which is no valid index because
  // entries count from 1.
  const TRlist& list = CurrentRlist();
  if (Rlist_Is_Freed(list)) return 0;
  for (int32_t i = 1; i <= list.count; ++i)
    if (Rlist_Entry(list, i).document == d) return i;
  return 0;
}

// The result record of document d: in a sorted list the first record that
// holds it; otherwise its place among the list's distinct documents.
int32_t Record_Of_Document(int32_t d) {
  const TRlist& list = CurrentRlist();
  if (Rlist_Is_Freed(list)) return 0;
  if (list.sort_code != 0) {
    const int32_t count = Res_Document_Count();
    for (int32_t n = 1; n <= count; ++n)
      if (Res_Get_Record(n, false).document == d) return n;
    return 0;
  }
  int32_t k = 0;
  // Counts the changes of document between neighbouring entries, which relies on the entries of
  // one document standing together. For documents 7, 7, 9, 12, 12 the answer for 12 is 3.
  for (int32_t i = 1; i <= list.count; ++i) {
    const int32_t doc = Rlist_Entry(list, i).document;
    // The test for i == 1 comes first so that entry 0 is never asked for.
    if (i == 1 || doc != Rlist_Entry(list, i - 1).document) ++k;
    if (doc == d) return k;
  }
  return 0;
}

// A date the tokenizer already put in its normal form: "yyyy-mm-dd" quoted.
bool Is_Quoted_Normal_Date(std::string_view t) {
  // Ten characters and two quotes make 12, and the quote moves each position up by one, so the
  // hyphens are at 5 and 8. The length is tested first because the other tests index into the
  // text.
  if (t.size() != 12 || t.front() != '"' || t.back() != '"' || t[5] != '-' || t[8] != '-') return false;
  for (size_t i : {1, 2, 3, 4, 6, 7, 9, 10})
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

// "yyyy-mm-dd" as a DOS date-time at midnight; 0 when it is no DOS date.
int32_t Normal_Date_Stamp(std::string_view t) {
  // Only the length is checked here; the caller must pass digits in the number places. For
  // "2024-03-15" num(5, 2) gives 3.
  if (t.size() != 10) return 0;
  auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  TDosDateTime d;
  d.year = static_cast<uint16_t>(num(0, 4));
  d.month = static_cast<uint16_t>(num(5, 2));
  d.day = static_cast<uint16_t>(num(8, 2));
  return Dos_Pack_Time(d);
}

// The first date of a text, split as a query is; 0 when it holds none. The
// recogniser's state is put back: a run that asks keeps its own.
int32_t First_Date_Stamp(const ShortString& text) {
  const DatewordState saved = State<DatewordState>();
  int32_t stamp = 0;
  int16_t count = 0;
  auto tokens = std::make_unique<TTokenArray>();
  Qry_Tokenize_String(text.view(), count, *tokens, false);
  // Starts the recogniser afresh, so that words fed to it before cannot join with the first token
  // of this text.
  Dateword_Reset();
  for (int16_t i = 1; i <= count; ++i) {
    const std::string_view t = tokens->Nth(i).view();
    // A token already in normal form is used as it is. Others are fed one by one, since a date may
    // be spread over several tokens, until the recogniser reports one.
    if (Is_Quoted_Normal_Date(t)) {
      stamp = Normal_Date_Stamp(t.substr(1, 10));
      break;
    }
    if (Dateword_Feed(t)) {
      stamp = Normal_Date_Stamp(Dateword_Normal_Form().view());
      break;
    }
  }
  // Both finds leave the loop with break rather than return, so the saved state is restored on
  // every path.
  State<DatewordState>() = saved;
  return stamp;
}

// The tests are independent and their bits add up: a path that passes both the zip and the eml
// test gives 1 + 64 = 65.
int32_t Form_Bits(std::string_view path) {
  int32_t bits = 0;
  if (Path_Is_Zip_Member(path)) bits |= 1;
  if (Path_Is_Chm_Member(path)) bits |= 2;
  if (Path_Is_Obd_Member(path)) bits |= 4;
  if (Doc_Is_Mail_Item(path)) bits |= 8;
  if (Doc_Has_Msg_Part(path)) bits |= 16;
  if (Path_Is_Dms_Item(path)) bits |= 32;
  if (Doc_Has_Eml_Part(path)) bits |= 64;
  return bits;
}

}  // namespace

void Multiplex_Note_Record(const TDocumentRecord& record) { Last_Record() = record; }

namespace {
// Installs the hook while static objects are initialised. The comma expression is there for its
// side effect; the constant only gives it a place to run.
const bool kRecordNoteHookInstalled = (Browse_Set_Record_Note_Hook(Multiplex_Note_Record), true);
}  // namespace

int Multiplex_Data_Cells(int16_t code) {
  for (const CodeCells& c : kCodes)
    if (c.code == code) return c.cells;
  return -1;
}

bool Multiplex_Is_Data_Code(int16_t code) { return Multiplex_Data_Cells(code) >= 0; }

// True means that the code is known, not that data was found: some codes leave their cells or
// buffers untouched and still return true. Except in code 41, the cells a code uses are
// dereferenced unchecked, so p and o must be valid where Multiplex_Data_Cells names them.
bool Multiplex_Data_Code(int16_t code, intptr_t* p, intptr_t* o) {
  switch (code) {
    case 6:
      Put_Text(*p, Db_Folder());
      return true;
    case 15:
      Read_Record(Low32(*p));
      // With O zero the record is still read and kept, so a following code 41 can report its name.
      if (*o) std::memcpy(reinterpret_cast<void*>(*o), Last_Record().bytes, kDocRecordSize);
      return true;
    case 16:
      *o = Browse_Find_Document_Number(Text_At(*p).view());
      return true;
    case 17:
      *o = First_Entry_Of(Low32(*p));
      return true;
    case 18:
      *o = Record_Of_Document(Low32(*p));
      return true;
    case 20:
      // Without an open database both counts are reported as 0 and the header is not consulted.
      if (Db_Is_Open()) {
        *p = Blk_Header().I32(TIndexHeader::kDocumentCount);
        *o = Blk_Header().I32(TIndexHeader::kIndexedWords);
      } else {
        *p = 0;
        *o = 0;
      }
      return true;
    // Hands out the address of the header bytes themselves, not a copy.
    case 22:
      *p = reinterpret_cast<intptr_t>(Blk_Header().bytes);
      return true;
    case 5:
    case 32:
      *o = Res_Get_Record(Low32(*p), true).time_stamp;
      return true;
    case 33:
      *o = Res_Get_Record(Low32(*p), true).bytes;
      return true;
    case 37: {
      // P is input and output here: the record number must be read from it before the first
      // reference is stored over it.
      const TResultRecord& r = Res_Get_Record(Low32(*p), false);
      *p = r.first_reference;
      *o = r.last_reference;
      return true;
    }
    case 101: {
      const TResultRecord& r = Res_Get_Record(Low32(*p), false);
      if (r.document == 0) {
        *o = 0;
        return true;
      }
      Read_Record(r.document);
      // A record of format 50 that names a source format reports that one. In other cases the top
      // bit of the format is masked off, so 0x85 gives 5.
      const TDocumentRecord& rec = Last_Record();
      *o = rec.Format() == 50 && rec.ConvertedFrom() != 0 ? rec.ConvertedFrom() : (rec.Format() & 0x7F);
      return true;
    }
    case 103: {
      const TResultRecord& r = Res_Get_Record(Low32(*p), false);
      // Stays empty when the result has no document, so the caller then receives an empty text and
      // not an old buffer.
      ShortString image;
      if (r.document != 0) {
        Read_Record(r.document);
        const TDocumentRecord& rec = Last_Record();
        image = Docimage_Locate_For(Doc_Qualify_Path(rec.Name()).view(), rec.Name().view());
      }
      Put_Text(*o, image);
      return true;
    }
    case 118: {
      // The copy is the caller's: the open document keeps its own names.
      ReaderState& r = Rdr();
      const ShortString path = r.DocumentPath, delete_at_close = r.delete_at_close;
      const int32_t stamp = r.DocumentTimeStamp;
      const bool part_stamp = r.part_time_stamp;
      ShortString address = Text_At(*p);
      const bool fetched = Http_Fetch_Document(address);
      // The four fields are put back whether or not the fetch succeeded. Only a success writes to
      // the caller's buffer.
      r.DocumentPath = path;
      r.delete_at_close = delete_at_close;
      r.DocumentTimeStamp = stamp;
      r.part_time_stamp = part_stamp;
      if (fetched) Put_Text(*o, address);
      return true;
    }
    case 122:
      *o = Res_Get_Record(Low32(*p), true).first_date;
      return true;
    case 123:
      *o = Res_Get_Record(Low32(*p), true).date_indexed;
      return true;
    case 23: {
      const int32_t n = Low32(*p);
      // The number has two meanings: up to the count of records already made it is a result
      // record, and above that an entry of the current list.
      if (n >= 1 && n <= Res_Materialised()) {
        // A result record made already: its document's record.
        const TResultRecord& r = Res_Get_Record(n, true);
        if (r.document != 0) Read_Record(r.document);
        if (*o) std::memcpy(reinterpret_cast<void*>(*o), Last_Record().bytes, 256);
        return true;
      }
      // Otherwise entry n of the current list names the document.
      const TRlist& list = CurrentRlist();
      // A number outside the list leaves the buffer and the last record as they were.
      if (Rlist_Is_Freed(list) || n < 1 || n > list.count) return true;
      Read_Record(Rlist_Entry(list, n).document);
      if (*o) std::memcpy(reinterpret_cast<void*>(*o), Last_Record().bytes, 256);
      return true;
    }
    case 24:
      *p = Blk_Header().bytes[TIndexHeader::kLanguage];
      return true;
    case 28:
      *o = Form_Bits(Text_At(*p).view());
      return true;
    case 41:
      // The table lists this code with no cells, so p and o may themselves be null; each pointer
      // is tested before its cell.
      if (p && *p) Put_Text(*p, Browse_Current_Path());
      if (o && *o) Put_Text(*o, Last_Record().Name());
      return true;
    case 115: {
      // The cells swap roles here: O brings the document number and P takes the answer, -1 for
      // changed and 0 for unchanged or not open. If the document cannot be selected, P keeps its
      // old value.
      if (!Browse_Select_Document(Low32(*o))) return true;
      const bool changed = Browse_Document_Is_Open() &&
                           Browse_Document_Changed(Browse_Current_Stored_Time_Stamp(),
                                                   Browse_Api_Time_Stamp(Low32(*o)), Browse_Current_Format());
      *p = changed ? -1 : 0;
      return true;
    }
    case 120:
      if (Db_Is_Open()) Db_Reopen_Files();
      return true;
    case 19:
      *p = Idx_Highest_Document();
      return true;
    case 111: {
      // One copy of the progress fills both cells, so the two numbers belong together.
      const DelSingleProgress d = Del_Single_Progress();
      *p = d.words;
      *o = d.removed;
      return true;
    }
    case 116:
      *o = First_Date_Stamp(Text_At(*p));
      return true;
    default:
      return false;
  }
}

}  // namespace kelm
