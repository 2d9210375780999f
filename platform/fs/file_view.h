// A read-only view of a file's bytes through the page cache (a shared
// mapping), for an owner that reads one file at random places many times.
// The view sees the owner's own writes at once; bytes past the end of the
// file must never be touched (the fault would end the process), so the owner
// maps only a length the file holds and must unmap before it cuts the file,
// and may use a view only while no other open can cut it (it denies writers,
// or is the one writer).
//
// What a view maps counts as the process's resident memory, and a fault maps
// a whole window of the pages around it (the kernel's fault-around, 64 KB,
// for a file written in small pieces as the index files are; all of a large
// folio of the page cache where it has one), not just the bytes read. So
// the owner tells the view what it reads (Note_Read); the view counts the
// windows those reads have mapped and lets go of all its pages once they pass
// its budget (they stay in the page cache; the next reads map them again).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/fs/file.h"

namespace kelm::plat {

class FileView {
 public:
  // The bytes of mapped windows a view holds before it lets them go: each
  // letting go is a walk of the page tables and every window mapped again
  // after it a fault (at 8 MB an update of a large index spent a tenth of
  // its time on them), while what stays mapped counts as resident.
  static constexpr int64_t kDefaultBudget = int64_t{32} << 20;
  // The kernel's fault-around window (its default).
  static constexpr int kWindowShift = 16;

  FileView() = default;
  ~FileView() { Unmap(); }
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  // Maps the first `length` bytes of the open file f (any earlier view goes);
  // 0, or a Windows code (the view is then empty). The view is made through
  // a descriptor of its own that holds no locks: a mapping can outlive its
  // process for a moment, and must not keep f's share-mode locks with it.
  int Map(const File& f, int64_t length);
  void Unmap();
  // The reads of [pos, pos + count) through the view (any thread, while
  // others read): counts the windows they map, and lets go of the pages
  // once more than the budget's worth are held.
  void Note_Read(int64_t pos, int64_t count) const {
    if (count <= 0 || !touched_ || pos < 0 || pos > size_ - count) return;  // nothing mapped there
    const uint64_t first = Window(pos), last = Window(pos + count - 1);
    int64_t fresh = 0;
    for (uint64_t w = first; w <= last; ++w) {
      std::atomic<uint64_t>& word = touched_[w >> 6];
      const uint64_t bit = uint64_t{1} << (w & 63);
      if (!(word.load(std::memory_order_relaxed) & bit) && !(word.fetch_or(bit, std::memory_order_relaxed) & bit))
        ++fresh;
    }
    if (fresh && held_.fetch_add(fresh, std::memory_order_relaxed) + fresh > budget_windows_) Release_Pages();
  }
  // Lets go of the pages this process holds through the view (any thread).
  void Release_Pages() const;
  // For tests and owners that know better: the budget in bytes (at least one
  // window; from the next Map on).
  void Set_Budget(int64_t bytes) { budget_ = bytes; }
  const uint8_t* data() const { return data_; }
  int64_t size() const { return size_; }

 private:
  // The window of the byte at pos, counted from the view's first window (the
  // kernel aligns windows by address).
  uint64_t Window(int64_t pos) const {
    return ((reinterpret_cast<uintptr_t>(data_) + static_cast<uint64_t>(pos)) >> kWindowShift) - first_window_;
  }

  const uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t budget_ = kDefaultBudget;
  int64_t budget_windows_ = 0;
  uint64_t first_window_ = 0;
  size_t touched_words_ = 0;
  std::unique_ptr<std::atomic<uint64_t>[]> touched_;  // a bit per window mapped since the last release
  mutable std::atomic<int64_t> held_{0};              // windows set in touched_ (at most)
};

}  // namespace kelm::plat
