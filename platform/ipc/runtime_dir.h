// The per-user runtime folder of the platform layer: lock files of named
// mutexes (and later the sockets between processes) live there.
#pragma once

#include <string>
#include <string_view>

namespace kelm::plat {

// KELM_RUNTIME_DIR when set; else $XDG_RUNTIME_DIR/quorvel; else
// /tmp/quorvel-<uid>. Made private (fs/private_folder.h): created with mode
// 0700 when missing, repaired when ours; where the name is held by another
// user or a link, a fresh folder beside it. Empty when no folder can be had.
std::string RuntimeDir();

// A name as a file name part there: letters, digits, "-", "_" and "." stay,
// every other byte becomes "%XX". DecodeRuntimeName reverses it.
std::string EncodeRuntimeName(std::string_view name);
std::string DecodeRuntimeName(std::string_view encoded);

}  // namespace kelm::plat
