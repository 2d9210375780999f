#include "platform/fs/path_resolve.h"

#include "platform/fs/errors.h"

namespace kelm::plat {

// Provisional: the interface compiles; resolution lands next.
int FullWinPath(std::string_view, std::string*) { return kFsGenFailure; }
int ResolvePath(std::string_view, ResolveMode, std::string*, bool*) { return kFsGenFailure; }
int ResolveParent(std::string_view, std::string*, std::string*) { return kFsGenFailure; }
int CurrentDirWin(std::string*) { return kFsGenFailure; }
int SetCurrentDirWin(std::string_view) { return kFsGenFailure; }
void ClearFolderCache() {}

}  // namespace kelm::plat
