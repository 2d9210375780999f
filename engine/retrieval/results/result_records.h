// Result records: the current result list (CurrentRlist) seen as numbered
// found documents, one per document, in list order until a sort reorders
// them. Records are made lazily from a reference cursor; the fields taken from
// the document's TDocumentRecord ("details") are read only when asked for.
//
// The store belongs to the current instance and starts afresh each time a
// find or a filter completes a result list (Qry_Start_Result_Records).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/strings/short_string.h"
#include "engine/lists/reference_list.h"
#include "engine/retrieval/results/result_record.h"

namespace kelm {

constexpr int kResTitleMax = 150;

// TDocumentSummary, what Get_Document_Record hands out (every byte first a
// blank):
//     0 int32     global document number
//     4 char[255] location: display form of the path, blank-padded
//   259 char[150] title, blank-padded (the path when the document has none)
//   409 3 bytes   blanks
//   412 int32     words
//   416 int32     references
//   420 int32     hits
//   424 int32     relevance
constexpr int kSummarySize = 428;
constexpr int kSummaryDocument = 0;
constexpr int kSummaryLocation = 4;
constexpr int kSummaryTitle = 259;
constexpr int kSummaryWords = 412;
constexpr int kSummaryReferences = 416;
constexpr int kSummaryHits = 420;
constexpr int kSummaryRelevance = 424;
static_assert(kSummaryTitle == kSummaryLocation + 255);
static_assert(kSummaryWords == kSummaryTitle + kResTitleMax + 3);
static_assert(kSummaryRelevance + 4 == kSummarySize);

// What one document's references give (Res_Group_Document_Hits).
struct TDocumentHitGroup {
  int32_t references = 0;
  int32_t document = 0;
  int32_t average_spacing = 0;
  int32_t hits = 0;
};

// ---- Internal operations ----

// Starts a new store for the current list (M = 0, cursor 1) and writes the
// RESULT audit line.
void Qry_Start_Result_Records();
// Frees the store (the list is closed or replaced).
void Res_Free_Records();
// Records materialised so far (M): as far as callers have asked (records a
// walk's read-ahead made past that do not count).
int32_t Res_Materialised();
// The document count of the current list.
int32_t Res_Document_Count();

// Record n, made on demand; with details its document-record fields are
// loaded. n outside 1..document count gives an all-zero record. The reference
// is good until the store is started again, freed or sorted.
const TResultRecord& Res_Get_Record(int32_t n, bool details);
void Res_Store_Record(int32_t n, const TResultRecord& record);
// A copy of `text` that lives as long as the store's records.
std::string_view Res_Keep_Text(std::string_view text);

// Groups the references of one document from cursor (1-based, advanced past
// them).
TDocumentHitGroup Res_Group_Document_Hits(const TRlist& list, int32_t& cursor);
// Stores the largest and smallest average spacing of the list's documents in
// its header. A find calls it on its new result; the groups it makes are kept
// for the records of that result.
void Res_Compute_Spacing_Range(TRlist& list);
// The same, unless the list is the one the last pass grouped (the result
// block of the find just made).
void Res_Ensure_Spacing_Range(TRlist& list);
// 20 + Trunc(80 x (largest - average) / Max(1, largest - smallest)), kept
// within 20..100.
int32_t Res_Relevance(int32_t average, int32_t largest, int32_t smallest);

// The n-th document of the current result (record n's, or counted along the
// list beyond the records made so far); 0 when there is none.
int32_t Res_Nth_Document(int32_t n);

// ---- The exports' work (engine/api/result_exports.cpp frames them; the
// sort's is in result_sort.h) ----

void Res_Api_Get_Document_Record(int32_t n, void* summary_out);  // 428 bytes
int16_t Res_Api_Get_Document_Type(int32_t n);
void Res_Api_Get_Hit_Pointer(int32_t index, void* reference_out);  // 8 bytes
void Res_Api_Remove_Document_Record(int32_t n);
// Text outputs are NUL-terminated, at most 255 characters (256 bytes).
void Res_Api_Get_Base_Dir(int32_t n, char* folder_out);
void Res_Api_Get_Document_Id(int32_t n, char* folder_out, int32_t* number_out);
void Res_Api_Get_Fully_Qualified_FileName(int32_t n, char* path_out);
void Res_Api_Get_Long_FileName(int32_t n, char* path_out);
int32_t Res_Api_Lookup_Document_By_Name(std::string_view name);

}  // namespace kelm
