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
#include "engine/index/scan/scan_walk.h"
#include "engine/index/scan/scan_work_file.h"
#include "platform/fs/file.h"

namespace kelm {

// The whole scan. Requires the index open and the index folder current; words
// 2..4 of the running command may be PRESORT NAME|PATH [REVERSE]. On return
// without error, KELM.$$$ is open for reading at its first record and the
// document bit set holds the documents to remove.
void Scan_Run(std::string_view word2 = {}, std::string_view word3 = {}, std::string_view word4 = {});

// The six counters. The concording run reuses their storage for its own
// counts once the scan has ended.
int32_t Scan_Counter(int kind);
// Sends every counter to the host, as a scan ends.
void Scan_Send_Counts();
void Scan_Set_Counter(int kind, int32_t value);
void Scan_Clear_Counters();
// Whether the scan left out something it could not read (a rule folder, a
// file, a mail store): an update then keeps those documents as indexed.
bool Scan_Unread_Any();
// At the end of a run whose scan could not read every source (their indexed
// documents are kept): the count of them to the host, then the last line,
// naming the first. Nothing after a scan that read them all.
void Scan_Report_Unread();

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
