// Line files of the engine's settings (KELM.CFG, KELM.SET, KELM.FLD, option
// files): reading them line by line and writing them whole.
//
// Reading opens with the engine's shared-read mode (others may read and write)
// and gives lines of at most 255 characters; the rest of a longer line is
// skipped. CR LF, a lone LF and a lone CR all end a line.
//
// Writing composes every line first and puts the file in place in one step: a
// new file beside the target, written, flushed and renamed over it. A failed
// write so never leaves a half-written settings file behind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/strings/short_string.h"
#include "platform/fs/file.h"

namespace kelm {

class SettingFileReader {
 public:
  // 0 or the system's code (2 when missing).
  int Open(std::string_view win_path);
  bool is_open() const { return file_.is_open(); }
  // The next line; false at the end of the file. *err (when given) receives a
  // read failure's code, which also ends the reading.
  bool ReadLine(ShortString* line, int* err = nullptr);
  int Close();

 private:
  bool Fill();
  plat::File file_;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
  int err_ = 0;
};

// The step of a setting file's write that failed.
enum class SettingWriteStep { kNone, kCreate, kWrite, kClose, kOther };

// Writes the lines, each followed by CR LF, as the whole new content of the
// file. 0 or the system's code; on failure the old file is left as it was and
// *failed (when given) names the step: creating the file, writing it, closing
// it, or putting it in place of the old one.
int Setting_File_Write(std::string_view win_path, const std::vector<std::string>& lines,
                       SettingWriteStep* failed = nullptr);

// Text a caller gives for one line of such a file: every CR and LF becomes a
// blank, so caller text can never start a line of its own.
ShortString Setting_Line_Text(std::string_view text);

// The current folder in Windows form (a drive root ends in "\"); empty when it
// lies outside every mapped drive.
ShortString Setting_Current_Folder();
// The full Windows form of a name against the current folder; the name as
// given when it cannot be expanded.
ShortString Setting_Full_Path(std::string_view name);
// Whether a plain file of that name exists.
bool Setting_File_Exists(std::string_view win_path);
bool Setting_Folder_Exists(std::string_view win_path);

}  // namespace kelm
