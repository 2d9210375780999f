// Result filters: narrowing a find by document. The document filters test a
// document's path, name and date; the cap keeps a find's first documents; the
// authorisation filter asks an optional outside module whether the user may
// open each document.
//
// Three document filters live in an instance: the evaluation filter (set by
// FileName_Filter with the low mode nibble clear, by saved-query entries and
// agents; the term evaluation applies it to every reference it reads), the
// option filter (the PATHCONTAINS .. DATEDAFTER option keywords, applied
// beside it) and the result-list filter (FileName_Filter with the low nibble
// set, applied at once to the current result).
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/strings/short_string.h"
#include "engine/lists/reference_list.h"

namespace kelm {

constexpr size_t kFilterTextMax = 100;

struct TDocFilter {
  uint8_t active = 0;  // 0: passes everything
  ShortString path_contains;  // ";"-lists, upper case, at most 100
  ShortString path_omits;
  ShortString name_like;      // wildcard patterns
  ShortString name_unlike;
  int32_t dated_after = 0;    // DOS date-time, 0 = none; date part compared
  int32_t dated_before = 0;
  int32_t cached_document = 0;
  uint8_t cached_answer = 0;
};

// TFilterBlock, the caller's block of FileName_Filter (412 bytes):
//     0 char[100]  PathContains
//   100 char[100]  PathOmits
//   200 char[100]  NameLike
//   300 char[100]  NameUnlike
//   400 3 x int16  DatedBefore as year, month, day; year 0 = none
//   406 3 x int16  DatedAfter as year, month, day; year 0 = none
// Stored from: NUL-terminated texts within their fields. Read back: texts
// blank-padded without a terminator.
constexpr int kFilterBlockSize = 412;
constexpr int kFilterBlockPathContains = 0;
constexpr int kFilterBlockPathOmits = 100;
constexpr int kFilterBlockNameLike = 200;
constexpr int kFilterBlockNameUnlike = 300;
constexpr int kFilterBlockDatedBefore = 400;
constexpr int kFilterBlockDatedAfter = 406;
static_assert(kFilterBlockDatedAfter + 6 == kFilterBlockSize);

// A filter in the block form (texts blank-padded) and back (texts up to a
// NUL or their field's width, upper-cased; the active flag set from them).
void Dfilter_Put_Block(const TDocFilter& filter, uint8_t* block);
void Dfilter_Get_Block(const uint8_t* block, TDocFilter& filter);

// Pattern list kinds of Dfilter_Match_Patterns.
enum DfilterKind { kPathContains = 1, kPathOmits = 2, kNameLike = 3, kNameUnlike = 4 };

// The filters of the current instance.
TDocFilter& Dfilter_Evaluation();
TDocFilter& Dfilter_Result_List();
// The option filter, brought up to date with the option keywords' criteria.
TDocFilter& Dfilter_Option();

void Dfilter_Clear(TDocFilter& filter);
void Dfilter_Reset_Cache(TDocFilter& filter);
// Reads the document record of n (an inactive filter reads nothing).
bool Dfilter_Match_Document(int32_t n, TDocFilter& filter);
// `path` upper-cased, `name` its Dfilter_Name_Of_Path (upper-cased).
bool Dfilter_Match_Patterns(std::string_view list, int kind, std::string_view path, std::string_view name);
ShortString Dfilter_Name_Of_Path(std::string_view path);
// Evaluation and option filters together: what the term evaluation applies
// to each reference it reads.
bool Dfilter_Evaluation_Passes(int32_t document);

// Find state of the filters.
struct TFilterFindState {
  bool result_filter_applied = false;    // CurrentRlist is the filtered list
  bool name_filter_removed = false;      // the result-list filter removed a document
  bool document_filter_removed = false;  // set by the term evaluation
};
TFilterFindState& Dfilter_Find_State();

// Prepare_For_Find and the saved-query find: the result-list filter is
// cleared and, when it was applied, the unfiltered list is current again.
// Close_Find calls it before freeing the list.
void Qry_Clear_Result_Filter();

// Builds the result filtered by the result-list filter into UnfilteredRlist
// (the caller exchanges the two lists).
void Qry_Filter_By_Name();
// The cap of Set_Maximum_Found_Documents on CurrentRlist: a result of more
// than n documents keeps its first n + 1.
void Qry_Cap_Documents(TRlist& list);

// Whether the open index, or any link of a chained one, enforces security
// visibility (the find then applies Qry_Auth_Filter).
bool Qry_Auth_Required();
// The authorisation filter: keeps the documents the user may open. A
// document whose index enforces visibility is dropped when the module is
// missing (fails closed).
void Qry_Auth_Filter(TRlist& list);
// Close_Instance: tells the module and unloads it.
void Qry_Release_Auth_Library();

// The module's entry points (stdcall on the original platform; plain C here).
// Auth_OpenableEx: 0 = the user may open the document.
// Auth_Openable: non-zero in the low byte = the user may open it.
using AuthOpenableExFn = int32_t (*)(const char* index_folder, const char* document_file, int32_t zero,
                                     int32_t kind);
using AuthOpenableFn = int32_t (*)(const char* document_file, int32_t zero, int32_t kind);
using ExtPrepareForWepFn = void (*)();
constexpr char kAuthModuleName[] = "KELMauth.dll";
// Tests: entry points to use instead of loading the module (both null: load
// the module again on next use).
void Qry_Auth_Set_Entry_Points_For_Testing(AuthOpenableExFn ex, AuthOpenableFn plain);

// FileName_Filter's work: mode low nibble set = the result-list filter, high
// nibble set = store the block (else read it back); qrb (24 bytes) is filled
// when the result-list filter is stored.
void Dfilter_Api_FileName_Filter(uint8_t mode, void* block, void* qrb);

}  // namespace kelm
