// One of the index files (.IXA, .IXB or the document table .IXC) as the
// engine uses it: positioned transfers that count a short transfer as a
// failure, the entry locks of a shared index, and the rollback journal of a
// running update (rollback_journal.h), which every write, cut and flush of a
// writable open passes through. Opens, share modes and region locks are the
// file layer's.
//
// Read-ahead: a chain's blocks mostly lie one after another in the file, so a
// read that misses takes a window of the bytes around it (in the direction the
// reads go) and the next reads are served from it; a few windows, one for each
// stretch of the file the reads go through. Only where the owner allows
// it (no other open changes the file while this one reads: the block store's
// cache counts on the same) and only until this open first writes or cuts it;
// the journal's overlay still applies to every read.
//
// A read-only open of a shared index's file reads through the reader's
// snapshot (index_snapshot.h), which keeps one state of the index for a find
// while an update writes.
//
// Mapped reads: where the owner allows them (no other open can write or cut
// the file while this one holds it: the updater's own opens, a reader that
// denies writers), reads are served from a view of the file, which sees this
// open's writes at once, so no transfer per block is made and none is given
// up after a write. The view covers what the file held when it was made; it is
// made again as the file grows by a large step, reads past it are transfers,
// and it goes before every cut.
//
// Writes behind: where the owner allows it (no other open reads the file
// while this one writes it) and a run's journal holds the file, writes that
// go on from the end of the file are
// gathered and go out as one transfer (the blocks an update moves go to the
// end one after another). They go out before any read of their bytes, any
// other write, a view, a cut, a flush and the close; the file's size counts
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/index/store/index_file_snapshot.h"
#include "platform/fs/file.h"
#include "platform/fs/file_view.h"

namespace kelm {

// Results beyond the file layer's codes: a read that moved fewer bytes than asked
// is 255; a write that did is reported as result 0 (both are failures).
constexpr int kIoShortRead = 255;
constexpr int kIoShortWrite = -1;
// A read of a snapshot whose state can no longer be read (its update has
// committed or was rolled back since): the index is busy, the find is made again.
constexpr int kIoStateChanged = 254;

// The crash tests' hook, called after every write of an index file.
void Idx_Test_Count_Write();

class IndexFile {
 public:
  IndexFile() = default;
  ~IndexFile();
  IndexFile(const IndexFile&) = delete;
  IndexFile& operator=(const IndexFile&) = delete;

  // mode: access | share bits (kShareUpdate, kShareReaders, kShareExclusive).
  // region_locks: transfers respect other opens' entry locks (the updater's .IXA).
  int Open(const std::string& path, int16_t mode, plat::FileCreate create, bool region_locks);
  int Close();
  bool is_open() const { return file_.is_open(); }

  int ReadAt(int64_t pos, void* buf, size_t count);
  // Reads may go ahead from here on (until the next open, write or cut).
  void Allow_Read_Ahead() { ahead_allowed_ = file_.is_open(); }
  // Reads may go through a view of the file from here on (until the close).
  void Allow_Mapped_Reads() { view_allowed_ = file_.is_open(); }
  // Writes past the end may be gathered from here on (until the close).
  void Allow_Write_Behind();
  // A view of the whole file as it is now (its bytes, without writes that
  // wait in the journal), for an owner that allows mapped reads; 0 or a
  // file result.
  int Map_Whole(plat::FileView& view);
  int WriteAt(int64_t pos, const void* buf, size_t count);
  int Size(int64_t* size) const;
  int Truncate(int64_t size);
  int Flush();
  int GetDosTime(uint32_t* stamp) const { return file_.GetDosTime(stamp); }

  // Exclusive entry lock of the updater (33 when another open holds any part).
  int LockRegion(int64_t pos, int64_t length);
  int UnlockRegion(int64_t pos, int64_t length);
  // A reader's shared hold on an entry while it reads the entry and the block's
  // bytes: readers do not exclude each other, the updater's lock excludes them.
  int HoldShared(int64_t pos, int64_t length);
  void ReleaseShared(int64_t pos, int64_t length);

