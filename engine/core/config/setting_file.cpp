/*
 * Reads setting files through a buffer filled in chunks, and replaces them through a temporary
 * file. The reader must be opened first; ReadLine takes characters from the buffer and calls Fill
 * when it runs dry, and a read error is kept until the next Open. The writer builds the whole
 * content in memory, writes it under a new name in the target's folder, and renames it over the
 * target only after write, flush and close have all succeeded.
 */
#include "engine/core/config/setting_file.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/fs/file_ops.h"
#include "platform/fs/path_resolve.h"

namespace kelm {

namespace {
constexpr size_t kChunk = 4096;
// Shared by all threads, so two writes at once in this process start from different names.
std::atomic<unsigned> g_write_counter{0};
}  // namespace

int SettingFileReader::Open(std::string_view win_path) {
  buf_.clear();
  pos_ = 0;
  eof_ = false;
  err_ = 0;
  plat::FileOptions o;
  o.access = plat::FileAccess::kRead;
  o.share = plat::FileShare::kDenyNone;
  o.create = plat::FileCreate::kOpenExisting;
  return file_.Open(win_path, o);
}

// Called once every buffered character is consumed, so the buffer holds at most one chunk. False
// means end of file, a read error or a file that is not open.
bool SettingFileReader::Fill() {
  if (eof_ || !file_.is_open()) return false;
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  const size_t old = buf_.size();
  buf_.resize(old + kChunk);
  size_t done = 0;
  const int rc = file_.Read(buf_.data() + old, kChunk, &done);
  buf_.resize(old + done);
  if (rc != 0) {
    err_ = rc;
    eof_ = true;
    return false;
  }
  if (done == 0) eof_ = true;
  return done > 0;
}

// An empty line still returns true, because its line end was consumed, and so does a last line
// without one: "a", CR LF, CR LF, "b" gives "a", "" and "b", then false.
bool SettingFileReader::ReadLine(ShortString* line, int* err) {
  line->clear();
  bool any = false;
  for (;;) {
    if (pos_ >= buf_.size() && !Fill()) break;
    const char c = buf_[pos_++];
    any = true;
    if (c == '\n') break;
    if (c == '\r') {
      // A CR may be the chunk's last byte with its LF in the next; without this refill that LF
      // would be read as an extra empty line.
      if (pos_ >= buf_.size()) Fill();
      if (pos_ < buf_.size() && buf_[pos_] == '\n') ++pos_;
      break;
    }
    *line += c;  // cuts at 255: the rest of the line is skipped
  }
  if (err) *err = err_;
  // After a read error the result is false even if line holds some text, so a partial line is not
  // taken for a whole one.
  return any && err_ == 0;
}

int SettingFileReader::Close() {
  buf_.clear();
  pos_ = 0;
  return file_.is_open() ? file_.Close() : 0;
}

int Setting_File_Write(std::string_view win_path, const std::vector<std::string>& lines,
                       SettingWriteStep* failed) {
  SettingWriteStep unused;
  SettingWriteStep& step = failed ? *failed : unused;
  step = SettingWriteStep::kCreate;
  std::string full;
  if (int rc = plat::FullWinPath(win_path, &full)) return rc;
  const size_t slash = full.rfind('\\');
  // The temporary file goes in the target's own folder, so the rename does not have to cross
  // volumes.
  const std::string folder = slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
  std::string content;
  for (const auto& l : lines) {
    content += l;
    content += "\r\n";
  }
  plat::File f;
  plat::FileOptions o;
  o.access = plat::FileAccess::kWrite;
  o.share = plat::FileShare::kDenyAll;
  o.create = plat::FileCreate::kCreateNew;
  o.no_follow = true;
  std::string tmp;
  int rc = 0;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[40];
    // Starts with KELM, so the engine never indexes a leftover.
    std::snprintf(name, sizeof name, "KELM%04X.$W$",
                  (static_cast<unsigned>(getpid()) * 31u + g_write_counter++) & 0xFFFFu);
    tmp = folder + name;
    rc = f.Open(tmp, o);
    // Only code 80 moves on to another name; after 16 of them it is returned with the step still
    // at kCreate.
    if (rc != 80) break;
  }
  if (rc) return rc;
  step = SettingWriteStep::kWrite;
  size_t done = 0;
  rc = f.Write(content.data(), content.size(), &done);
  if (rc == 0 && done != content.size()) rc = 112;
  if (rc == 0) rc = f.Flush();
  // The file is closed even after a failed write, but the close code counts only when nothing
  // failed earlier.
  const int crc = f.Close();
  if (rc == 0 && crc != 0) {
    step = SettingWriteStep::kClose;
    rc = crc;
  }
  if (rc == 0) {
    step = SettingWriteStep::kOther;
    rc = plat::RenameFile(tmp, full, true);
  }
  if (rc) {
    // The result of the delete is ignored, so the caller gets the code of the step that failed.
    plat::DeleteFile(tmp);
    return rc;
  }
  step = SettingWriteStep::kNone;
  return 0;
}

ShortString Setting_Line_Text(std::string_view text) {
  ShortString s(text);
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '\r' || s[i] == '\n') s[i] = ' ';
  return s;
}

ShortString Setting_Current_Folder() {
  std::string cwd;
  if (plat::CurrentDirWin(&cwd)) return ShortString();
  return ShortString(cwd);
}

ShortString Setting_Full_Path(std::string_view name) {
  std::string full;
  if (plat::FullWinPath(name, &full)) return ShortString(name);
  return ShortString(full);
}

bool Setting_File_Exists(std::string_view win_path) { return plat::FileExists(win_path); }
bool Setting_Folder_Exists(std::string_view win_path) { return plat::DirectoryExists(win_path); }

}  // namespace kelm
