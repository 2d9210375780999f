#include "engine/index/store/index_file.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/index/store/index_file_journal.h"
#include "platform/fs/errors.h"

namespace kelm {

namespace {

long WritesSetting(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::strtol(v, nullptr, 10) : 0L;
}

}  // namespace

// KELM_TEST_KILL_AFTER_WRITES=k ends the process with SIGKILL right after the
// k-th write of an index file (by the store or by a rollback);
// KELM_TEST_STOP_AFTER_WRITES=k stops it there (SIGSTOP) until it is continued;
// KELM_TEST_COUNT_WRITES=FILE writes the number of such writes to FILE when
// the process exits, so that a kill harness can spread its points over a run.
namespace {
long test_writes = 0;
const char* count_file = nullptr;
void WriteCount() {
  if (FILE* f = std::fopen(count_file, "w")) {
    std::fprintf(f, "%ld\n", test_writes);
    std::fclose(f);
  }
}
}  // namespace

void Idx_Test_Count_Write() {
  static const long kill_after = WritesSetting("KELM_TEST_KILL_AFTER_WRITES");
  static const long stop_after = WritesSetting("KELM_TEST_STOP_AFTER_WRITES");
  static const bool counting = [] {
    count_file = std::getenv("KELM_TEST_COUNT_WRITES");
    if (count_file && *count_file) std::atexit(&WriteCount);
    return count_file && *count_file;
  }();
  if (kill_after <= 0 && stop_after <= 0 && !counting) return;
  ++test_writes;
  if (test_writes == kill_after) std::raise(SIGKILL);
  if (test_writes == stop_after) std::raise(SIGSTOP);
}

IndexFile::~IndexFile() { Close(); }

int IndexFile::Open(const std::string& path, int16_t mode, plat::FileCreate create, bool region_locks) {
  Close();  // and no read-ahead until the owner allows it
  plat::FileOptions options = plat::FileOptionsFromMode(mode, create);
  options.region_locks = region_locks;
  const int rc = file_.Open(path, options);
  if (rc == plat::kFsOk && options.access != plat::FileAccess::kRead)
    journaled_ = Jnl_Attach(this, file_.native_path());
  if (rc == plat::kFsOk && options.access == plat::FileAccess::kRead) snap_side_ = Snap_Attach(file_.native_path());
  return rc;
}

void IndexFile::StopReadAhead() {
  ahead_allowed_ = false;
  for (AheadWindow& w : ahead_) w = AheadWindow{};
  last_miss_ = -1;
}

void IndexFile::Allow_Write_Behind() {
  int64_t size = 0;
  behind_allowed_ = file_.is_open() && file_.Size(&size) == plat::kFsOk;
  file_end_ = size;
}

int IndexFile::WriteBehind() {
  if (behind_.empty()) return behind_failed_;
  size_t done = 0;
  int rc = file_.WriteAt(behind_pos_, behind_.data(), behind_.size(), &done);
  if (rc == plat::kFsOk && done != behind_.size()) rc = kIoShortWrite;
  file_end_ = std::max(file_end_, behind_pos_ + static_cast<int64_t>(done));
  behind_.clear();
  if (behind_.capacity() > kBehindBytes) behind_.shrink_to_fit();
  if (rc != plat::kFsOk && behind_failed_ == 0) behind_failed_ = rc;
  return rc;
}

int IndexFile::RawTruncate(int64_t size) {
  StopReadAhead();
  if (const int rc = WriteBehind()) return rc;
  view_.Unmap();
  view_tried_ = -1;
  const int rc = file_.Truncate(size);
  if (rc == plat::kFsOk) file_end_ = size;
  return rc;
}

int IndexFile::RawFlush() {
  if (const int rc = WriteBehind()) return rc;
  return file_.Flush();
}

bool IndexFile::ReadMapped(int64_t pos, void* buf, size_t count) {
  if (!view_allowed_ || pos < 0 || count == 0) return false;
  const int64_t end = pos + static_cast<int64_t>(count);
  if (end > view_.size()) {
    // Past the view: made again once the file has grown by a step since the
    // last try (only this open's writes make it grow); until then such reads
    // are transfers.
    if (view_tried_ >= 0 && std::max(written_end_, view_tried_) < view_tried_ + kViewStep) return false;
    int64_t size = 0;
    if (file_.Size(&size) != plat::kFsOk || size < end) return false;
    view_tried_ = size;
    if (view_.Map(file_, size) != plat::kFsOk) return false;
  }
  std::memcpy(buf, view_.data() + pos, count);
  view_.Note_Read(pos, static_cast<int64_t>(count));
  return true;
}

int IndexFile::Map_Whole(plat::FileView& view) {
  view.Unmap();
  int64_t size = 0;
  if (!view_allowed_) return plat::kFsAccessDenied;
  if (const int rc = WriteBehind()) return rc;
  if (const int rc = file_.Size(&size)) return rc;
  return view.Map(file_, size);
}

bool IndexFile::ReadAhead(int64_t pos, void* buf, size_t count) {
  if (view_allowed_) return false;  // the view serves every read
  if (!ahead_allowed_ || pos < 0 || count == 0 || count > kAheadBytes / 4) return false;
  const int64_t end = pos + static_cast<int64_t>(count);
  for (AheadWindow& w : ahead_) {
    if (pos >= w.pos && end <= w.pos + static_cast<int64_t>(w.bytes.size())) {
      std::memcpy(buf, w.bytes.data() + (pos - w.pos), count);
      w.used = ++ahead_clock_;
      return true;
    }
  }
  // A long chain's blocks lie in a few stretches of the file, its reads
  // going from one to another: each stretch keeps a window, so that one
  // stretch's reads do not take the window of another, which would be read
  // again. A miss near a window's last miss goes on that stretch; any other
  // takes the window used longest ago.
  AheadWindow* near = nullptr;
  AheadWindow* oldest = &ahead_[0];
  for (AheadWindow& w : ahead_) {
    if (w.last_miss >= 0 && std::abs(pos - w.last_miss) <= kAheadReach &&
        (!near || std::abs(pos - w.last_miss) < std::abs(pos - near->last_miss)))
      near = &w;
    if (w.used < oldest->used) oldest = &w;
  }
  AheadWindow& w = near ? *near : *oldest;
  // Reads going down the file take the window below, else the one above.
  const int64_t before = near ? near->last_miss : last_miss_;
  const bool down = before >= 0 && pos < before;
  last_miss_ = pos;
  const int64_t start = down ? std::max<int64_t>(0, end - static_cast<int64_t>(kAheadBytes)) : pos;
  w.bytes.resize(kAheadBytes);
  w.last_miss = pos;
  w.used = ++ahead_clock_;
  size_t done = 0;
  if (file_.ReadAt(start, w.bytes.data(), kAheadBytes, &done) != plat::kFsOk ||
      start + static_cast<int64_t>(done) < end) {
    // Errors and the end of the file are the single read's to report.
    w.bytes.clear();
    return false;
  }
  w.bytes.resize(done);
  w.pos = start;
  std::memcpy(buf, w.bytes.data() + (pos - start), count);
  return true;
}

int IndexFile::Close() {
  StopReadAhead();
  snap_side_ = -1;
  view_.Unmap();
  view_allowed_ = false;
  view_tried_ = -1;
  written_end_ = 0;
  int rc = file_.is_open() ? WriteBehind() : plat::kFsOk;
  behind_allowed_ = false;
  behind_.clear();
  behind_.shrink_to_fit();
  behind_failed_ = 0;
  if (!file_.is_open()) return plat::kFsOk;
  if (journaled_) {
    const int synced = Jnl_Sync();
    if (rc == plat::kFsOk) rc = synced;
    Jnl_Detach(this);
    journaled_ = false;
  }
  const int closed = file_.Close();
  return rc != plat::kFsOk ? rc : closed;
}

int IndexFile::RawReadAt(int64_t pos, void* buf, size_t count) {
  if (!file_.is_open()) return plat::kFsInvalidHandle;
  bool served = false;
  if (const int rc = WriteBehindBefore(pos, buf, count, &served)) return rc;
  if (served || ReadMapped(pos, buf, count)) return plat::kFsOk;
  size_t done = 0;
  const int rc = file_.ReadAt(pos, buf, count, &done);
  if (rc != plat::kFsOk) return rc;
  return done == count ? plat::kFsOk : kIoShortRead;
}

int IndexFile::RawReadSome(int64_t pos, void* buf, size_t count, size_t* done) {
  *done = 0;
  if (!file_.is_open()) return plat::kFsInvalidHandle;
  return file_.ReadAt(pos, buf, count, done);
}

int IndexFile::RawWriteAt(int64_t pos, const void* buf, size_t count) {
  StopReadAhead();
  if (!file_.is_open()) return plat::kFsInvalidHandle;
  // Only under a run's journal, which holds writes back until its syncs
  // anyway; outside one every write goes out as it is made.
  if (behind_allowed_ && journaled_ && count > 0) {
    const auto* p = static_cast<const uint8_t*>(buf);
    const int64_t end = behind_pos_ + static_cast<int64_t>(behind_.size());
    if (!behind_.empty() && pos == end && behind_.size() + count <= kBehindBytes) {
      behind_.insert(behind_.end(), p, p + count);
      written_end_ = std::max(written_end_, pos + static_cast<int64_t>(count));
      return plat::kFsOk;
    }
    if (const int rc = WriteBehind()) return rc;
    if (pos == file_end_ && count < kBehindBytes) {
      behind_pos_ = pos;
      behind_.assign(p, p + count);
      written_end_ = std::max(written_end_, pos + static_cast<int64_t>(count));
      return plat::kFsOk;
    }
  }
  size_t done = 0;
  const int rc = file_.WriteAt(pos, buf, count, &done);
  written_end_ = std::max(written_end_, pos + static_cast<int64_t>(done));
  file_end_ = std::max(file_end_, pos + static_cast<int64_t>(done));
  if (rc != plat::kFsOk) return rc;
  return done == count ? plat::kFsOk : kIoShortWrite;
}

int IndexFile::RawWriteInside(int64_t pos, const void* buf, size_t count) {
  size_t done = 0;
  const int rc = file_.WriteAt(pos, buf, count, &done);
  if (rc != plat::kFsOk) return rc;
  return done == count ? plat::kFsOk : kIoShortWrite;
}

int IndexFile::ReadAt(int64_t pos, void* buf, size_t count) {
  if (snap_side_ >= 0 && file_.is_open()) return Snap_Read(this, snap_side_, pos, buf, count);
  // The gathered writes lie past the file's end, where no window reaches:
  // RawReadAt serves or writes them out.
  const int rc = file_.is_open() && ReadAhead(pos, buf, count) ? plat::kFsOk : RawReadAt(pos, buf, count);
  if (journaled_ && rc == plat::kFsOk) Jnl_Overlay(this, pos, buf, count);
  return rc;
}

int IndexFile::WriteAt(int64_t pos, const void* buf, size_t count) {
  StopReadAhead();
  const int rc = journaled_ ? Jnl_Write(this, pos, buf, count) : RawWriteAt(pos, buf, count);
  Idx_Test_Count_Write();
  return rc;
}

int IndexFile::Size(int64_t* size) const {
  if (!file_.is_open()) return plat::kFsInvalidHandle;
  if (snap_side_ >= 0 && Snap_Size(snap_side_, size)) return plat::kFsOk;
  const int rc = file_.Size(size);
  if (rc == plat::kFsOk && !behind_.empty())
    *size = std::max(*size, behind_pos_ + static_cast<int64_t>(behind_.size()));
  return rc;
}

int IndexFile::Truncate(int64_t size) {
  StopReadAhead();
  if (!file_.is_open()) return plat::kFsInvalidHandle;
  if (const int rc = WriteBehind()) return rc;
  // The journal reads the originals through the view (it may map the file
  // again), so the view goes only now, just before the cut.
  if (journaled_)
    if (const int rc = Jnl_Before_Truncate(this, size)) return rc;
  return RawTruncate(size);
}

int IndexFile::Flush() {
  if (!file_.is_open()) return plat::kFsInvalidHandle;
  if (journaled_)
    if (const int rc = Jnl_Sync()) return rc;
  if (const int rc = WriteBehind()) return rc;
  return file_.Flush();
}

int IndexFile::LockRegion(int64_t pos, int64_t length) {
  if (!file_.is_open()) return plat::kFsInvalidHandle;
  return file_.LockRegion(pos, length);
}

int IndexFile::UnlockRegion(int64_t pos, int64_t length) {
  if (!file_.is_open()) return plat::kFsInvalidHandle;
  return file_.UnlockRegion(pos, length);
}

// A reader's hold on an entry: a shared region lock, which conflicts exactly
// with the updater's exclusive LockRegion and not with other readers.
int IndexFile::HoldShared(int64_t pos, int64_t length) {
  if (!file_.is_open()) return plat::kFsInvalidHandle;
  return file_.LockRegionShared(pos, length);
}

void IndexFile::ReleaseShared(int64_t pos, int64_t length) {
  if (file_.is_open()) file_.UnlockRegion(pos, length);
}

}  // namespace kelm
