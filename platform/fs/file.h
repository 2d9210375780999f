// Open files with Windows semantics: access rights, share modes and byte-range
// (region) locks, emulated with Linux open-file-description (OFD) locks so that
// they hold per open and across processes.
//
// Share modes. Each open records its access and deny bits as shared OFD locks
// on reserved offsets far beyond any data (kShareLockBase), and checks the bits
// of every other open under a guard lock on the same file; a conflicting open
// fails with 32 (sharing violation) and leaves the file untouched (a create
// that truncates truncates only after the check). Only opens made through this
// layer take part: the locks are advisory to other programs.
//
// Region locks. LockRegion takes an exclusive OFD lock on the bytes; on a file
// opened with `region_locks` every Read and Write tests the range with a
// non-blocking OFD lock for the duration of the transfer, so a range that
// another open has locked fails with 33 (lock violation), as Windows' mandatory
// locks do; the open that holds the lock reads and writes it freely.
//
// OFD locks belong to the open file description: closing another descriptor of
// the same file keeps them, and descriptors inherited through fork() share them,
// so a forked child must open its files again.
//
// The descriptor is opened for reading and writing whenever the file allows it
// (the locks need both), except for plain readers (read access, deny none, no
// region locks); the access asked for is enforced here. A descriptor that can
// only be opened write-only takes no part in share modes; one that can only be
// opened read-only records its share bits without the guard and takes shared
// region locks (they keep writers and lockers out, not other readers).
//
// On a file system without OFD locks, opens and transfers go ahead without the
// emulation; LockRegion reports the failure.
//
// A File is used by one thread at a time; different Files may be used by
// different threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::plat {

enum class FileAccess { kRead, kWrite, kReadWrite };
enum class FileShare { kDenyNone, kDenyRead, kDenyWrite, kDenyAll };

enum class FileCreate {
  kOpenExisting,      // 2 when missing
  kOpenAlways,        // opens, or creates empty
  kCreateAlways,      // creates, or truncates the existing file (after the share check)
  kCreateNew,         // 80 when it exists (O_EXCL)
  kTruncateExisting,  // 2 when missing, else truncates (after the share check)
};

struct FileOptions {
  FileAccess access = FileAccess::kRead;
  FileShare share = FileShare::kDenyNone;
  FileCreate create = FileCreate::kOpenExisting;
  // Reads and writes test other opens' region locks (the index files).
  bool region_locks = false;
  // Permission bits of a created file (before the umask).
  unsigned mode = 0666;
  // Refuse a symbolic link as the last component (private temporary files).
  bool no_follow = false;
  // A read-only open that takes no part in share modes: it records nothing
  // (FileInUse does not see it, deny-all opens are not refused for it) and is
  // refused by nothing. For a reader that must never stand in a writer's way.
  bool unseen = false;
};

// Options from a Pascal file mode (low nibble: 0 read, 1 write, 2 read-write;
// high nibble: 0 compatibility, 1 deny all, 2 deny write, 3 deny read, 4 deny
// none). Compatibility mode shares like deny none, as the run-time library's
// Reset does.
FileOptions FileOptionsFromMode(int file_mode, FileCreate create = FileCreate::kOpenExisting);

// Offsets at and above this are reserved for the share-mode locks; region locks
// and transfers must end below it.
constexpr int64_t kShareLockBase = int64_t{1} << 62;

struct FileTimes {
  int64_t write_ns = 0;   // last modification, Unix nanoseconds
  int64_t access_ns = 0;  // last access
  int64_t change_ns = 0;  // inode change (stands in for creation)
};

// Whether some open made through this layer (in any process) holds the file:
// Windows refuses to delete or rename such a file (no open shares deletion).
bool FileInUse(const std::string& native_path);

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens or creates a Windows-form path (path_resolve.h). Returns 0 or the
  // Windows code: 2, 3, 4, 5 (also for a folder or a device, and for write
  // access to a read-only file, even as root), 32, 80, 112, 123.
  int Open(std::string_view win_path, const FileOptions& options);
  // The same on a native path (no drive map, no case resolution).
  int OpenNative(const std::string& native_path, const FileOptions& options);

  bool is_open() const { return fd_ >= 0; }
  // Releases the descriptor, its share-mode and region locks. Returns 0, or the
  // code of a failed close (delayed write errors: 112 and the like).
  int Close();

  // Transfers at the current position, which moves by the count transferred.
  // A read at or past the end transfers fewer bytes (or none) and returns 0.
  // 5 without the access right; 33 on a range another open has locked; a write
  // that stops early answers 112 (disk full) or the write's code.
  int Read(void* buf, size_t count, size_t* done);
  int Write(const void* buf, size_t count, size_t* done);
  // The same at a position, leaving the current position alone.
  int ReadAt(int64_t pos, void* buf, size_t count, size_t* done);
  int WriteAt(int64_t pos, const void* buf, size_t count, size_t* done);

  // origin 0 from the start, 1 from the current position, 2 from the end
  // (87 otherwise). A negative result position is 131.
  int Seek(int64_t offset, int origin, int64_t* new_pos = nullptr);
  int64_t Position() const { return pos_; }
  int Size(int64_t* size) const;
  // Sets the end of the file at `size` (SetEndOfFile at that position).
  int Truncate(int64_t size);
  // Writes the file's data to the device (FlushFileBuffers).
  int Flush();

  // Exclusive lock of [offset, offset + length). 33 when any part is locked by
  // another open or already by this one; 87 for an empty or reserved range.
  int LockRegion(int64_t offset, int64_t length);
  // Shared lock (LockFileEx without the exclusive flag): other opens may read
  // the range and take shared locks on it; nobody writes it, this open
  // included (33). 33 when another open holds it exclusively or this open
  // holds any lock over part of it.
  int LockRegionShared(int64_t offset, int64_t length);
  // Releases a lock taken with exactly that range; 158 when there is none.
  int UnlockRegion(int64_t offset, int64_t length);

  int GetTimes(FileTimes* times) const;
  int SetWriteTime(int64_t unix_ns);
  // Dos_Get_FTime / Dos_Set_FTime: the last-write time as a DOS stamp.
  int GetDosTime(uint32_t* stamp) const;
  int SetDosTime(uint32_t stamp);  // 87 for an invalid stamp

  int fd() const { return fd_; }
  const std::string& native_path() const { return native_path_; }
  const FileOptions& options() const { return options_; }

 private:
  struct Range {
    int64_t offset, length;
    bool shared = false;
  };
  int TakeLock(int64_t offset, int64_t length, bool shared);
  int Transfer(bool write, int64_t pos, void* buf, size_t count, size_t* done);
  int ProbeLocks(bool write, int64_t pos, int64_t length, std::vector<Range>* taken);
  void ReleaseProbes(const std::vector<Range>& taken);

  int fd_ = -1;
  bool fd_readable_ = false;
  bool fd_writable_ = false;
  int64_t pos_ = 0;
  FileOptions options_;
  std::string native_path_;
  std::vector<Range> locks_;  // region locks held by this open, sorted by offset
};

}  // namespace kelm::plat
