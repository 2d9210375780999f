#include "platform/fs/file.h"

#include "platform/fs/errors.h"

namespace kelm::plat {

// Provisional: the interface compiles; the implementation lands next.
FileOptions FileOptionsFromMode(int, FileCreate create) {
  FileOptions o;
  o.create = create;
  return o;
}
File::~File() {}
File::File(File&&) noexcept {}
File& File::operator=(File&&) noexcept { return *this; }
int File::Open(std::string_view, const FileOptions&) { return kFsGenFailure; }
int File::OpenNative(const std::string&, const FileOptions&) { return kFsGenFailure; }
int File::Close() { return kFsOk; }
int File::Read(void*, size_t, size_t*) { return kFsGenFailure; }
int File::Write(const void*, size_t, size_t*) { return kFsGenFailure; }
int File::ReadAt(int64_t, void*, size_t, size_t*) { return kFsGenFailure; }
int File::WriteAt(int64_t, const void*, size_t, size_t*) { return kFsGenFailure; }
int File::Seek(int64_t, int, int64_t*) { return kFsGenFailure; }
int File::Size(int64_t*) const { return kFsGenFailure; }
int File::Truncate(int64_t) { return kFsGenFailure; }
int File::Flush() { return kFsGenFailure; }
int File::LockRegion(int64_t, int64_t) { return kFsGenFailure; }
int File::UnlockRegion(int64_t, int64_t) { return kFsGenFailure; }
int File::GetTimes(FileTimes*) const { return kFsGenFailure; }
int File::SetWriteTime(int64_t) { return kFsGenFailure; }
int File::GetDosTime(uint32_t*) const { return kFsGenFailure; }
int File::SetDosTime(uint32_t) { return kFsGenFailure; }

}  // namespace kelm::plat
