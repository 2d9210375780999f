// Directory searches as FindFirstFile/FindNextFile and DOS FindFirst give them.
//
// The pattern is a Windows-form path whose last component may hold wildcards,
// matched without regard to case (name_fold.h) as Windows matches them:
//   "*" any run of characters; "?" one character, or none at a "." or at the
//   end of the name; "*.*" every name, with or without a dot; "*." names
//   without a dot; "*.TXT" names whose last extension is TXT.
// A last component without wildcards finds that one entry (case-insensitive).
//
// Attribute mask, as DOS has it: read-only and archive entries are always
// candidates; hidden, system, volume and directory entries only when their bit
// is in the mask (an entry is found when it has none of the excluded bits).
// "." and ".." come first, as folders, in every folder except a drive or UNC
// root, when the pattern matches them and the mask lets folders in.
// Entries are given in the order of their folded names (then byte order), not
// in the file system's order, so listings are the same on every machine.
// Names holding "\" cannot be addressed in Windows form and are left out, as
// are dangling symbolic links.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelm::plat {

struct FindEntry {
  std::string name;         // as the file system has it (not cut)
  uint32_t attributes = 0;  // file_ops.h kAttr*
  int64_t size = 0;
  uint32_t dos_time = 0;    // last write, local DOS stamp (0 outside 1980..2107)
  int64_t write_ns = 0;     // last write, Unix nanoseconds
  int64_t access_ns = 0;
  int64_t change_ns = 0;
  uint64_t device = 0;      // with inode: the same folder reached by two names
  uint64_t inode = 0;
  bool readable = true;     // this process may read the file (list the folder)
};

// FindFirst: 0 and the first entry with *handle set (>0); 2 when nothing
// matches (the folder exists), 3 when the folder is missing, 5 when it may not
// be listed, 123 for an unusable pattern. No handle is left open on failure.
int FindFirst(std::string_view win_pattern, uint32_t attribute_mask, FindEntry* entry,
              int32_t* handle);
// FindNext: 0 and the next entry; 18 when no entry is left (the search stays
// open until FindClose), 6 for a handle that is not open.
int FindNext(int32_t handle, FindEntry* entry);
// FindClose: 0, or 6 for a handle that is not open. Closing 0 does nothing.
int FindClose(int32_t handle);

// Whether a name matches a pattern under the rules above (no path).
bool MatchesPattern(std::string_view pattern, std::string_view name);

}  // namespace kelm::plat
