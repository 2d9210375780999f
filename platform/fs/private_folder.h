// The private folders of this user (temporary files, mail copies, lock
// files): made with mode 0700, and never a folder that someone else could
// have prepared in a place others can write, such as /tmp.
#pragma once

#include <string>

namespace kelm::plat {

// True when `path` is a real folder (not a link) owned by this user; a mode
// that lets others in is repaired to 0700 (false when that fails).
bool PrivateFolderOk(const std::string& path);

// `path` as a private folder: made when missing, repaired when ours. When the
// name is held by another user, by a link or by anything not a folder of ours,
// a fresh folder is made beside it (path-XXXXXX) and returned instead. Empty
// when no folder can be had.
std::string MakePrivateFolder(const std::string& path);

// A folder of this process inside the private folder `path` (made as
// MakePrivateFolder makes it), for files that live no longer than the
// process: "run-PID-XXXXXX", held by a lock on its ".lock" for the life of the
// process. Made once per `path`; the first call also removes, whole, the run
// folders there whose process has ended (one killed leaves its files
// behind). Empty when no folder can be had.
std::string MakeProcessFolder(const std::string& path);

}  // namespace kelm::plat
