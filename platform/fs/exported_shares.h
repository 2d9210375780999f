// The disk shares this machine exports, as a Windows server's share
// enumeration lists them: on Linux the shares of Samba's configuration
// (smb.conf) and the usershares that `net usershare info` gives. Without Samba
// (no smb.conf and no `net` program) there is no such service: nothing.
//
// The configuration file is KELM_SMB_CONF (default /etc/samba/smb.conf) and the
// program KELM_SMB_NET (default "net", sought on PATH); SetSambaConfig sets
// both for this process (an empty text goes back to the default).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::plat {

struct ExportedShare {
  std::string name;  // as the configuration spells it
  std::string path;  // the native folder it exports
};

// The server name the shares are reached under: smb.conf's "netbios name",
// else the host name's first label, upper case, at most 15 characters.
struct SambaShares {
  std::string server;
  std::vector<ExportedShare> shares;
};

void SetSambaConfig(std::string_view smb_conf, std::string_view net_program);

// The disk shares of an smb.conf text, in the file's order: its sections other
// than [global], [homes] and [printers], without printers, hidden shares (a
// name ending in "$"), shares that are not browseable or not available, and
// shares without an absolute path. *server gets [global]'s "netbios name"
// (empty when none is set).
std::vector<ExportedShare> ParseSambaConfig(std::string_view text, std::string* server);

// The shares of `net usershare info` output ("[name]" then "path=..." lines).
std::vector<ExportedShare> ParseUsershareInfo(std::string_view text);

// The shares of smb.conf, then the usershares not named there (names compared
// without regard to case); nothing when Samba is absent.
std::optional<SambaShares> ExportedShares();

}  // namespace kelm::plat
