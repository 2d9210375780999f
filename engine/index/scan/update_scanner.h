// The update scan: walks every source the index configuration names, compares
// each document with its record in the open index and queues new and changed
// documents in the scan work file KELM.$$$. Documents met unchanged are
// cleared in the document bit set; the bits left set are the documents the
// update run de-indexes. The scan also writes the share map KELM.NET.
//
// Containers (ZIP, CHM, MSG, EML, MHT, XML, binder and dBASE files) and the
// outside sources (UNC shares, the external module, SQL, Notes, document
// management, mail stores, ACT!, FTP) are reached through seams that their
// walkers fill; while a seam is empty its files are plain documents and its
// source finds nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/files/dos_files.h"
#include "engine/core/error_codes.h"
#include "engine/core/config/format_registry.h"
#include "engine/core/strings/short_string.h"
#include "engine/index/scan/scan_record.h"
#include "platform/fs/file.h"

namespace kelm {

// Scan counter kinds ('B' messages).
constexpr int kScanFolders = 1;   // folders, databases and data sources opened
constexpr int kScanFound = 2;     // files and entries found
constexpr int kScanExamined = 3;  // known documents and new documents queued
constexpr int kScanNew = 4;       // new documents queued
constexpr int kScanKept = 5;      // known documents kept (reported: documents - kept)
constexpr int kScanChanged = 6;   // changed documents queued
constexpr int kScanKinds = 6;

constexpr char kScanWorkFile[] = "KELM.$$$";
constexpr char kScanSortFile[] = "KELM.$9$";
constexpr int32_t kScanSortLimit = 65535;  // PRESORT takes at most this many records
constexpr char kShareMapFile[] = "KELM.NET";

// The scan work file: fixed 288-byte records, written by the scan, read front
// to back by the update run. Closing does not erase; Erase does both.
// Paths are Windows-form; results are the file layer's codes (0 = done).
class ScanWorkFile {
 public:
  int Create(std::string_view path);  // empty, for writing
  int Open_Read(std::string_view path);
  void Close();
  void Erase();  // closes and deletes the file
  bool Is_Open() const { return file_.is_open(); }
  const ShortString& Path() const { return path_; }
  int Append(const TScanRecord& r);
  // Record i (from 0); false past the end or on an I/O error.
  bool Read_At(int64_t i, TScanRecord& r);
  bool Next(TScanRecord& r);  // reads at the cursor, which moves on
  int64_t Records() const;
  int64_t Cursor() const { return cursor_; }
  void Rewind() { cursor_ = 0; }

 private:
  plat::File file_;
  ShortString path_;
  int64_t cursor_ = 0;
};

// The scan work file of the current instance, and its path: KELM.$$$ in the
// swap folder, or in the current folder while none is set.
ScanWorkFile& Scan_Work_File();
ShortString Scan_Work_File_Path();

// The whole scan. Requires the index open and the index folder current; words
// 2..4 of the running command may be PRESORT NAME|PATH [REVERSE]. On return
// without error, KELM.$$$ is open for reading at its first record and the
// document bit set holds the documents to remove.
void Scan_Run(std::string_view word2 = {}, std::string_view word3 = {}, std::string_view word4 = {});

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
void Scan_Count(int kind, int32_t amount);
void Scan_Report(std::string_view text);
// The summary line of a folder or source: label, TAB, blank, n or "No", " files.".
void Scan_Report_Summary(std::string_view label, int32_t count);
void Scan_Debug_Log(std::string_view text);

// The six counters. The concording run reuses their storage for its own
// counts once the scan has ended.
int32_t Scan_Counter(int kind);
void Scan_Set_Counter(int kind, int32_t value);
void Scan_Clear_Counters();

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

// Pure tests of the comparison, exposed for their tables.
// Whether a document with stored stamp `stored` and new stamp `now_stamp`
// changed (format and name as the rules need them).
bool Scan_Date_Changed(int32_t stored, int32_t new_stamp, TDocumentFormat format, std::string_view name);
// Whether a stamp is old enough to index: latency in minutes, now as a stamp.
bool Scan_Latency_Passes(int32_t stamp, TDocumentFormat format, int32_t latency_minutes, int32_t now_stamp);

// Seams filled by the container and source walkers. A container hook answers
// whether it took the file (it then queues its members itself).
struct ScanContainerHooks {
  bool (*dbase)(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name) = nullptr;
  bool (*binder)(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name) = nullptr;
  bool (*zip)(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name) = nullptr;
  bool (*chm)(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name) = nullptr;
  bool (*msg)(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name) = nullptr;
  bool (*eml)(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name) = nullptr;
  bool (*xml)(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name) = nullptr;
};
struct ScanSourceHooks {
  void (*unc)() = nullptr;
  void (*external)() = nullptr;
  void (*sql)() = nullptr;
  void (*notes)() = nullptr;
  void (*dms)() = nullptr;
  void (*mail)() = nullptr;  // the mail stores of KELM.MAL
  void (*act)() = nullptr;
  void (*ftp)() = nullptr;
};
void Scan_Set_Container_Hooks(const ScanContainerHooks& hooks);
void Scan_Set_Source_Hooks(const ScanSourceHooks& hooks);

// KELM.NET: one line per share, local path TAB UNC path CR LF, for the drives
// in `drives` (bit d for drive letter 'A' + d) that stand for network shares
// (the platform's drive map and mounts).
void Scan_Write_Share_Map(uint32_t drives);

}  // namespace kelm
