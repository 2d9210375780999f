/*
 * Turns dropped material into files of a store folder, with the questions and messages going out
 * through the hooks. File checks the material and store, obtains the profile, then branches: text
 * is written as one new file, while files are copied one at a time, each target name being settled
 * before its copy starts. New content goes to a temporary file that Commit renames over the
 * target. An annotation is written only after its copy succeeded. A filing without failures ends
 * at the done notice, whose on/off switch lives in the shared DropState.
 */
#include "mailstore/forms/stores/drophold_filer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDate>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "mailstore/forms/stores/drop_stores.h"
#include "mailstore/forms/controls/win1252_text.h"
#include "platform/fs/path_resolve.h"
#include "platform/win/message_box.h"

namespace kelm::forms {
namespace {

constexpr size_t kMaxTitle = 255;
constexpr char kAnnotationHeader[] = "KELM Document Annotation File";
constexpr char kNotUnderstood[] =
    " is not a format that can be indexed by KELM and no profile information has been "
    "entered.\r\rThe file has been placed in the Drophold, but will not be searchable via KELM.";

// A native path shown in a message: its name bytes (UTF-8) as engine text.
std::string Shown(const std::string& win_path) {
  return ToWin1252(QString::fromUtf8(NativeFormOf(win_path).c_str()));
}

std::string NameOf(std::string_view path) {
  const size_t slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The dot is part of the result, so "Report.doc" gives ".doc" and a name without a dot gives an
// empty string.
std::string ExtensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

bool NativeExisting(const std::string& win_path, std::string* native) {
  bool exists = false;
  return plat::ResolvePath(win_path, plat::ResolveMode::kExisting, native, &exists) == 0 && exists;
}

// write may take fewer bytes than asked, so the rest is offered again. A return of 0 counts as
// failure, which keeps the loop from spinning without progress.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A new file in the folder of native_target that becomes native_target when
// whole: a reader never sees half a file, a failure leaves the old one.
class ReplacingFile {
 public:
  explicit ReplacingFile(const std::string& native_target) : target_(native_target) {
    const size_t slash = target_.rfind('/');
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    // mkstemp fills in the XXXXXX in place, so temp_ afterwards holds the real name.
    temp_ = (slash == std::string::npos ? std::string(".") : target_.substr(0, slash)) + "/.kelm-filing-XXXXXX";
    fd_ = mkstemp(temp_.data());
  }
  ~ReplacingFile() {
    if (fd_ >= 0) {
      close(fd_);
      unlink(temp_.c_str());
    }
  }
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Mode and times for the finished file; then it takes the target's place.
  bool Commit(mode_t mode, const timespec* times) {
    // The times are set after the content is written, since a later write would change them again.
    // fsync comes before the rename so that the new name does not reach the disk ahead of its
    // bytes.
    bool good = fchmod(fd_, mode) == 0 && (!times || futimens(fd_, times) == 0) && fsync(fd_) == 0;
    // close stands first in the condition so that it runs even when an earlier step failed.
    good = close(fd_) == 0 && good;
    // Tells the destructor that nothing is left to close or unlink.
    fd_ = -1;
    if (good && rename(temp_.c_str(), target_.c_str()) == 0) return true;
    unlink(temp_.c_str());
    return false;
  }

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
};

// The mode a plainly created file gets: 0666 less the process's umask, read
// without changing it (other threads may be creating files).
mode_t NewFileMode() {
  // Stays in force when the status file has no Umask line: 0666 less 022 gives 0644.
  mode_t mask = 022;
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[128];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    std::fclose(f);
  }
  return 0666 & ~mask;
}

bool WriteWholeFile(const std::string& win_path, std::string_view bytes) {
  std::string native;
  if (plat::ResolvePath(win_path, plat::ResolveMode::kCreate, &native) != 0) return false;
  ReplacingFile file(native);
  return file.ok() && WriteAll(file.fd(), bytes.data(), bytes.size()) && file.Commit(NewFileMode(), nullptr);
}

}  // namespace

DropholdFiler::DropholdFiler(TFilerHooks hooks) : hooks_(std::move(hooks)) {}

void DropholdFiler::Message(const std::string& text, unsigned icon) {
  if (hooks_.message) hooks_.message(text, icon);
}

// The store is checked before the profile is asked for, so the user is not questioned about a
// store that does not exist. A missing ask_profile hook counts as a cancel.
TFilingResult DropholdFiler::File(int store, const TDropMaterial& material) {
  if (material.kind == TMaterialKind::kNone || !StoreAt(store)) return TFilingResult::kNothing;
  std::string profile;
  if (!hooks_.ask_profile || !hooks_.ask_profile(store, &profile)) return TFilingResult::kCancelled;
  return material.kind == TMaterialKind::kText ? FileText(store, profile, material)
                                               : FileFiles(store, profile, material);
}

TFilingResult DropholdFiler::FileText(int store, const std::string& profile, const TDropMaterial& material) {
  // Dropped text may end its lines in LF alone; the title is read as the
  // file will hold it.
  const std::string title = material.text.empty() ? profile : WithCrLf(material.text).substr(0, kMaxTitle);
  const std::string path = MakeStoreFileName(title, ".TXT", store);
  // An empty path means no name could be made; it skips the write and goes straight to the
  // message.
  if (path.empty() || !WriteWholeFile(path, FiledTextBytes(profile, material.text))) {
    Message("Error writing file " + Shown(path), plat::MB_ICONERROR);
    return TFilingResult::kFailed;
  }
  ShowDoneNotice();
  return TFilingResult::kFiled;
}

// A failed copy is remembered and the loop goes on, but a cancel ends the filing at once. Files
// copied before the cancel stay in the store.
TFilingResult DropholdFiler::FileFiles(int store, const std::string& profile, const TDropMaterial& material) {
  bool failed = false;
  for (const std::string& source : material.files) {
    // Without a can_index hook a file counts as not indexable, so the warning appears. A non-empty
    // profile skips the check altogether.
    if (profile.empty() && !(hooks_.can_index && hooks_.can_index(source)))
      Message("Warning:\r\r" + Shown(source) + kNotUnderstood, plat::MB_ICONWARNING);
    // Looked up afresh for each file, after the message hook has run. Past the overwrite question
    // only the store number is used, not this pointer.
    const TStore* s = StoreAt(store);
    if (!s) return TFilingResult::kNothing;
    const std::string name = NameOf(source);
    // Relies on Dir ending in a separator.
    std::string target = s->Dir + name;
    std::string native_target;
    if (NativeExisting(target, &native_target)) {
      TOverwriteQuestion q;
      q.file_name = ToWin1252(QString::fromUtf8(name.c_str()));
      q.store_name = s->Name;
      q.existing_size = FileSizeText(target);
      q.existing_date = FileDateText(target);
      q.new_size = FileSizeText(source);
      q.new_date = FileDateText(source);
      const TOverwriteAnswer answer = hooks_.ask_overwrite ? hooks_.ask_overwrite(q) : TOverwriteAnswer::kCancel;
      if (answer == TOverwriteAnswer::kCancel) return TFilingResult::kCancelled;
      // kReplace leaves target as it is. An empty name from here is caught and reported by
      // CopyFileToStore.
      if (answer == TOverwriteAnswer::kAddNew) target = MakeStoreFileName(name, ExtensionOf(name), store);
    }
    if (!CopyFileToStore(source, target)) {
      failed = true;
      continue;
    }
    if (!profile.empty()) WriteAnnotationFile(target, profile);
  }
  if (failed) return TFilingResult::kFailed;
  ShowDoneNotice();
  return TFilingResult::kFiled;
}

bool DropholdFiler::CopyFileToStore(const std::string& source, const std::string& target) {
  std::string native_source, native_target;
  int in = -1;
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; the S_ISREG check below
  // then turns such a source away.
  if (NativeExisting(source, &native_source)) in = open(native_source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (in < 0 || fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (in >= 0) close(in);
    Message("Error opening " + Shown(source), plat::MB_ICONERROR);
    return false;
  }
  if (target.empty() || plat::ResolvePath(target, plat::ResolveMode::kCreate, &native_target) != 0) {
    close(in);
    Message("Error creating file " + Shown(target), plat::MB_ICONERROR);
    return false;
  }
  // A file dropped from the store onto itself is already in place: copying
  // it over itself would empty it.
  struct stat existing {};
  // Device and inode together identify a file, so this also matches when the two paths are spelled
  // differently or lead there through a link.
  if (stat(native_target.c_str(), &existing) == 0 && existing.st_dev == st.st_dev && existing.st_ino == st.st_ino) {
    close(in);
    return true;
  }
  ReplacingFile out(native_target);
  if (!out.ok()) {
    close(in);
    Message("Error creating file " + Shown(target), plat::MB_ICONERROR);
    return false;
  }
  if (hooks_.busy) hooks_.busy(true);
  std::vector<char> piece(kCopyPiece);
  bool good = true;
  for (;;) {
    const ssize_t n = read(in, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0 || !WriteAll(out.fd(), piece.data(), static_cast<size_t>(n))) {
      good = false;
      break;
    }
  }
  close(in);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  // The mask drops the execute and set-id bits: a source of 0755 gives a copy of 0644. After a
  // read or write error Commit is skipped, and the destructor of out removes the partial copy.
  good = good && out.Commit(st.st_mode & 0666, times);
  // Ends the busy state before the error message is put up.
  if (hooks_.busy) hooks_.busy(false);
  if (!good) Message("Error copying file " + Shown(source), plat::MB_ICONERROR);
  return good;
}

void DropholdFiler::WriteAnnotationFile(const std::string& path, std::string_view profile) {
  // The NOTE line carries the number of carriage returns in the profile: "Description:
  // Q3\r\n\r\n\r\n" has three and gives "1 1 NOTE 3".
  const auto returns = std::count(profile.begin(), profile.end(), '\r');
  // Appended: gcc 12 warns falsely (array-bounds) of literals added to a temporary.
  std::string bytes = kAnnotationHeader;
  bytes.append("\r\n1 1 NOTE ").append(std::to_string(returns)).append("\r\n");
  bytes.append(profile);
  bytes += "\r\n";
  WriteWholeFile(AnnotationPathOf(path), bytes);
}

// Checking the box clears the flag in the shared state, so later filings skip the notice too, also
// those of another DropholdFiler.
void DropholdFiler::ShowDoneNotice() {
  TDropState& state = DropState();
  if (!state.display_done_message || !hooks_.done_notice) return;
  if (hooks_.done_notice()) state.display_done_message = false;
}

std::string FileSizeText(const std::string& path) {
  std::string native;
  struct stat st {};
  if (!NativeExisting(path, &native) || stat(native.c_str(), &st) != 0) return {};
  return std::to_string(static_cast<long long>(st.st_size));
}

std::string FileDateText(const std::string& path) {
  std::string native;
  struct stat st {};
  if (!NativeExisting(path, &native) || stat(native.c_str(), &st) != 0) return {};
  tm local {};
  const time_t t = st.st_mtime;
  if (!localtime_r(&t, &local)) return {};
  // tm_mon counts from 0 and monthName from 1; tm_year counts from 1900. September 2001 arrives as
  // 8 and 101.
  const QString month = QLocale::system().monthName(local.tm_mon + 1, QLocale::ShortFormat);
  char rest[32];
  std::snprintf(rest, sizeof rest, ", %02d, %04d", local.tm_mday, local.tm_year + 1900);
  return ToWin1252(month) + rest;
}

std::string AnnotationPathOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  const size_t dot = path.rfind('.');
  // A dot counts only after the last separator, so "C:\s.d\README" keeps its folder name and gets
  // ".ANN" appended.
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_ext ? path.substr(0, dot) : path) + ".ANN";
}

std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // Steps over the LF of a CR LF pair, which would otherwise come out as two line ends.
      // "a\rb\n\nc" has three line ends and keeps its blank line.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

// The profile goes in as it is; only the text has its line ends converted. The closing CR LF is
// added even to text that already ends in one, which then ends in an empty line.
std::string FiledTextBytes(std::string_view profile, std::string_view text) {
  std::string out = "\r\n";
  if (!profile.empty()) {
    out.append(profile);
    out += "\r\n" + std::string(40, '-') + "\r\n\r\n";
  }
  return out + WithCrLf(text) + "\r\n";
}

}  // namespace kelm::forms
