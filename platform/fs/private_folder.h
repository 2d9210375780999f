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

}  // namespace kelm::plat
