#include "platform/fs/file_ops.h"

#include "platform/fs/errors.h"

namespace kelm::plat {

// Provisional: the interface compiles; the implementation lands next.
int GetFileInfo(std::string_view, FileInfo*) { return kFsGenFailure; }
uint32_t AttributesOf(std::string_view, unsigned) { return 0; }
int SetAttributes(std::string_view, uint32_t) { return kFsGenFailure; }
int SetWriteTime(std::string_view, int64_t) { return kFsGenFailure; }
bool FileExists(std::string_view) { return false; }
bool DirectoryExists(std::string_view) { return false; }
int DeleteFile(std::string_view) { return kFsGenFailure; }
int RenameFile(std::string_view, std::string_view, bool) { return kFsGenFailure; }
int CreateDirectory(std::string_view) { return kFsGenFailure; }
int RemoveDirectory(std::string_view) { return kFsGenFailure; }

}  // namespace kelm::plat
