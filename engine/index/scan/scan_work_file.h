// The scan work file KELM.$$$ and the scan's other file names.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/strings/short_string.h"
#include "engine/index/scan/scan_record.h"
#include "platform/fs/file.h"

namespace kelm {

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

}  // namespace kelm
