// What the source scans and the container walkers call while they walk: the
// document queue, the counters and report lines, the rule state of the walk.
// Below the scan's run (update_scanner.h), which calls the walkers.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/config/format_registry.h"
#include "engine/core/files/dos_files.h"

namespace kelm {

// Scan counter kinds ('B' messages).
constexpr int kScanFolders = 1;   // folders, databases and data sources opened
constexpr int kScanFound = 2;     // files and entries found
constexpr int kScanExamined = 3;  // known documents and new documents queued
constexpr int kScanNew = 4;       // new documents queued
constexpr int kScanKept = 5;      // known documents kept (reported: documents - kept)
constexpr int kScanChanged = 6;   // changed documents queued
constexpr int kScanKinds = 6;
// Sent once at the end of a run that could not read every source (the
// interface's KELM_SCAN_SOURCES_NOT_READ): how many it could not read.
constexpr int kScanSourcesNotRead = 7;

// One document: compares it with the index and queues it when needed. `path`
// is what format detection reads, `name` what is stored.
void Scan_Add_Document(std::string_view path, const TDosSearchRec& rec, std::string_view name);
// One file found by a walk: containers through their seams, else
// Scan_Add_Document; `counter` is the walker's per-folder count.
void Scan_File(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name);
// Walks a folder (ending in "\") and its sub-folders by the rules.
void Scan_Tree(std::string_view folder);
// Whether a known document is unchanged (used before fetching remote ones);
// when it is, its bit is cleared and it counts as kept.
bool Scan_Known_Unchanged(std::string_view name, int32_t time, TDocumentFormat format);
// A container message (an .eml or .mht file) the index holds unchanged, in
// that format, with the options it was read under: the message and the part
// documents named after it are kept as the index has them, and true; the
// message is not parsed again (what a parse of the same bytes found is
// what the index holds). False, with nothing done, where it must be read.
bool Scan_Parts_Kept(std::string_view path, const TDosSearchRec& rec, std::string_view message_name,
                     TDocumentFormat format, int32_t& counter);
// Whether Scan_Add_Document of this name, read as text, would keep the
// document as it is without reading its bytes (a mail attachment is then not
// fetched to be compared).
bool Scan_Kept_As_Text(std::string_view name, const TDosSearchRec& rec);
// What Scan_File of a copy of this new document would do when detection
// finds it of no format, without the copy (the last scan found the same
// attachment so); false, with nothing done, when the document is known, the
// host filters names or its latency has not passed.
bool Scan_Unrecognised_Again(std::string_view name, const TDosSearchRec& rec, int32_t& counter);
// A known document that could not be read this time stays as indexed: its
// bit is cleared (nothing when the name is not in the index).
void Scan_Keep_Document(std::string_view name);
void Scan_Count(int kind, int32_t amount);
void Scan_Report(std::string_view text);
// The summary line of a folder or source: label, TAB, blank, n or "No", " files.".
void Scan_Report_Summary(std::string_view label, int32_t count);
void Scan_Debug_Log(std::string_view text);

// Scan state that document input and the walkers read.
bool Scan_In_Progress();
void Scan_Set_Trace(bool on);  // SUPPORT SCANTRACE
bool Scan_Trace_On();
// The current rule state of the walk: format, options and IDENT of the
// document being handled (walkers change them before Scan_Add_Document).
TDocumentFormat Scan_Current_Format();
void Scan_Set_Current(TDocumentFormat format, uint16_t options, std::string_view ident);
uint16_t Scan_Current_Options();
void Scan_Set_Zip_Automatic(bool on);

// The host's indexing filter (Set_Indexing_Filter_Hook; the same type as the
// exported TIndexingFilterHook): kind, the name as a length-prefixed string.
using ScanFilterHook = int16_t (*)(int32_t kind, const unsigned char* name);
void Scan_Set_Filter_Hook(ScanFilterHook hook);

}  // namespace kelm
