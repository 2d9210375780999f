/*
 * Runs a saved query as a find. Find_Perform_SCT closes an earlier find, loads the tree and checks
 * the entry number, then calls Qry_Perform_SCT_Find through Find_In_One_State. That function ORs
 * together the queries of an entry and its open sub-entries, each under its own filter, and
 * combines them with the caller's query, if given, by AND or NOT. The result ends up in
 * CurrentRlist.
 */
#include "engine/retrieval/query/saved_query_find.h"

#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/index/store/index_snapshot.h"
#include "engine/lists/list_merge.h"
#include "engine/retrieval/results/current_list.h"
#include "engine/retrieval/query/finds.h"
#include "engine/retrieval/query/finds_index.h"
#include "engine/retrieval/query/hyper_strings.h"
#include "engine/retrieval/query/query_parser.h"
#include "engine/retrieval/query/result_filters.h"
#include "engine/retrieval/results/result_records.h"
#include "engine/retrieval/query/saved_queries.h"

namespace kelm {

namespace {

// Greater than the levels a tree holds, so it can stand for "no subtree is being skipped".
constexpr int16_t kNoClosedSubtree = 32767;

void Load_Entry_Filter(const TSctEntry& e) {
  TDocFilter& f = Dfilter_Evaluation();
  // Cleared first, so an entry without info does not run under the filter of the entry before it.
  Dfilter_Clear(f);
  if (e.has_info) f = e.info.filter;
  Dfilter_Reset_Cache(f);
}

// Both passes of a query into CurrentRlist.
bool Run(std::string_view query) { return Qry_Run_Query(0, query) && Qry_Run_Query(1, query); }

}  // namespace

void Qry_Perform_SCT_Find(size_t entry, std::string_view query, bool and_query) {
  // A find reads one state of a shared index, chosen as it starts.
  if (Qry_Index_Shared()) {
    Snap_Refresh();
    Vtree_Refresh(Qry_Word_Tree());
  }
  if (Err_Flag()) return;
  const std::vector<TSctEntry>& tree = Sct_State().entries;
  const TSctEntry& first = tree[entry];
  const int16_t top_level = first.level;
  const TDocFilter saved = Dfilter_Evaluation();
  Load_Entry_Filter(first);
  FindState& fs = Find_State();
  TRlist& current = CurrentRlist();
  if (!first.query.empty() || first.ored) {
    Err_Set_Flag(false);
    fs.current_query = query.empty() ? first.query.view() : query;
    Rlist_Free(current);
    Rlist_Init(current);
    Hyper_State().reduced.clear();
    Dfilter_Find_State().document_filter_removed = false;
    Qry_Clear_Result_Filter();
    Msg_Open_Find_Block();
    Termlist_Start();
    ScopedRlist q;
    bool stop = false;
    if (!query.empty()) {
      stop = !Run(query);
      if (!stop) {
        // Moved away because the entries' queries write into the same CurrentRlist.
        Rlist_Move(*q, current);
        // An AND with an empty list stays empty, so the entries need not run; a NOT still needs
        // them.
        stop = and_query && q->count == 0;
      }
    }
    if (!stop) {
      ScopedRlist r;
      int16_t closed = kNoClosedSubtree;
      for (size_t k = entry; k < tree.size();) {
        const TSctEntry& e = tree[k];
        if (!e.query.empty() && closed == kNoClosedSubtree) {
          Load_Entry_Filter(e);
          if (!Run(e.query.view())) break;
          Rlist_Apply_Operator("OR", *r, current);
        }
        // An entry that is not ORed closes its subtree until a level as high or higher returns.
        // With a:1 ORed, b:2 not, c:3 and d:2, b closes level 2, c is skipped, and d reopens and
        // runs.
        if (closed == kNoClosedSubtree && !e.ored) closed = e.level;
        ++k;
        if (k >= tree.size() || tree[k].level <= top_level || Err_Flag() || !first.ored) break;
        if (closed >= tree[k].level) closed = kNoClosedSubtree;
      }
      Rlist_Move(current, *r);
      if (!query.empty() && !Err_Flag()) Rlist_Apply_Operator(and_query ? "AND" : "NOT", current, *q);
    }
    if (!Err_Flag()) {
      // Several queries together can find more documents than one alone, so the maximum is applied
      // to the union.
      if (first.ored && Rlist_Maximum_Found_Documents() > 0) Qry_Cap_Documents(current);
      Res_Compute_Spacing_Range(current);
      Find_Finish_Result();
    }
  }
  // The evaluation filter is shared, so the one in force before the find is put back.
  Dfilter_Evaluation() = saved;
  Dfilter_Reset_Cache(Dfilter_Evaluation());
}

void Find_Perform_SCT(int32_t entry, std::string_view query, uint8_t flags, plat::HWND progress_window,
                      TQRB* qrb) {
  if (!Qry_Database_Open()) {
    Err_Raise(kErrNotice, "No database is currently selected");
    return;
  }
  ScopedProgressWindow progress(progress_window);
  Find_Set_Term_Options(flags);
  if (Find_Is_Open()) Find_Close();
  Rlist_Globals().find_open = true;
  SCT_Store_Load();
  if (entry < 1 || entry > static_cast<int32_t>(Sct_State().entries.size())) {
    Err_Report(kErrFailure, "Invalid saved-query entry number");
  } else {
    struct Args {
      size_t entry;
      std::string_view query;
      bool and_query;
    } args{static_cast<size_t>(entry - 1), query, (flags & kFindSctAnd) != 0};
    Find_In_One_State(
        [](void* c) {
          const auto* a = static_cast<const Args*>(c);
          Qry_Perform_SCT_Find(a->entry, a->query, a->and_query);
        },
        &args);
  }
  // Also reached after an invalid entry number, but not when no database is open.
  Find_Fill_QRB(qrb);
}

}  // namespace kelm
