// Temporary files of the engine.
//
// A temporary file is created exclusively (never an existing name, never
// through a symbolic link) with mode 0600, named KELxxxx.TMP (four hex
// digits): in the swap folder when one is set and its text differs from the
// current folder, otherwise in the engine's private folder, a folder of mode
// 0700 owned by this user in the system's temporary folder ($TMPDIR, else
// /tmp). Path_Temp_File_Remove deletes only names these routines gave out.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

// The private folder as a native path ("" when none can be had); made on
// first use.
std::string Temp_Private_Folder_Native();

// The folder the next temporary file goes to, in Windows form, ending in "\";
// empty when there is none.
ShortString Path_Temp_Folder();

// Creates a new empty temporary file and returns its full name (the prefix,
// four hexadecimal digits, ".TMP"); empty when none could be created.
constexpr char kTempFilePrefix[] = "KEL";  // three letters of "KELM"
ShortString Path_Temp_File_Name(std::string_view prefix = kTempFilePrefix);

// A name from Path_Temp_File_Name whose file is deleted again, with its
// extension replaced by ext (given with its dot: ".HTM"). No file of that name
// exists when it is returned; the caller creates it. Empty when ext is not a
// plain extension (it holds "\", "/" or ":") or no name could be had.
ShortString Path_Temp_File_With_Ext(std::string_view ext, std::string_view prefix = kTempFilePrefix);

// Deletes a temporary file given out by the routines above (and forgets it);
// a name they did not give out is left alone and false returned.
bool Path_Temp_File_Remove(std::string_view name);

// Deletes the file when it goes out of scope.
class TempFileGuard {
 public:
  explicit TempFileGuard(ShortString name) : name_(name) {}
  ~TempFileGuard() {
    if (!name_.empty()) Path_Temp_File_Remove(name_.view());
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  const ShortString& name() const { return name_; }
  // The file is kept: the caller hands it on.
  void Release() { name_.clear(); }

 private:
  ShortString name_;
};

}  // namespace kelm
