/*
 * Narrows a find's reference list by document, keeping or dropping all references of a document
 * together. The filter functions turn a caller's block or the option keywords into a TDocFilter
 * and test a document's path, name and date against it, remembering the last answer. The list
 * passes (name filter, cap, authorisation) walk the references document by document, append the
 * kept ones to a second list, copy the list's totals across and exchange the two lists. While a
 * result-list filter is applied, the full result waits in the unfiltered list, so the exchanges
 * must stay paired with result_filter_applied.
 */
#include "engine/retrieval/query/result_filters.h"

#include <cstring>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/dos_date.h"
#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/config/index_rules.h"
#include "engine/core/instance_state.h"
#include "engine/core/config/option_keywords.h"
#include "engine/core/files/path_forms.h"
#include "engine/core/files/paths.h"
#include "engine/core/strings/string_utils.h"
#include "engine/index/database/database.h"
#include "engine/input/doc_paths.h"
#include "engine/input/reader_state.h"
#include "engine/retrieval/results/current_list.h"
#include "engine/retrieval/results/result_records.h"
#include "engine/retrieval/results/result_seams.h"
#include "platform/byte_order.h"
#include "platform/win/module_loader.h"

namespace kelm {

namespace {

// Counted in references of the list, whereas kAuthPingEvery counts documents, because asking the
// module costs one call per document however many references it has.
constexpr int32_t kCapPingEvery = 1024;
constexpr int32_t kAuthPingEvery = 128;

// The filters are separate objects so that each keeps its own cached answer; a document may pass
// one and fail another.
struct FilterState {
  TDocFilter evaluation;
  TDocFilter option;
  TDocFilter result_list;
  TFilterFindState find;
};

// The authorisation module of the instance: a plain handle, released by
// Qry_Release_Auth_Library.
struct AuthModuleState {
  plat::HMODULE module = nullptr;
  AuthOpenableExFn openable_ex = nullptr;
  AuthOpenableFn openable = nullptr;
  ExtPrepareForWepFn prepare_for_wep = nullptr;
  bool injected = false;  // entry points given by a test, no module behind them
};

FilterState& Filters() { return State<FilterState>(); }
AuthModuleState& St() { return State<AuthModuleState>(); }

// Block texts and option texts both pass through here, so they can be compared with each other and
// with upper-cased paths. The cut comes first and keeps the text within a block field.
ShortString Cut_Upper(std::string_view s) {
  return Str_Upper(s.substr(0, std::min(s.size(), kFilterTextMax)));
}

// The date is the high word of a DOS stamp and the time the low word, so comparing high words
// ignores the time of day. 1 January 2000 gives 20 * 512 + 1 * 32 + 1 = 10273 at any hour.
uint16_t Date_Word(int32_t stamp) { return static_cast<uint16_t>(static_cast<uint32_t>(stamp) >> 16); }

// A (year, month, day) triple of the block as a DOS stamp at midnight.
int32_t Block_Date(const uint8_t* p) {
  const int16_t year = LoadLeI16(p);
  // Year 0 means no date, whatever month and day say.
  if (year == 0) return 0;
  TDosDateTime t;
  t.year = static_cast<uint16_t>(year);
  t.month = static_cast<uint16_t>(LoadLeI16(p + 2));
  t.day = static_cast<uint16_t>(LoadLeI16(p + 4));
  // A date that does not convert, such as 30 February 2001, comes out as 0, which the filter takes
  // as no date.
  return Dos_Pack_Time(t);
}

void Put_Block_Date(uint8_t* p, int32_t stamp) {
  const TDosDateTime t = stamp == 0 ? TDosDateTime{} : Dos_Unpack_Time(stamp);
  StoreLe16(p, static_cast<int16_t>(t.year == 1980 ? 0 : t.year));
  StoreLe16(p + 2, static_cast<int16_t>(t.month));
  StoreLe16(p + 4, static_cast<int16_t>(t.day));
}

ShortString Block_Text(const uint8_t* field) {
  // Stops at the NUL or at the field's width, so a text that fills all 100 bytes needs no
  // terminator and the scan never enters the next field.
  size_t n = 0;
  while (n < kFilterTextMax && field[n]) ++n;
  return Cut_Upper(std::string_view(reinterpret_cast<const char*>(field), n));
}

// Must run after any change of the criteria: Dfilter_Match_Document looks at this flag first and
// passes every document while it is 0.
void Set_Active(TDocFilter& f) {
  f.active = (!f.path_contains.empty() || !f.path_omits.empty() || !f.name_like.empty() ||
              !f.name_unlike.empty() || f.dated_after != 0 || f.dated_before != 0)
                 ? 1
                 : 0;
}

// Copies the references of the document starting at i (1-based) into dst;
// returns the index after them.
int32_t Copy_Document(const TRlist& src, int32_t i, TRlist* dst) {
  const TReference* refs = Rlist_Data(src);
  // References of one document must be adjacent, and i must lie within the list because this entry
  // is read before the loop tests it. With documents 8, 7, 7, 6 and i = 2 the result is 4. A null
  // dst only moves the index.
  const int32_t doc = refs[i - 1].document;
  while (i <= src.count && refs[i - 1].document == doc) {
    if (dst) Rlist_Append(*dst, refs[i - 1]);
    ++i;
  }
  return i;
}

int32_t Skip_Document(const TRlist& src, int32_t i) { return Copy_Document(src, i, nullptr); }

// Loads the module on first need. A failed load leaves module null, so the next call tries again;
// entry points given by a test suppress loading altogether. An export that is not found leaves its
// pointer null, and Auth_May_Open copes with either of the two query functions being absent.
void Bind_Auth_Module() {
  AuthModuleState& a = St();
  if (a.module || a.injected) return;
  a.module = plat::LoadLibrary(kAuthModuleName);
  if (!a.module) return;
  a.openable_ex = reinterpret_cast<AuthOpenableExFn>(plat::GetProcAddress(a.module, "Auth_OpenableEx"));
  a.openable = reinterpret_cast<AuthOpenableFn>(plat::GetProcAddress(a.module, "Auth_Openable"));
  a.prepare_for_wep = reinterpret_cast<ExtPrepareForWepFn>(plat::GetProcAddress(a.module, "Ext_Prepare_For_WEP"));
}

// Whether the user may open the document (its link is current).
bool Auth_May_Open(int32_t document) {
  const AuthModuleState& a = St();
  // An index that enforces visibility without a module to ask shows nothing.
  if (!a.openable_ex && !a.openable) return false;
  // A record that cannot be read counts as a refusal, and the error flag left set ends the
  // caller's loop.
  TDocumentRecord r;
  Res_Read_Doc_Record(r, document);
  if (Err_Flag()) return false;
  const ShortString name = r.Name();
  const TDocumentFormat format = r.Format();
  const bool not_a_file = format == 45 || format == 53 || format == 63 || Doc_Is_Url(name) ||
                          Doc_Is_Mail_Item(name.view());
  // The module is told -1 for documents that are not plain files, such as URLs and mail items, and
  // 0 for files.
  const int32_t kind = not_a_file ? -1 : 0;
  // This overwrites the reader's shared format; Qry_Auth_Filter saves it before its loop and puts
  // it back afterwards.
  Rdr().Format = format;
  // The module is asked about the file that holds the document, so a member of ARCH.ZIP is judged
  // by ARCH.ZIP itself.
  const ShortString file = Doc_Container_File(Doc_Qualify_Path(name));
  const std::string file_text = file.str();
  // The two entry points answer in opposite senses: here 0 grants access, while the plain one
  // below grants it with a non-zero low byte. The extended one is preferred when both exist.
  if (a.openable_ex) {
    const std::string folder = Db_Folder().str();
    return a.openable_ex(folder.c_str(), file_text.c_str(), 0, kind) == 0;
  }
  // Only the low byte counts: 0x100 refuses although the whole value is non-zero, and 0x101
  // allows.
  return (a.openable(file_text.c_str(), 0, kind) & 0xFF) != 0;
}

}  // namespace

TDocFilter& Dfilter_Evaluation() { return Filters().evaluation; }
TDocFilter& Dfilter_Result_List() { return Filters().result_list; }
TFilterFindState& Dfilter_Find_State() { return Filters().find; }

// Called for each document tested, so it rebuilds the filter only when the criteria differ from
// the stored copy. Resetting on every call would throw away the cached answer and force a record
// read for each reference.
TDocFilter& Dfilter_Option() {
  TDocFilter& f = Filters().option;
  const TOptionFilterCriteria& c = Def_Filter_Criteria();
  const ShortString pc = Cut_Upper(c.path_contains.view()), po = Cut_Upper(c.path_omits.view()),
                    nl = Cut_Upper(c.name_like.view()), nu = Cut_Upper(c.name_unlike.view());
  if (!(f.path_contains == pc && f.path_omits == po && f.name_like == nl && f.name_unlike == nu &&
        f.dated_after == c.dated_after && f.dated_before == c.dated_before)) {
    f.path_contains = pc;
    f.path_omits = po;
    f.name_like = nl;
    f.name_unlike = nu;
    f.dated_after = c.dated_after;
    f.dated_before = c.dated_before;
    Set_Active(f);
    Dfilter_Reset_Cache(f);
  }
  return f;
}

void Dfilter_Clear(TDocFilter& filter) { filter = TDocFilter{}; }

// Needed whenever criteria change, since the cache is keyed by document number alone. Number 0
// never counts as a cache hit, so the answer stored beside it is not used.
void Dfilter_Reset_Cache(TDocFilter& filter) {
  filter.cached_document = 0;
  filter.cached_answer = 1;
}

// Picks the part that name patterns are matched against. An archive member yields its own name, a
// mail item its text up to the bracketed part, and any other path its file name.
ShortString Dfilter_Name_Of_Path(std::string_view path) {
  if (Path_Is_Zip_Member(path)) {
    // The last opening parenthesis is taken, so parentheses earlier in the archive's path do not
    // matter. "C:\DOCS\ARCH.ZIP( NOTES.TXT )" gives "NOTES.TXT".
    const size_t open = path.rfind('(');
    if (open != std::string_view::npos) {
      std::string_view member = path.substr(open + 1);
      if (!member.empty() && member.back() == ')') member.remove_suffix(1);
      return Str_Trim(member);
    }
  }
  if (Doc_Is_Mail_Item(path)) {
    // Finds the first closing bracket, then the nearest opening one before it. "MAPI: Inbox\Lunch
    // plans [12] (x)" gives "MAPI: Inbox\Lunch plans"; without such a pair the whole path is the
    // name.
    const size_t close = path.find(']');
    if (close == std::string_view::npos) return ShortString(path);
    const size_t open = path.substr(0, close).rfind('[');
    if (open == std::string_view::npos) return ShortString(path);
    return Str_Trim(path.substr(0, open));
  }
  return Path_File_Name(path);
}

// Scans the ";"-separated items until one matches, then turns the result round for the two
// excluding kinds. Path items are plain substrings, name items are wildcard patterns.
bool Dfilter_Match_Patterns(std::string_view list, int kind, std::string_view path, std::string_view name) {
  bool any = false;
  size_t start = 0;
  for (;;) {
    const size_t end = list.find(';', start);
    // An empty item is not skipped. "X;" yields "X" and then "", and an empty substring is found
    // in every path, so that list matches any path for kPathContains and none for kPathOmits.
    const std::string_view item = list.substr(start, end == std::string_view::npos ? list.npos : end - start);
    if (kind == kPathContains || kind == kPathOmits) {
      if (path.find(item) != std::string_view::npos) any = true;
    } else {
      if (Rule_Match_Wildcard(name, item)) any = true;
    }
    if (any || end == std::string_view::npos) break;
    start = end + 1;
  }
  return (kind == kPathContains || kind == kNameLike) ? any : !any;
}

bool Dfilter_Match_Document(int32_t n, TDocFilter& filter) {
  if (!filter.active) return true;
  // References of one document follow each other in a list, so remembering a single answer saves a
  // record read for each further reference.
  if (n == filter.cached_document && n != 0) return filter.cached_answer != 0;
  TDocumentRecord r;
  Res_Read_Doc_Record(r, n);
  // The failure is not cached, so a later call reads the record again.
  if (Err_Flag()) return false;
  const ShortString path = Str_Upper(r.Name().view());
  const uint16_t date = Date_Word(r.TimeStamp());
  bool pass = true;
  // Both bounds are inclusive by day: with dated_after 1 January 2000, a document stamped 23:30
  // that day passes and one stamped 23:58 the day before fails.
  if (filter.dated_after != 0) pass = date >= Date_Word(filter.dated_after);
  if (pass && filter.dated_before != 0) pass = date <= Date_Word(filter.dated_before);
  const ShortString name = Dfilter_Name_Of_Path(path.view());
  const std::pair<const ShortString*, int> lists[] = {{&filter.path_contains, kPathContains},
                                                      {&filter.path_omits, kPathOmits},
                                                      {&filter.name_like, kNameLike},
                                                      {&filter.name_unlike, kNameUnlike}};
  // Criteria combine as AND between the lists, while the items inside one list are alternatives.
  // An empty list is no criterion and is passed over.
  for (const auto& [list, kind] : lists) {
    if (!pass) break;
    if (!list->empty()) pass = Dfilter_Match_Patterns(list->view(), kind, path.view(), name.view());
  }
  filter.cached_document = n;
  filter.cached_answer = pass ? 1 : 0;
  return pass;
}

bool Dfilter_Evaluation_Passes(int32_t document) {
  return Dfilter_Match_Document(document, Dfilter_Evaluation()) && Dfilter_Match_Document(document, Dfilter_Option());
}

void Qry_Clear_Result_Filter() {
  FilterState& s = Filters();
  // The flag tells whether the unfiltered list holds the full result. Exchanging without it would
  // make an unrelated list current; after the exchange the filtered references are the ones freed.
  if (s.find.result_filter_applied) {
    RlistGlobals& g = Rlist_Globals();
    Rlist_Swap(g.current, g.unfiltered);
    Rlist_Free(g.unfiltered);
    Rlist_Init(g.unfiltered);
    s.find.result_filter_applied = false;
  }
  s.find.name_filter_removed = false;
  Dfilter_Clear(s.result_list);
}

// Reads the current list and leaves it unchanged. The unfiltered list must be empty on entry,
// because the kept references are appended to it.
void Qry_Filter_By_Name() {
  TRlist& from = CurrentRlist();
  TRlist& into = UnfilteredRlist();
  TDocFilter& filter = Dfilter_Result_List();
  if (Rlist_Is_Freed(from)) return;
  Rlist_Begin_Append(into);
  int32_t i = 1;
  RlistPacer pacer;
  while (i <= from.count) {
    const int32_t doc = Rlist_Entry(from, i).document;
    if (Dfilter_Match_Document(doc, filter)) {
      i = Copy_Document(from, i, &into);
    } else {
      // Remembered for the caller's result block, which reports that documents were held back.
      Dfilter_Find_State().name_filter_removed = true;
      i = Skip_Document(from, i);
    }
    // A stop leaves the list with what was kept so far; the totals are still copied and the append
    // is still closed below.
    if (pacer.Stop()) break;
  }
  // These values describe the query rather than single references, so appending does not carry
  // them over.
  into.terms = from.terms;
  into.expanded = from.expanded;
  into.group_size = from.group_size;
  into.phrase_span = from.phrase_span;
  into.common = from.common;
  Rlist_End_Append(into);
}

void Qry_Cap_Documents(TRlist& list) {
  const int32_t max = Rlist_Maximum_Found_Documents();
  // A maximum of 0 or less means no cap, and a result that already fits is left untouched.
  if (max <= 0 || Rlist_Is_Freed(list) || list.documents <= max) return;
  ScopedRlist kept;
  Rlist_Begin_Append(*kept);
  int32_t i = 1;
  int32_t next_ping = kCapPingEvery;
  // Tested before each whole document is copied, so the loop ends with max + 1 documents. With max
  // = 10 the eleventh is still copied because the count stands at 10.
  while (i <= list.count && kept->documents <= max) {
    i = Copy_Document(list, i, &kept.get());
    if (i >= next_ping) {
      Msg_Send_Busy();
      // The index advances by whole documents and can jump past several multiples; the next mark
      // is the first multiple above it. From i = 2500 it is (2 + 1) * 1024 = 3072.
      next_ping = (i / kCapPingEvery + 1) * kCapPingEvery;
    }
  }
  kept->terms = list.terms;
  kept->expanded = list.expanded;
  kept->group_size = list.group_size;
  kept->phrase_span = list.phrase_span;
  kept->common = list.common;
  Rlist_End_Append(*kept);
  Rlist_Swap(list, kept.get());  // the old references go with `kept`
}

// With no links the open index's own options decide. Otherwise each link is selected in turn, as
// the options are read for the selected one, and the last link selected stays selected on return.
bool Qry_Auth_Required() {
  if (Db_Link_Count() == 0) return Def_Options().enforce_security_visibility;
  for (int16_t l = 1; l <= Db_Link_Count(); ++l) {
    Db_Select_Link(l);
    // A link that cannot be selected counts as enforcing, so the caller goes on to apply the
    // filter.
    if (Err_Flag()) return true;
    if (Def_Options().enforce_security_visibility) return true;
  }
  return false;
}

void Qry_Auth_Filter(TRlist& list) {
  if (Rlist_Is_Freed(list)) return;
  Bind_Auth_Module();
  const TDocumentFormat saved_format = Rdr().Format;
  ScopedRlist kept;
  Rlist_Begin_Append(*kept);
  int32_t i = 1;
  int32_t documents = 0;
  while (i <= list.count) {
    const int32_t doc = Rlist_Entry(list, i).document;
    bool open = true;
    // In a chained index, enforcement may differ from link to link, so the document's link is
    // selected before its options are read and before its record is looked up.
    if (Db_Link_Count() > 0) Db_Select_Link(Db_Link_Of_Doc(doc));
    if (!Err_Flag() && Def_Options().enforce_security_visibility) open = Auth_May_Open(doc);
    // The index advances past the document either way; the null destination of a refused document
    // drops its references.
    i = Copy_Document(list, i, open ? &kept.get() : nullptr);
    if (++documents % kAuthPingEvery == 0) Msg_Send_Busy();
    if (Err_Flag()) break;
  }
  Rdr().Format = saved_format;
  kept->terms = list.terms;
  kept->expanded = list.expanded;
  kept->group_size = list.group_size;
  kept->phrase_span = list.phrase_span;
  kept->common = list.common;
  Rlist_End_Append(*kept);
  // The filtered references move into the caller's list, and the old ones are released with the
  // scoped list.
  Rlist_Swap(list, kept.get());
}

void Qry_Release_Auth_Library() {
  AuthModuleState& a = St();
  if (a.module) {
    // The module is told before it is unloaded, since its code can no longer be called after
    // FreeLibrary.
    if (a.prepare_for_wep) a.prepare_for_wep();
    plat::FreeLibrary(a.module);
  }
  // Clearing the pointers keeps later calls from reaching into an unloaded module, and lets the
  // next filter load it again.
  a = AuthModuleState{};
}

void Qry_Auth_Set_Entry_Points_For_Testing(AuthOpenableExFn ex, AuthOpenableFn plain) {
  Qry_Release_Auth_Library();
  AuthModuleState& a = St();
  a.openable_ex = ex;
  a.openable = plain;
  // With both pointers null this is false, so Bind_Auth_Module goes back to loading the real
  // module.
  a.injected = ex || plain;
}

void Dfilter_Put_Block(const TDocFilter& filter, uint8_t* block) {
  // Blanks go in first, so a shorter text ends up padded to its field's width and has no
  // terminator. The date fields are overwritten below.
  std::memset(block, ' ', kFilterBlockSize);
  const ShortString* texts[] = {&filter.path_contains, &filter.path_omits, &filter.name_like, &filter.name_unlike};
  for (int k = 0; k < 4; ++k)
    if (!texts[k]->empty()) std::memcpy(block + k * 100, texts[k]->data(), std::min(texts[k]->size(), kFilterTextMax));
  Put_Block_Date(block + kFilterBlockDatedAfter, filter.dated_after);
  Put_Block_Date(block + kFilterBlockDatedBefore, filter.dated_before);
}

void Dfilter_Get_Block(const uint8_t* block, TDocFilter& filter) {
  filter.path_contains = Block_Text(block + kFilterBlockPathContains);
  filter.path_omits = Block_Text(block + kFilterBlockPathOmits);
  filter.name_like = Block_Text(block + kFilterBlockNameLike);
  filter.name_unlike = Block_Text(block + kFilterBlockNameUnlike);
  filter.dated_after = Block_Date(block + kFilterBlockDatedAfter);
  filter.dated_before = Block_Date(block + kFilterBlockDatedBefore);
  Set_Active(filter);
  Dfilter_Reset_Cache(filter);
}

// The low nibble picks the filter and the high nibble the direction: 0x10 stores the evaluation
// filter, 0x00 reads it back, 0x11 stores the result-list filter and applies it at once, 0x01
// reads that one back.
void Dfilter_Api_FileName_Filter(uint8_t mode, void* block_io, void* qrb_out) {
  if (!block_io) {
    Err_Report(kErrFailure, "Invalid filter block");
    return;
  }
  auto* block = static_cast<uint8_t*>(block_io);
  FilterState& s = Filters();
  const bool result_list = (mode & 0x0F) != 0;
  TDocFilter& filter = result_list ? s.result_list : s.evaluation;
  if ((mode & 0xF0) == 0) {
    Dfilter_Put_Block(filter, block);
    return;
  }
  Dfilter_Get_Block(block, filter);
  // The evaluation filter acts on later term evaluation, so storing it leaves the current result
  // alone.
  if (!result_list) return;

  RlistGlobals& g = Rlist_Globals();
  s.find.name_filter_removed = false;
  if (filter.active) {
    if (s.find.result_filter_applied) {
      // Always filter the unfiltered result, not the previous filtered one.
      Rlist_Swap(g.current, g.unfiltered);
      Rlist_Clear(g.unfiltered);
    } else {
      Rlist_Free(g.unfiltered);
      Rlist_Init(g.unfiltered);
    }
    Qry_Filter_By_Name();
    s.find.result_filter_applied = true;
    // Qry_Filter_By_Name built the filtered list in the unfiltered slot; this exchange makes it
    // current and parks the full result where the next filter or clear expects it.
    Rlist_Swap(g.current, g.unfiltered);
  } else if (s.find.result_filter_applied) {
    // An inactive filter undoes an earlier one: the full result becomes current again and the
    // filtered list is freed.
    Rlist_Swap(g.current, g.unfiltered);
    Rlist_Free(g.unfiltered);
    Rlist_Init(g.unfiltered);
    s.find.result_filter_applied = false;
  }
  // Records restart in list order, so the list is unsorted again.
  g.current.sort_code = 0;
  // The old records belong to the previous list, so they are released before new ones are started
  // on the list that is now current.
  Res_Free_Records();
  Qry_Start_Result_Records();
  Res_Compute_Spacing_Range(g.current);
  if (qrb_out) {
    auto* q = static_cast<uint8_t*>(qrb_out);
    StoreLe32(q + 0, g.current.count);
    StoreLe32(q + 4, g.current.terms);
    StoreLe32(q + 8, g.current.documents);
    // Set to -1 when either the term evaluation or this filter dropped a document. Bytes 14 to 19
    // of the block are left as the caller gave them.
    StoreLe16(q + 12, (s.find.document_filter_removed || s.find.name_filter_removed) ? -1 : 0);
    StoreLe32(q + 20, g.current.hits);
  }
}

}  // namespace kelm
