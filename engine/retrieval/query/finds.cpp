/*
 * Runs a query as the instance's one open find and keeps its result until the find is closed.
 * Find_Perform sets the options, closes the previous find and calls Qry_Perform_Find, which fills
 * CurrentRlist and lets Find_Finish_Result start the result records. After each run Snap_Held
 * tells whether the index stayed in one state; if not, the find is repeated and in the end
 * answered as busy. The functions at the end read the finished list, which they expect in
 * descending document order.
 */
#include "engine/retrieval/query/finds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/code_pages/char_tables.h"
#include "engine/core/clock.h"
#include "engine/core/engine_version.h"
#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/instance_state.h"
#include "engine/core/strings/numbers.h"
#include "engine/core/strings/string_utils.h"
#include "engine/index/store/block_store.h"
#include "engine/index/database/database.h"
#include "engine/index/database/doc_bitmap.h"
#include "engine/index/store/index_snapshot.h"
#include "engine/retrieval/results/current_list.h"
#include "engine/retrieval/query/finds_index.h"
#include "engine/retrieval/query/query_parser.h"
#include "engine/retrieval/query/result_filters.h"
#include "engine/retrieval/results/result_records.h"

namespace kelm {

namespace {

constexpr char kProductLine[] = "KELM632 full-text retrieval engine";
// The build identifier the library carries; nothing changes it.
constexpr uint16_t kBuildIdentifier = 0;

}  // namespace

// Answers with a made-up result of one document. The single reference must be in the list before
// record 1 is fetched, since the record is made from it; the fields are then overwritten and the
// record stored back.
void Qry_Version_Result() {
  Termlist_Start();
  TRlist& current = CurrentRlist();
  Rlist_Clear(current);
  Termlist_Add_Term(kFinalResultText);
  Termlist_Set_Count(0);
  Qry_Start_Result_Records();
  Find_State().result_store_present = true;
  Rlist_Begin_Append(current);
  Rlist_Append(current, TReference{1, 1, 1});
  Rlist_End_Append(current);
  ShortString text(kProductLine);
  text += "   (Version ";
  text += kEngineVersionText;
  text += ") ID=";
  text += Hex_Word(kBuildIdentifier).view();
  TResultRecord r = Res_Get_Record(1, false);  // made from the one reference
  r.path = Res_Keep_Text(text.view());
  // Cut from the kept text, so the path has to be set first.
  r.title = r.path.substr(0, std::min<size_t>(r.path.size(), kResTitleMax));
  r.details_loaded = 1;
  r.shown_ready = 0;
  r.references = 1;
  r.first_reference = 1;
  r.last_reference = 1;
  r.document = 1;
  r.hits = 1;
  r.relevance = 0;
  r.words = 0;
  r.time_stamp = 0;
  r.date_indexed = 0;
  r.first_date = 0;
  Res_Store_Record(1, r);
}

// Blanks around the query and its letter case do not matter.
bool Qry_Is_Magic_Word(std::string_view query) {
  ShortString upper = Str_Trim(query);
  for (size_t i = 0; i < upper.size(); ++i) upper[i] = Chr_Upper(upper[i]);
  return upper == std::string_view(kMagicQueryWord);
}

bool Find_Is_Open() { return Rlist_Globals().find_open; }

// Removes a result filter and, with the block store open, reads the root block of tree 1 without
// using what comes back. A root of 0 or less means there is no block to read.
void Find_Prepare() {
  Qry_Clear_Result_Filter();
  if (Blk_Is_Open()) {
    const int32_t root = Blk_Get_Tree_Root(1);
    int16_t length = 0;
    if (root > 0) Blk_Read_Block(root, length);
  }
}

void Qry_Perform_Find(std::string_view query) {
  FindState& fs = Find_State();
  // A find reads one state of a shared index, chosen as it starts.
  if (Qry_Index_Shared()) {
    Snap_Refresh();
    Vtree_Refresh(Qry_Word_Tree());
  }
  if (Err_Flag()) return;
  fs.current_query = query;
  TRlist& current = CurrentRlist();
  Rlist_Free(current);
  Rlist_Init(current);
  Dfilter_Find_State().document_filter_removed = false;
  Msg_Open_Find_Block();
  if (Qry_Is_Magic_Word(query)) {
    Qry_Version_Result();
    return;
  }
  // The query runs twice, as pass 0 and pass 1. The term list is started between them, so after
  // Find_Close has dropped the old list, terms added in pass 0 are ignored and none is listed
  // twice. A failed pass ends the find without a final result line.
  if (!Qry_Run_Query(0, query)) return;
  Termlist_Start();
  if (!Qry_Run_Query(1, query)) return;
  Find_Finish_Result();
}

// The total is listed even when it is 0, but records are started only for a list with references;
// an empty one raises an error instead.
void Find_Finish_Result() {
  const TRlist& current = CurrentRlist();
  Termlist_Add_Term(kFinalResultText);
  Termlist_Set_Count(current.count);
  if (current.count > 0) {
    Qry_Start_Result_Records();
    Find_State().result_store_present = true;
  } else {
    Err_Raise(kErrNoReferences);
  }
}

namespace {

// No answer rather than a mixed one: no references, error 649.
void AnswerBusy() {
  // Discards whatever the last try left. The old error text and flag are cleared before reporting,
  // so the busy error is the one the caller sees.
  FindState& fs = Find_State();
  if (fs.result_store_present) Res_Free_Records();
  fs.result_store_present = false;
  TRlist& current = CurrentRlist();
  Rlist_Free(current);
  Rlist_Init(current);
  Err_Clear_Text();
  Err_Set_Flag(false);
  Err_Report(kErrIndexBusy, {});
}

}  // namespace

// Repeats the find until the snapshot was held throughout, for at most kFindAttempts tries. The
// caller opens the find for the first try; each retry waits, clears the error of the try before,
// and closes and reopens the find itself.
void Find_In_One_State(void (*find)(void* context), void* context) {
  for (int attempt = 1; attempt <= kFindAttempts; ++attempt) {
    if (attempt > 1) {
      Clock_Delay_Ms(kFindRetryWaitMs);
      Err_Clear_Text();
      Err_Set_Flag(false);
      Find_Close();
      Rlist_Globals().find_open = true;
    }
    find(context);
    if (Snap_Held()) return;
  }
  AnswerBusy();
}

void Find_Perform(std::string_view query, uint8_t flags, plat::HWND progress_window, TQRB* qrb) {
  if (!Qry_Database_Open()) {
    Err_Raise(kErrNotice, "No database is currently selected");
    return;
  }
  ScopedProgressWindow progress(progress_window);
  for (int attempt = 1; attempt <= kFindAttempts; ++attempt) {
    // Cleared for each try, since the test at the end of the loop must reflect this try alone.
    Blk_Set_Index_Busy(false);
    if (attempt > 1) {
      // Each retry reports only its own outcome.
      Err_Clear_Text();
      Err_Set_Flag(false);
    }
    Find_Set_Term_Options(flags);
    // The old find is closed before the new one is marked open, because closing frees the records
    // and the term list that the new find fills.
    if (Find_Is_Open()) Find_Close();
    Rlist_Globals().find_open = true;
    Qry_Perform_Find(query);
    // An update changed the files under the find: its answer may mix two
    // states, so it is made again (in the state the update leaves, or the
    // one before it while it runs).
    if (!Snap_Held()) {
      Blk_Set_Index_Busy(true);
      if (attempt == kFindAttempts) AnswerBusy();
    }
    if (!Blk_Index_Busy() || attempt == kFindAttempts) break;
    Clock_Delay_Ms(kFindRetryWaitMs);
  }
  // Reached after failed and busy finds too, so the block then describes the list as they left it.
  Find_Fill_QRB(qrb);
}

void Find_Set_Term_Options(uint8_t flags) {
  QryTermState& st = Qry_Term_State();
  st.synonym_rings = (flags & kFindSynonymRings) != 0;
  st.conflation = (flags & kFindConflation) != 0;
  st.wordnet = (flags & kFindWordNet) != 0;
}

void Find_Fill_QRB(TQRB* qrb) {
  if (!qrb) return;
  // Filled in a copy that starts from the caller's block, so fields not set here keep their
  // values.
  TQRB out = *qrb;
  Rlist_Fill_QRB(CurrentRlist(), out);
  const TFilterFindState& f = Dfilter_Find_State();
  out.filtered = f.document_filter_removed || f.name_filter_removed ? -1 : 0;
  out.subfind_documents = Zud_Sub_Find_Active() ? Zud_Sub_Find_Documents() : 0;
  *qrb = out;
}

void Find_Close() {
  FindState& fs = Find_State();
  // The unfiltered result goes back; the filtered one is freed.
  Qry_Clear_Result_Filter();
  // The mark is read before it is reset, so records are freed once and closing again does not free
  // them twice.
  if (fs.result_store_present) Res_Free_Records();
  fs.result_store_present = false;
  fs.terms.clear();
  fs.term_list_present = false;
  Rlist_Close_Current();
  Msg_Close_Find_Block();
}

// Finds the document's references as 1-based positions, both ends included, with two binary
// searches. For documents 9 7 7 7 4 and document 7 the first search stops at index 1 and the
// second at index 4, which gives first 2 and last 4. Document 8 stops both at index 1, an empty
// run, so the result is false and both positions stay 0.
bool Find_Document_Range(int32_t document, int32_t& first, int32_t& last) {
  first = last = 0;
  const TRlist& list = CurrentRlist();
  if (Rlist_Is_Freed(list) || list.count <= 0 || list.page_block == 0) return false;
  const TReference* r = Rlist_Data(list);
  const int32_t n = list.count;
  // Descending documents: [lo, hi) is the run of `document`.
  int32_t lo = 0, hi = n;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (r[mid].document > document) lo = mid + 1; else hi = mid;
  }
  const int32_t begin = lo;
  // The second search starts from the run's beginning and finds the first smaller document, one
  // past the run.
  hi = n;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (r[mid].document >= document) lo = mid + 1; else hi = mid;
  }
  if (lo == begin) return false;
  first = begin + 1;
  last = lo;
  return true;
}

// The output list must not be the current list, because it is cleared before the current one is
// searched. A document without hits leaves it empty and returns 0; a failed append ends the copy
// early, and the returned count covers what was copied.
int32_t Find_Document_Hits(int32_t document, TRlist& out) {
  Rlist_Clear(out);
  int32_t first = 0, last = 0;
  if (!Find_Document_Range(document, first, last)) return 0;
  const TRlist& list = CurrentRlist();
  Rlist_Begin_Append(out);
  for (int32_t i = first; i <= last; ++i)
    if (!Rlist_Append_Entry(out, Rlist_Entry(list, i))) break;
  Rlist_End_Append(out);
  return out.count;
}

namespace {
// Closing a database closes its find first.
const bool kDbStepRegistered = (Db_Steps().close_find = Find_Close, Db_Steps().find_running = Find_Is_Open, true);
// Emptying the current list closes the find.
const bool kCloseFindHookInstalled = (Rlist_Set_Close_Find_Hook(Find_Close), true);
}  // namespace

}  // namespace kelm
