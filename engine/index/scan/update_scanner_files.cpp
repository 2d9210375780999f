// The scan's files: the work file KELM.$$$, PRESORT, the share map KELM.NET
// and the scan trace.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/instance_state.h"
#include "engine/core/files/paths.h"
#include "engine/index/scan/update_scanner.h"
#include "engine/index/scan/update_scanner_state.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/exported_shares.h"
#include "platform/fs/file_ops.h"

namespace kelm {

// ---- ScanWorkFile ----

int ScanWorkFile::Create(std::string_view path) {
  Close();
  path_ = ShortString(path);
  cursor_ = 0;
  plat::FileOptions o;
  o.access = plat::FileAccess::kReadWrite;
  o.share = plat::FileShare::kDenyWrite;
  o.create = plat::FileCreate::kCreateAlways;
  o.mode = 0600;
  return file_.Open(path, o);
}

int ScanWorkFile::Open_Read(std::string_view path) {
  Close();
  path_ = ShortString(path);
  cursor_ = 0;
  plat::FileOptions o;
  o.access = plat::FileAccess::kRead;
  o.share = plat::FileShare::kDenyWrite;
  return file_.Open(path, o);
}

void ScanWorkFile::Close() {
  if (file_.is_open()) file_.Close();
}

void ScanWorkFile::Erase() {
  Close();
  if (!path_.empty()) plat::DeleteFile(path_.view());
}

int ScanWorkFile::Append(const TScanRecord& r) {
  if (!file_.is_open()) return 6;
  const uint8_t* raw = r.bytes;
  size_t done = 0;
  int64_t end = 0;
  if (int rc = file_.Size(&end)) return rc;
  const int rc = file_.WriteAt(end, raw, TScanRecord::kSize, &done);
  if (rc) return rc;
  return done == TScanRecord::kSize ? 0 : 112;
}

bool ScanWorkFile::Read_At(int64_t i, TScanRecord& r) {
  if (!file_.is_open() || i < 0) return false;
  size_t done = 0;
  return file_.ReadAt(i * TScanRecord::kSize, r.bytes, TScanRecord::kSize, &done) == 0 && done == TScanRecord::kSize;
}

bool ScanWorkFile::Next(TScanRecord& r) {
  if (!Read_At(cursor_, r)) return false;
  ++cursor_;
  return true;
}

int64_t ScanWorkFile::Records() const {
  int64_t size = 0;
  if (!file_.is_open() || file_.Size(&size) != 0) return 0;
  return size / TScanRecord::kSize;
}

ScanWorkFile& Scan_Work_File() {
  ScanState& s = Scan_State();
  if (!s.work) s.work = std::make_shared<ScanWorkFile>();
  return *s.work;
}

ShortString Scan_Work_File_Path() {
  ShortString folder = Path_Swap_Folder();
  if (folder.empty()) folder = Path_Current_Dir();
  return folder + kScanWorkFile;
}

// ---- PRESORT ----

namespace {

ShortString FileNamePart(const ShortString& name) {
  const std::string_view v = name.view();
  const size_t slash = v.rfind('\\');
  return ShortString(slash == std::string_view::npos ? v : v.substr(slash + 1));
}

}  // namespace

// Sorts KELM.$$$ in place. The records are sorted in memory (at most 65,535 of
// 288 bytes) with a stable sort instead of through a KELM.$9$ copy: equal keys
// may come out in any order, so the result is one the copy could give.
void Scan_Presort(std::string_view key_word, std::string_view reverse_word) {
  Scan_Debug_Log("PERFORMING SORT");
  Scan_Report("");
  Scan_Report("Sorting...");
  Scan_Report("");
  ScanWorkFile& f = Scan_Work_File();
  const ShortString path = f.Path();
  if (f.Open_Read(path.view()) != 0) {
    Err_Report(kErrFailure, "Sort Error");
    return;
  }
  const int64_t n = f.Records();
  if (n > kScanSortLimit) {
    f.Close();
    Err_Report(kErrFailure, "Cannot sort more than 65,536 files per run");
    return;
  }
  std::vector<TScanRecord> recs(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i)
    if (!f.Read_At(i, recs[static_cast<size_t>(i)])) {
      f.Close();
      Err_Report(kErrFailure, "Sort Error");
      return;
    }
  f.Close();
  const bool by_name = key_word == "NAME";
  const bool by_path = key_word == "PATH";
  const bool reverse = reverse_word == "REVERSE";
  if (by_name || by_path) {
    auto key = [&](const TScanRecord& r) { return by_name ? FileNamePart(r.Name()) : r.Name(); };
    std::stable_sort(recs.begin(), recs.end(), [&](const TScanRecord& a, const TScanRecord& b) {
      const ShortString ka = key(a), kb = key(b);
      return reverse ? ka.view() < kb.view() : kb.view() < ka.view();
    });
  } else {
    // Time stamps ascending as unsigned numbers; REVERSE does not apply.
    std::stable_sort(recs.begin(), recs.end(), [](const TScanRecord& a, const TScanRecord& b) {
      return static_cast<uint32_t>(a.TimeStamp()) < static_cast<uint32_t>(b.TimeStamp());
    });
  }
  if (f.Create(path.view()) != 0) {
    Err_Report(kErrFailure, "Sort Error");
    return;
  }
  for (const auto& r : recs)
    if (f.Append(r) != 0) {
      Err_Report(kErrFailure, "Sort Error");
      break;
    }
  f.Close();
}

// ---- KELM.NET ----

namespace {

// Writes one line when both parts are given and the local path's drive is
// one the rules want.
void Write_Share_Line(plat::File& f, uint32_t drives, const std::string& local, const std::string& unc) {
  if (local.empty() || unc.empty()) return;
  const unsigned char letter = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(local[0])));
  if (letter < 'A' || letter > 'Z' || !(drives & (1u << (letter - 'A')))) return;
  const std::string line = local + "\t" + unc + "\r\n";
  size_t done = 0;
  f.Write(line.data(), line.size(), &done);
}

}  // namespace

