// Windows-form paths onto native paths. Engine paths stay in Windows form
// ("C:\home\ann\Mail\Inbox.dbx", "\\SERVER\SHARE\x", "Mail\Inbox.dbx"); only
// this layer translates them:
//   - the root through the drive map (drive_map.h); "\foo" is on the drive of
//     the current folder, "X:foo" is taken as "X:\foo";
//   - "\" and "/" both separate; empty components collapse; "." and ".." are
//     applied lexically, never above the root (as GetFullPathName does);
//   - a relative path resolves against the process current folder;
//   - each component resolves without regard to case: the exact name first,
//     otherwise among the names that fold equal (name_fold.h) the byte-wise
//     smallest. A per-folder cache, checked against the folder's inode and
//     change times, keeps that cheap in large folders.
// Name bytes pass through unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fs/name_fold.h"

namespace kelm::plat {

// Installs the fold used by path resolution and find patterns; nullptr restores
// the default. Clears the folder cache. Thread-safe.
void SetNameFold(NameFoldFn fold);
NameFoldFn CurrentNameFold();
// The copy of a name folded by the installed fold.
std::string FoldName(std::string_view name);

// The full Windows form of a path, against the current folder, lexically (no
// component is looked up): "C:\home\ann\x.txt". A drive root keeps its "\"
// ("C:\"); other results have no trailing "\". Returns 0, or 123 for a path
// with a NUL byte or an empty path, or 3 for a UNC path without a share or a
// relative path while the current folder is outside every mapping.
int FullWinPath(std::string_view path, std::string* full);

enum class ResolveMode {
  // Every component must exist: a missing last component is 2, a missing or
  // non-folder earlier component 3.
  kExisting,
  // The folder must exist (else 3); the last component is the existing name
  // that matches (any case), or else the name as given.
  kCreate,
};

// Resolves a Windows-form path to a native one. *exists tells (when not null)
// whether the native path names an existing entry. Wildcards ("*", "?") in a
// component are 123 (invalid name), an unmapped drive or UNC root 3.
int ResolvePath(std::string_view win_path, ResolveMode mode, std::string* native,
                bool* exists = nullptr);

// Resolves the folder part of a path and returns the last component as given
// (used by find, which matches the last component itself). A path ending in
// "\" gives an empty name.
int ResolveParent(std::string_view win_path, std::string* native_dir, std::string* name);

// The process current folder in Windows form ("C:\home\ann"; a drive root as
// "C:\"); 3 when no mapping contains it.
int CurrentDirWin(std::string* out);
// Changes the process current folder (chdir); 3 when the folder is missing.
int SetCurrentDirWin(std::string_view win_path);

// Forgets every cached folder listing (tests; after a fold change).
void ClearFolderCache();

// Tests only. A listing is reused only when its folder last changed more than
// this long before the scan (file-system clocks are coarse: by default 50 ms
// on the local Linux file systems, 2 s elsewhere; -1 goes back to that).
void SetFolderCacheRacyWindowForTest(int64_t ns);
// The window a listing of `dir` would have now (tests).
int64_t FolderCacheRacyWindowForTest(const std::string& dir);
// Number of folder scans so far (each scan reads a whole folder).
uint64_t FolderScansForTest();

}  // namespace kelm::plat
