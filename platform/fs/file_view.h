// A read-only view of a file's bytes through the page cache (a shared
// mapping), for an owner that reads one file at random places many times.
// The view sees the owner's own writes at once; bytes past the end of the
// file must never be touched (the fault would end the process), so the owner
// maps only a length the file holds and must unmap before it cuts the file,
// and may use a view only while no other open can cut it (it denies writers,
// or is the one writer).
#pragma once

#include <cstdint>

#include "platform/fs/file.h"

namespace kelm::plat {

class FileView {
 public:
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
  // Lets go of the pages this process has read through the view (they stay
  // in the page cache; the next reads take them again): what the view holds
  // counts as the process's memory.
  void Release_Pages();
  const uint8_t* data() const { return data_; }
  int64_t size() const { return size_; }

 private:
  const uint8_t* data_ = nullptr;
  int64_t size_ = 0;
};

}  // namespace kelm::plat
