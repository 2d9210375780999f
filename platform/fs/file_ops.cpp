/*
 * Carries out operations on files and folders named by Windows-form paths. Most calls resolve the
 * path to a native one, look at the entry with stat, apply the refusals Windows would make and
 * Linux would not (read-only files, files in use), and then make the system call that does the
 * work. Nothing is kept between calls, so each one resolves its path afresh. Failures come back as
 * Windows codes, with errno translated by hand where the general mapping would give the wrong code
 * for that operation.
 */
#include "platform/fs/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fs/device_sync.h"
#include "platform/fs/dos_time.h"
#include "platform/fs/errors.h"
#include "platform/fs/file.h"
#include "platform/fs/path_resolve.h"

namespace kelm::plat {

namespace {

int64_t Ns(const struct timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

std::string BaseName(const std::string& native) {
  size_t slash = native.rfind('/');
  return slash == std::string::npos ? native : native.substr(slash + 1);
}

// Division truncates toward zero, so a time before 1970 leaves a negative remainder, which tv_nsec
// may not hold. For -1 ns the result is sec -1 and nsec 999999999.
struct timespec ToTimespec(int64_t unix_ns) {
  int64_t sec = unix_ns / 1'000'000'000, nsec = unix_ns % 1'000'000'000;
  if (nsec < 0) {
    nsec += 1'000'000'000;
    --sec;
  }
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(sec);
  ts.tv_nsec = static_cast<long>(nsec);
  return ts;
}

// Uses stat, so a symbolic link is described by what it points to, and a dangling one fails here.
int ResolveExisting(std::string_view win_path, std::string* native, struct stat* st) {
  if (int rc = ResolvePath(win_path, ResolveMode::kExisting, native)) return rc;
  if (stat(native->c_str(), st) != 0) return ErrnoToWin(errno);
  return kFsOk;
}

}  // namespace

uint32_t AttributesOf(std::string_view name, unsigned st_mode) {
  uint32_t a = 0;
  if (S_ISDIR(st_mode))
    a |= kAttrDirectory;
  else if (S_ISREG(st_mode))
    a |= kAttrArchive;
  else
    a |= kAttrSystem;
  if (!(st_mode & S_IWUSR)) a |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= kAttrHidden;
  return a;
}

static void FillInfo(std::string_view name, const struct stat& st, FileInfo* info) {
  info->attributes = AttributesOf(name, st.st_mode);
  info->size = S_ISREG(st.st_mode) ? st.st_size : 0;
  info->write_ns = Ns(st.st_mtim);
  info->access_ns = Ns(st.st_atim);
  info->change_ns = Ns(st.st_ctim);
  info->dos_time = DosTimeFromUnix(st.st_mtim.tv_sec);
  info->device = st.st_dev;
  info->inode = st.st_ino;
}

// The change time catches what size and write time miss: a same-size edit whose write time was set
// back afterwards still moves it.
bool SameFileUnchanged(const FileInfo& a, const FileInfo& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.write_ns == b.write_ns &&
         a.change_ns == b.change_ns;
}

int GetFileInfo(std::string_view win_path, FileInfo* info) {
  std::string native;
  struct stat st;
  if (int rc = ResolveExisting(win_path, &native, &st)) return rc;
  // The name comes from the resolved path, so the hidden bit follows the name on disk and not the
  // caller's spelling.
  FillInfo(BaseName(native), st, info);
  return kFsOk;
}

int SetAttributes(std::string_view win_path, uint32_t attributes) {
  std::string native;
  struct stat st;
  if (int rc = ResolveExisting(win_path, &native, &st)) return rc;
  if (S_ISDIR(st.st_mode)) return kFsOk;  // read-only means nothing on a folder
  mode_t mode = st.st_mode & 07777;
  // Setting read-only drops all three write bits, but clearing it restores only the owner's: 0664
  // becomes 0444 and then 0644.
  mode_t want = attributes & kAttrReadOnly ? mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
  if (want != mode && chmod(native.c_str(), want) != 0) return ErrnoToWin(errno);
  return kFsOk;
}

int SetWriteTime(std::string_view win_path, int64_t unix_ns) {
  std::string native;
  struct stat st;
  if (int rc = ResolveExisting(win_path, &native, &st)) return rc;
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  // UTIME_OMIT leaves the access time as it is; only the write time in ts[1] changes.
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1] = ToTimespec(unix_ns);
  if (utimensat(AT_FDCWD, native.c_str(), ts, 0) != 0) return ErrnoToWin(errno);
  return kFsOk;
}

// Any failure to resolve or stat counts as absent, and devices or FIFOs count as files.
bool FileExists(std::string_view win_path) {
  std::string native;
  struct stat st;
  return ResolveExisting(win_path, &native, &st) == kFsOk && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view win_path) {
  std::string native;
  struct stat st;
  return ResolveExisting(win_path, &native, &st) == kFsOk && S_ISDIR(st.st_mode);
}

int DeleteFile(std::string_view win_path) {
  std::string native;
  if (int rc = ResolvePath(win_path, ResolveMode::kExisting, &native)) return rc;
  struct stat st;
  // lstat judges the entry itself, because unlink removes a link and not its target.
  if (lstat(native.c_str(), &st) != 0) return ErrnoToWin(errno);
  if (S_ISDIR(st.st_mode)) return kFsAccessDenied;
  // unlink needs write permission on the folder only, so a read-only file must be refused here.
  if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return kFsAccessDenied;
  if (S_ISREG(st.st_mode) && FileInUse(native)) return kFsSharingViolation;
  if (unlink(native.c_str()) != 0) return ErrnoToWin(errno);
  return kFsOk;
}

int RenameFile(std::string_view from, std::string_view to, bool replace_existing) {
  std::string src;
  struct stat src_st;
  if (int rc = ResolveExisting(from, &src, &src_st)) return rc;
  std::string dst;
  bool dst_exists = false;
  if (int rc = ResolvePath(to, ResolveMode::kCreate, &dst, &dst_exists)) return rc;
  if (dst_exists) {
    struct stat dst_st;
    if (stat(dst.c_str(), &dst_st) == 0 && dst_st.st_dev == src_st.st_dev &&
        dst_st.st_ino == src_st.st_ino) {
      // The target is the source under another case: rename to the case given.
      std::string dir, name;
      // ResolvePath answered with the spelling on disk, which is the source itself. The new name
      // is rebuilt from the spelling asked for, or the rename would change nothing.
      if (int rc = ResolveParent(to, &dir, &name)) return rc;
      // A parent of "/" already ends in a slash, so it is not joined with another one.
      dst = dir == "/" ? "/" + name : dir + "/" + name;
      if (dst == src) return kFsOk;
      dst_exists = false;
      replace_existing = true;  // the old spelling is the file itself
    } else if (!replace_existing) {
      return kFsAlreadyExists;
    } else {
      if (S_ISDIR(dst_st.st_mode)) return kFsAccessDenied;
      if (!(dst_st.st_mode & S_IWUSR)) return kFsAccessDenied;
      if (FileInUse(dst)) return kFsSharingViolation;
    }
  }
  if (S_ISREG(src_st.st_mode) && FileInUse(src)) return kFsSharingViolation;
  int r;
  if (!replace_existing) {
    // The kernel tests for the target and renames in one step, so a file created since the path
    // was resolved is not overwritten.
    r = renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
    if (r != 0 && errno == EINVAL) r = rename(src.c_str(), dst.c_str());  // no support
    if (r != 0 && errno == EEXIST) return kFsAlreadyExists;
  } else {
    r = rename(src.c_str(), dst.c_str());
  }
  if (r != 0) {
    int err = errno;
    if (err == EXDEV) return kFsNotSameDevice;
    // The source was found above, so a missing name is put down to the target's folder.
    if (err == ENOENT) return kFsPathNotFound;
    if (err == EEXIST || err == ENOTEMPTY) return kFsAccessDenied;
    return ErrnoToWin(err);
  }
  return kFsOk;
}

int SyncDirectory(std::string_view win_path) {
  std::string native;
  if (int rc = ResolvePath(win_path, ResolveMode::kExisting, &native)) return rc;
  // O_DIRECTORY makes the open fail on a file, so only folders are synced.
  const int fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrnoToWin(errno);
  const int rc = SyncToDevice(fd, false);
  close(fd);
  return rc;
}

int CreateDirectory(std::string_view win_path) {
  std::string native;
  bool exists = false;
  if (int rc = ResolvePath(win_path, ResolveMode::kCreate, &native, &exists)) return rc;
  // Catches a name that differs only in case, which mkdir would accept on a case-sensitive file
  // system.
  if (exists) return kFsAlreadyExists;
  if (mkdir(native.c_str(), 0777) != 0) {
    int err = errno;
    // Another process can create the folder after the resolve, and the caller gets the same code
    // either way.
    if (err == EEXIST) return kFsAlreadyExists;
    if (err == ENOENT) return kFsPathNotFound;
    return ErrnoToWin(err);
  }
  return kFsOk;
}

int RemoveDirectory(std::string_view win_path) {
  std::string native;
  struct stat st;
  if (int rc = ResolveExisting(win_path, &native, &st)) return rc;
  if (!S_ISDIR(st.st_mode)) return kFsNotADirectory;
  if (rmdir(native.c_str()) != 0) {
    int err = errno;
    // POSIX lets rmdir report a folder with entries by either of these errors.
    if (err == ENOTEMPTY || err == EEXIST) return kFsDirNotEmpty;
    return ErrnoToWin(err);
  }
  return kFsOk;
}

}  // namespace kelm::plat
