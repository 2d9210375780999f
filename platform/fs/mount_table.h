// The kernel's table of mounts (/proc/self/mountinfo), asked for the network
// share a folder is mounted from: what a mapped network drive names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelm::plat {

// The share mounted at exactly this folder by an SMB mount (cifs, smb3), in
// UNC form ("//srv/docs" -> "\\srv\docs"), from a mountinfo text; nothing when
// no such mount is there. The last mount of the folder wins, as it hides the
// ones before.
std::optional<std::string> SmbShareMountedAt(std::string_view mountinfo, std::string_view folder);

// The same over this process's own table.
std::optional<std::string> SmbShareMountedAt(std::string_view folder);

}  // namespace kelm::plat
