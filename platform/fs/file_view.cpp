#include "platform/fs/file_view.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/errors.h"

namespace kelm::plat {

int FileView::Map(const File& f, int64_t length) {
  Unmap();
  if (!f.is_open()) return kFsInvalidHandle;
  if (length <= 0) return kFsOk;
  int fd;
  while ((fd = open(f.native_path().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)) < 0)
    if (errno != EINTR) return ErrnoToWin(errno);
  struct stat same, own;
  // The path must still name f's file.
  if (fstat(fd, &own) != 0 || fstat(f.fd(), &same) != 0 || own.st_ino != same.st_ino || own.st_dev != same.st_dev) {
    close(fd);
    return kFsAccessDenied;
  }
  void* p = mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, fd, 0);
  const int err = errno;
  close(fd);
  if (p == MAP_FAILED) return ErrnoToWin(err);
  data_ = static_cast<const uint8_t*>(p);
  size_ = length;
  return kFsOk;
}

void FileView::Release_Pages() {
  if (data_) madvise(const_cast<uint8_t*>(data_), static_cast<size_t>(size_), MADV_DONTNEED);
}

void FileView::Unmap() {
  if (data_) munmap(const_cast<uint8_t*>(data_), static_cast<size_t>(size_));
  data_ = nullptr;
  size_ = 0;
}

}  // namespace kelm::plat
