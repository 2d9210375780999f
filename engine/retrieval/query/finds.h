// Finds: a query of the command language runs against the open index and
// leaves its result behind for the result records, filters and browsing.
//
// What a find leaves behind (read by the result records and browsing):
//   - CurrentRlist() (current_list.h): every reference found, in descending
//     reference order, so each document's references are contiguous and the
//     documents come highest first. Its documents, hits and terms are counted.
//     Document numbers are global (a chained index adds each link's base).
//   - the term list: each evaluated term with the references it added, and a
//     closing "Final Result:" line with the count of CurrentRlist;
//   - the find flags of FindState (find_state.h); the filters keep theirs in
//     Dfilter_Find_State() (result_filters.h): the term evaluation sets its
//     document_filter_removed when the evaluation filter rejects a document.
// A failed find leaves CurrentRlist as far as it was built and the error in
// the error text; no result records are started then.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/strings/short_string.h"
#include "engine/lists/reference_list.h"
#include "engine/retrieval/query/find_state.h"
#include "engine/retrieval/results/query_result_block.h"
#include "platform/win/win_types.h"

namespace kelm {

constexpr char kMagicQueryWord[] = "QUAMBOLT";
constexpr char kFinalResultText[] = "Final Result:";
constexpr int kFindAttempts = 11;          // the first try and 10 retries
constexpr uint16_t kFindRetryWaitMs = 200;  // while the index is busy

// Find flags of Perform_Find and Perform_SCT_Find.
constexpr uint8_t kFindSynonymRings = 1;  // bit 0
constexpr uint8_t kFindConflation = 2;    // bit 1: a "~" added to every plain word
constexpr uint8_t kFindSctAnd = 4;        // bit 2 (saved-query finds)
constexpr uint8_t kFindWordNet = 8;       // bit 3

// Whether a find's CurrentRlist exists (the find flag of the lists).
bool Find_Is_Open();

// The work of the exports.
void Find_Prepare();
// Runs a query with its retries and fills the caller's summary. The database
// test (error 200 "No database is currently selected") comes first.
void Find_Perform(std::string_view query, uint8_t flags, plat::HWND progress_window, TQRB* qrb);
// Runs `find` (a find that chooses its state of the index as it starts) again
// while an update of a shared index changed the files under it, up to
// kFindAttempts times; after the last, no references and error 649.
void Find_In_One_State(void (*find)(void* context), void* context);
// The term options of find flags bits 0, 1 and 3.
void Find_Set_Term_Options(uint8_t flags);
// The caller's summary of CurrentRlist (nil: nothing).
void Find_Fill_QRB(TQRB* qrb);
// Closes the open find of the instance, if any (the work of Close_Find).
void Find_Close();

// The body of a find: passes, term list, result records (no retries).
void Qry_Perform_Find(std::string_view query);

// The magic word's answer: one document whose path is the engine's
// identification.
void Qry_Version_Result();
// Whether a query is the magic word (any case, blanks around).
bool Qry_Is_Magic_Word(std::string_view query);

// The end of a complete find: the "Final Result:" term, then the result
// records, or error 313 for an empty CurrentRlist.
void Find_Finish_Result();

// The hit list of a found document: the 1-based range first..last of
// CurrentRlist holding the references of `document`; false (0, 0) when the
// list holds none. Binary search over the descending list.
bool Find_Document_Range(int32_t document, int32_t& first, int32_t& last);
// Appends the references of `document` to `out` (emptied first), in list
// order; returns how many.
int32_t Find_Document_Hits(int32_t document, TRlist& out);

}  // namespace kelm
