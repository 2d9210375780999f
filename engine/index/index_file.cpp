/*
 * Passes positioned reads, writes, size queries, flushes and region locks on to one platform file
 * and hands back a plain int code. Work on a file that is not open is refused with
 * kFsInvalidHandle, while closing or releasing a shared hold then does nothing. A read or write
 * that the platform reports as good but that moved too few bytes becomes kIoShortRead or
 * kIoShortWrite, so kFsOk means the full count was moved.
 */
#include "engine/index/index_file.h"

#include "platform/fs/errors.h"

namespace kelm {

int IndexFile::Open(const std::string& path, int16_t mode, plat::FileCreate create, bool region_locks) {
  plat::FileOptions options = plat::FileOptionsFromMode(mode, create);
  options.region_locks = region_locks;
  return file_.Open(path, options);
}

int IndexFile::Close() { return file_.is_open() ? file_.Close() : plat::kFsOk; }

int IndexFile::ReadAt(int64_t pos, void* buf, size_t count) {
  if (!file_.is_open()) return plat::kFsInvalidHandle;
  size_t done = 0;
  const int rc = file_.ReadAt(pos, buf, count, &done);
  if (rc != plat::kFsOk) return rc;
  // The platform's own error has gone out above; asking for 100 bytes with 40 left in the file
  // ends here with done at 40.
  return done == count ? plat::kFsOk : kIoShortRead;
}

int IndexFile::WriteAt(int64_t pos, const void* buf, size_t count) {
  if (!file_.is_open()) return plat::kFsInvalidHandle;
  size_t done = 0;
  const int rc = file_.WriteAt(pos, buf, count, &done);
  if (rc != plat::kFsOk) return rc;
  return done == count ? plat::kFsOk : kIoShortWrite;
}

int IndexFile::Size(int64_t* size) const {
  if (!file_.is_open()) return plat::kFsInvalidHandle;
  return file_.Size(size);
}

int IndexFile::Flush() {
  if (!file_.is_open()) return plat::kFsInvalidHandle;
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