  // Reads of this open are transfers alone (no window, view, gathered writes
  // or journal), which threads may make side by side while the owner waits.
  bool Plain_Reads() const {
    return file_.is_open() && !ahead_allowed_ && !view_allowed_ && !behind_allowed_ && behind_.empty() &&
           !journaled_ && (snap_side_ < 0 || Snap_Reads_Plain());
  }

  // The transfers under the journal (for the journal only).
  int RawReadAt(int64_t pos, void* buf, size_t count);
  // A transfer that may move fewer bytes than asked (*done says how many).
  int RawReadSome(int64_t pos, void* buf, size_t count, size_t* done);
  int RawWriteAt(int64_t pos, const void* buf, size_t count);
  // A write inside the file's bytes (not past its end) made from another
  // thread while the owner goes on: a transfer alone, no window, view or
  // gathered writes touched (the journal's sync ahead, which the journal
  // waits for before the open is cut, flushed or closed).
  int RawWriteInside(int64_t pos, const void* buf, size_t count);
  int RawTruncate(int64_t size);
  int RawFlush();
  const std::string& native_path() const { return file_.native_path(); }

 private:
  static constexpr size_t kAheadBytes = 32 * 1024;
  // Windows of read-ahead, one a stretch of the file being read, and how near
  // a window's last miss a miss goes on its stretch.
  static constexpr int kAheadWindows = 4;
  static constexpr int64_t kAheadReach = 4 * int64_t{kAheadBytes};
  // The file grows by this much before its view is made again.
  static constexpr int64_t kViewStep = int64_t{16} << 20;
  // Gathered writes go out at this size.
  static constexpr size_t kBehindBytes = 1 << 20;

  // Serves the read from the window, filling it when it misses; false leaves
  // the read to a single transfer.
  bool ReadAhead(int64_t pos, void* buf, size_t count);
  void StopReadAhead();
  // Serves the read from the view; false leaves it to a transfer.
  bool ReadMapped(int64_t pos, void* buf, size_t count);
  // Writes out the gathered writes; 0 or a file result (a failure is kept:
  // what it held is lost, so every later flush fails too).
  int WriteBehind();
  // A read that lies inside the gathered writes is served from them; one that
  // only meets them has them go out first, so that a failed write is reported
  // by a write, a flush or a close, and by a read only where the bytes it asks
  // for were lost.
  int WriteBehindBefore(int64_t pos, void* buf, size_t count, bool* served) {
    *served = false;
    const int64_t end = pos + static_cast<int64_t>(count);
    const int64_t behind_end = behind_pos_ + static_cast<int64_t>(behind_.size());
    if (behind_.empty() || end <= behind_pos_ || pos >= behind_end) return 0;
    if (pos >= behind_pos_ && end <= behind_end) {
      std::memcpy(buf, behind_.data() + (pos - behind_pos_), count);
      *served = true;
      return 0;
    }
    return WriteBehind();
  }

  plat::File file_;
  bool journaled_ = false;
  int snap_side_ = -1;  // the snapshot's side of this read-only open, or -1
  bool ahead_allowed_ = false;
  struct AheadWindow {
    std::vector<uint8_t> bytes;  // the window's bytes
    int64_t pos = 0;             // where the window starts in the file
    int64_t last_miss = -1;      // the last read that missed and filled it
    uint64_t used = 0;           // ahead_clock_ at its last use
  };
  AheadWindow ahead_[kAheadWindows];
  uint64_t ahead_clock_ = 0;
  int64_t last_miss_ = -1;      // the position of the last read that missed
  bool view_allowed_ = false;
  plat::FileView view_;
  int64_t written_end_ = 0;  // the furthest end of this open's writes
  int64_t view_tried_ = -1;  // the file's size when a view was last made or tried; -1 none
  bool behind_allowed_ = false;
  std::vector<uint8_t> behind_;  // gathered writes, from behind_pos_ on
  int64_t behind_pos_ = 0;
  int64_t file_end_ = 0;         // the file's size without them
  int behind_failed_ = 0;        // the result of a failed write of them
};

}  // namespace kelm
