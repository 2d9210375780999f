// Operations on files and folders named by Windows-form paths (path_resolve.h):
// attributes, sizes and times, delete, rename, folders, existence tests.
// Every call returns 0 or a Windows code (errors.h).
#pragma once

#include <cstdint>
#include <string_view>

namespace kelm::plat {

// Attribute bits as DOS and Win32 have them.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrVolume = 0x08;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrAnyFile = 0x3F;

// Attributes of an entry, from its native name and stat data: directory for a
// folder, archive for a regular file, read-only when the owner's write bit is
// missing, hidden for a name beginning with "." (not "." and ".."), system for
// anything that is neither file nor folder (devices, FIFOs, sockets), so that
// the usual masks leave them out.
struct FileInfo {
  uint32_t attributes = 0;
  int64_t size = 0;        // 0 for folders
  int64_t write_ns = 0;    // Unix nanoseconds
  int64_t access_ns = 0;
  int64_t change_ns = 0;
  uint32_t dos_time = 0;   // last write as a DOS stamp, 0 outside 1980..2107
  uint64_t device = 0;     // with inode: the same file or folder by two names
  uint64_t inode = 0;
};

int GetFileInfo(std::string_view win_path, FileInfo* info);
// Whether two looks at a path found one file, unchanged between them.
bool SameFileUnchanged(const FileInfo& a, const FileInfo& b);
uint32_t AttributesOf(std::string_view name, unsigned st_mode);

// Sets or clears read-only (the write bits); hidden, system and archive cannot
// be set on Linux and are ignored.
int SetAttributes(std::string_view win_path, uint32_t attributes);
int SetWriteTime(std::string_view win_path, int64_t unix_ns);

bool FileExists(std::string_view win_path);       // a file (not a folder)
bool DirectoryExists(std::string_view win_path);  // a folder

// DeleteFile: 2/3 when missing, 5 for a folder or a read-only file.
int DeleteFile(std::string_view win_path);
// MoveFile: the target is resolved like a created file (an existing name in
// another case is the target, so replacing "A.TXT" replaces "a.txt"); 183 when
// it exists unless replace_existing; a rename that only changes the case of the
// name renames. 17 across file systems.
int RenameFile(std::string_view from, std::string_view to, bool replace_existing = false);
// Makes the folder's entries (files created, renamed or removed in it) durable:
// fsync of the folder itself; 2/3 when missing.
int SyncDirectory(std::string_view win_path);
// CreateDirectory: 183 when the name exists in any case, 3 when the parent is missing.
int CreateDirectory(std::string_view win_path);
// RemoveDirectory: 145 when not empty, 267 when it names a file, 2/3 when missing.
int RemoveDirectory(std::string_view win_path);

}  // namespace kelm::plat
