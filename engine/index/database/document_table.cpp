// KELM.IXC: open, close, positioned record transfers and the I/O checks of
// file 'C'.
#include "engine/index/database/document_table.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/index/store/block_store.h"
#include "engine/index/store/index_file.h"
#include "engine/lists/list_threads.h"
#include "platform/fs/errors.h"
#include "platform/fs/file.h"
#include "platform/win/clock.h"

namespace kelm {

namespace {

constexpr int kShortTransfer = -1;

struct DocumentTableState {
  IndexFile* file = nullptr;  // owned between open and close; copies never close it
  std::string path;
  int16_t share_mode = kShareReaders;
  int16_t record_size = kDocRecordSize;
  int32_t open_time = 0;
  uint32_t generation = 0;
};

DocumentTableState& St() { return State<DocumentTableState>(); }

// Another open's share mode gives 32 and its region lock 33 here; 5 is the
// file's permissions (or a folder in its place), which no wait will change.
bool IsLockResult(int rc) { return rc == plat::kFsSharingViolation || rc == plat::kFsLockViolation; }

std::string Detail(int rc, int64_t pos) {
  char text[64];
  std::snprintf(text, sizeof text, " Rc=%03d", rc == kShortTransfer ? 0 : rc % 1000);
  std::string d = St().path + text;
  if (pos >= 0) {
    std::snprintf(text, sizeof text, " Rba=%08llX", static_cast<unsigned long long>(pos) & 0xFFFFFFFFull);
    d += text;
  }
  if (d.size() > 80) d.resize(80);
  return d;
}

// The failure table of the index files, for file 'C'.
void ReportIo(char op, int rc, int64_t pos) {
  const auto& t = St();
  if (IsLockResult(rc)) {
    if (t.share_mode == kShareReaders) {
      Err_Report(kErrIndexUpdating, Detail(rc, pos));
      return;
    }
    char text[48];
    std::snprintf(text, sizeof text, "   (C %03d %d)", rc, t.share_mode);
    Err_Report(kErrNotExclusive, text);
    return;
  }
  if (rc == plat::kFsTooManyOpenFiles) {
    Err_Report(kErrTooFewFiles, Detail(rc, pos));
    return;
  }
  const int16_t code = Blk_Io_Error_Code(op);
  if (rc == plat::kFsAccessDenied) {
    Err_Report(code, Detail(rc, pos) + " - no permission to read or write it");
    return;
  }
  Err_Report(code, Detail(rc, pos));
}

bool OpenAs(std::string_view path, int16_t mode, plat::FileCreate create, char op) {
  auto& t = St();
  Dt_Close();
  ++t.generation;
  t.path = std::string(path);
  t.share_mode = mode;
  t.record_size = kDocRecordSize;
  t.open_time = 0;
  auto* f = new IndexFile;
  const int rc = f->Open(std::string(path), mode, create, false);
  if (rc != plat::kFsOk) {
    delete f;
    ReportIo(op, rc, -1);
    return false;
  }
  uint32_t stamp = 0;
  if (f->GetDosTime(&stamp) == plat::kFsOk) t.open_time = static_cast<int32_t>(stamp);
  // Where no other open can write or cut the table (the updater's own open,
  // in a shared index too), records are read through a view of it (an
  // update's scan reads one per document).
  if (mode != kShareReaders) f->Allow_Mapped_Reads();
  t.file = f;
  return true;
}

}  // namespace

bool Dt_Create(std::string_view path) { return OpenAs(path, kShareUpdate, plat::FileCreate::kCreateAlways, 'I'); }

bool Dt_Open(std::string_view path, int16_t share_mode) {
  return OpenAs(path, share_mode, plat::FileCreate::kOpenExisting, 'O');
}

void Dt_Close() {
  auto& t = St();
  if (!t.file) return;
  IndexFile* f = t.file;
  t.file = nullptr;
  ++t.generation;
  const int rc = f->Close();
  delete f;
  if (rc != plat::kFsOk) ReportIo('C', rc, -1);
}

bool Dt_Is_Open() { return St().file != nullptr; }
bool Dt_Writable() { return St().file && St().share_mode != kShareReaders; }
int16_t Dt_Record_Size() { return St().record_size; }
void Dt_Set_Record_Size(int16_t size) { St().record_size = size; }
int32_t Dt_Open_Time() { return St().open_time; }

int32_t Dt_Record_Count() {
  const auto& t = St();
  int64_t size = 0;
  if (!t.file || t.file->Size(&size) != plat::kFsOk) return 0;
  const int64_t n = size / t.record_size;
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

bool Dt_Read(int32_t n, TDocumentRecord& record) {
  auto& t = St();
  record.Clear();
  const int64_t pos = (int64_t{n} - 1) * t.record_size;
  if (!t.file) {
    ReportIo('R', plat::kFsInvalidHandle, pos);
    return false;
  }
  if (n < 1) {
    ReportIo('R', kShortTransfer, pos < 0 ? -1 : pos);
    return false;
  }
  const int rc = t.file->ReadAt(pos, record.bytes, static_cast<size_t>(t.record_size));
  if (rc != plat::kFsOk) {
    record.Clear();
    ReportIo('R', rc != kIoShortRead ? rc : kShortTransfer, pos);
    return false;
  }
  return true;
}

bool Dt_Read_Run(int32_t first, int32_t count, uint8_t* out) {
  const auto& t = St();
  if (!t.file || first < 1 || count < 1) return false;
  const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(t.record_size);
  return t.file->ReadAt((int64_t{first} - 1) * t.record_size, out, bytes) == plat::kFsOk;
}

bool Dt_Read_Many(const int32_t* numbers, int32_t n, int32_t parts, int threads, const DocRecordSink& sink) {
  const auto& t = St();
  const size_t size = static_cast<size_t>(t.record_size);
  if (!t.file || !t.file->Plain_Reads() || n < 1 || parts < 1 || size < 1 || size > sizeof(TDocumentRecord))
    return false;
  IndexFile* file = t.file;  // the parts touch nothing else of the instance
  // A run spans at most kSpan records and skips at most kGap - 1 between two
  // wanted ones: a record read in the same transfer costs a fraction of a
  // transfer of its own.
  constexpr int32_t kSpan = 64, kGap = 4;
  static_assert(sizeof(TDocumentRecord) == kDocRecordSize);
  std::atomic<bool> failed{false};
  const auto stretch = [&](int32_t p) {
    // Full records lie in the table as in the array; shorter ones (a CD
    // index) are read into bytes and their rest cleared.
    std::vector<TDocumentRecord> span(kSpan);
    std::vector<uint8_t> bytes(size < sizeof(TDocumentRecord) ? size * kSpan : 0);
    TDocumentRecord shorter;
    const int32_t begin = static_cast<int32_t>(int64_t{n} * p / parts);
    const int32_t end = static_cast<int32_t>(int64_t{n} * (p + 1) / parts);
    for (int32_t i = begin; i < end && !failed.load(std::memory_order_relaxed);) {
      int32_t lo = numbers[i], hi = numbers[i];
      int32_t j = i + 1;
      for (; j < end; ++j) {
        const int32_t d = numbers[j];
        const int32_t nlo = std::min(lo, d), nhi = std::max(hi, d);
        if (nhi - nlo >= kSpan || std::abs(d - numbers[j - 1]) > kGap) break;
        lo = nlo;
        hi = nhi;
      }
      uint8_t* into = bytes.empty() ? span[0].bytes : bytes.data();
      if (lo < 1 || file->ReadAt((int64_t{lo} - 1) * static_cast<int64_t>(size), into,
                                 size * static_cast<size_t>(hi - lo + 1)) != plat::kFsOk) {
        failed.store(true, std::memory_order_relaxed);
        return;
      }
      for (; i < j; ++i) {
        const size_t at = static_cast<size_t>(numbers[i] - lo);
        if (bytes.empty()) {
          sink(p, i, span[at]);
        } else {
          shorter.Clear();
          std::memcpy(shorter.bytes, bytes.data() + size * at, size);
          sink(p, i, shorter);
        }
      }
    }
  };
  // A stretch that throws (no memory for its texts) fails the read: what it
  // did not give is read one by one by the caller.
  try {
    Rlist_Run_Parts(parts, threads, stretch);
  } catch (...) {
    failed.store(true, std::memory_order_relaxed);
  }
  return !failed.load();
}

uint32_t Dt_Generation() { return St().generation; }

bool Dt_Write(int32_t n, const TDocumentRecord& record) {
  auto& t = St();
  ++t.generation;
  const int64_t pos = (int64_t{n} - 1) * t.record_size;
  if (!t.file || n < 1) {
    ReportIo('W', t.file ? kShortTransfer : plat::kFsInvalidHandle, n < 1 ? -1 : pos);
    return false;
  }
  const int rc = t.file->WriteAt(pos, record.bytes, static_cast<size_t>(t.record_size));
  if (rc != plat::kFsOk) {
    ReportIo('W', rc != kIoShortWrite ? rc : kShortTransfer, pos);
    return false;
  }
  return true;
}

bool Dt_Flush() {
  auto& t = St();
  if (!t.file || t.share_mode == kShareReaders) return true;
  const int rc = t.file->Flush();
  if (rc != plat::kFsOk) {
    ReportIo('F', rc, -1);
    return false;
  }
  return true;
}

bool Dt_Truncate(int32_t records) {
  auto& t = St();
  ++t.generation;
  if (!t.file || records < 0 || t.file->Truncate(int64_t{records} * t.record_size) != plat::kFsOk) {
    Err_Report(kErrIO, " KELM.CHP Truncate.");
    return false;
  }
  return true;
}

}  // namespace kelm
