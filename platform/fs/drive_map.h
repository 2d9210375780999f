// The drive map: which native folder a Windows drive letter or UNC root stands
// for. C: is "/" by default; other letters and "\\SERVER\SHARE" roots are
// settings of this layer. A letter without a mapping is absent (paths on it are
// not found, its free space is unknown, its drive type is "no root").
//
// At first use the map reads KELM_DRIVE_MAP: entries separated by ";", each
// KEY=NATIVE[|TYPE], KEY a letter (with or without ":") or a UNC root
// "\\SERVER\SHARE", TYPE one of fixed (default), removable, remote, cdrom,
// ramdisk. An empty NATIVE removes the mapping ("C=" leaves no C: drive).
//   KELM_DRIVE_MAP='D=/mnt/d;E=/media/cd|cdrom;\\SRV\SHARE=/srv/share'
// Thread-safe; the map is process-wide.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::plat {

// GetDriveType's answers.
enum class DriveKind : int {
  kUnknown = 0,
  kNoRoot = 1,
  kRemovable = 2,
  kFixed = 3,
  kRemote = 4,
  kCdrom = 5,
  kRamdisk = 6,
};

// Maps a letter (either case) onto a native folder; an empty folder removes it.
// A native folder is kept without its trailing "/" ("/" stays "/"). Returns
// false for a letter outside A..Z or a relative native folder.
bool SetDriveRoot(char letter, std::string_view native_root, DriveKind kind = DriveKind::kFixed);
// Maps a UNC root "\\SERVER\SHARE" (compared without regard to case, either
// slash) onto a native folder; an empty folder removes it.
bool SetUncRoot(std::string_view unc_root, std::string_view native_root,
                DriveKind kind = DriveKind::kRemote);

// Back to the state at start-up: C: = "/", then KELM_DRIVE_MAP.
void ResetDriveMap();

// The native folder of a letter, or nothing when it is absent.
std::optional<std::string> DriveRoot(char letter);
// The native folder of a UNC root, or nothing.
std::optional<std::string> UncRoot(std::string_view unc_root);

// The letters that have a mapping, upper case, in order.
std::vector<char> MappedDrives();

// The network name of a letter, as WNetGetConnection gives it: the UNC root
// mapped onto the letter's own folder, else the SMB share mounted there (the
// kernel's mount table); nothing for a letter that is no network drive.
std::optional<std::string> DriveNetworkName(char letter);

// GetDriveType of a letter: kNoRoot when it is absent or its folder is missing.
DriveKind DriveType(char letter);

// The Windows form of a native absolute path: the mapping with the longest
// native root that contains it ("/home/ann" -> "C:\home\ann"; a path under a
// mapped UNC root gives "\\SRV\SHARE\..."). A drive root ends in "\".
// Nothing when no mapping contains it.
std::optional<std::string> NativeToWin(std::string_view native_path);

}  // namespace kelm::plat