void Scan_Write_Share_Map(uint32_t drives) {
  const ShortString path = Path_Current_Dir() + kShareMapFile;
  plat::File f;
  plat::FileOptions o;
  o.access = plat::FileAccess::kWrite;
  o.create = plat::FileCreate::kCreateAlways;
  if (f.Open(path.view(), o) != 0) return;  // the map is a convenience: no error
  Scan_Debug_Log("   Platform is Linux");
  // The shares this machine exports (Samba's), under the local path they
  // reach; none when Samba is absent.
  if (const std::optional<plat::SambaShares> exported = plat::ExportedShares()) {
    const std::string server = Str_Upper(exported->server).str();
    for (const plat::ExportedShare& s : exported->shares) {
      const std::optional<std::string> local = plat::NativeToWin(s.path);
      if (local) Write_Share_Line(f, drives, *local, "\\\\" + server + "\\" + s.name);
    }
  }
  // The drives that stand for network shares.
  for (int d = 0; d < 26; ++d) {
    if (!(drives & (1u << d))) continue;
    const std::optional<std::string> unc = plat::DriveNetworkName(static_cast<char>('A' + d));
    if (!unc) continue;
    Write_Share_Line(f, drives, std::string(1, static_cast<char>('A' + d)) + ":\\", *unc);
  }
  f.Close();
}

// ---- trace ----

void Scan_Debug_Log(std::string_view text) {
  if (!Scan_State().trace) return;
  // The trace goes beside the index (never to a fixed system path), private.
  ShortString folder = Scan_State().index_prefix;
  if (folder.empty()) folder = Path_Current_Dir();
  const ShortString path = folder + "KELMLOG.TXT";
  plat::File f;
  plat::FileOptions o;
  o.access = plat::FileAccess::kWrite;
  o.create = plat::FileCreate::kOpenAlways;
  o.mode = 0600;
  o.no_follow = true;
  if (f.Open(path.view(), o) != 0) return;
  f.Seek(0, 2);
  std::string line(text);
  line += "\r\n";
  size_t done = 0;
  f.Write(line.data(), line.size(), &done);
  f.Close();
}

void Scan_Set_Trace(bool on) { Scan_State().trace = on; }
bool Scan_Trace_On() { return Scan_State().trace; }

}  // namespace kelm
