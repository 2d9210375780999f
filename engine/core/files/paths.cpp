/*
 * Splits Windows-form paths into parts, finds files and rebuilds paths with the names the file
 * system stores. The part routines work on text alone, while the searches and the long-name
 * conversion ask the platform layer about entries on disk. Folders set for the engine live in
 * per-instance state, and the two folder setters go through WithBackslash so that a name can be
 * appended directly. Path_Locate_File rests on Path_Search, which tries its places in a fixed
 * order and stops at the first match.
 */
#include "engine/core/files/paths.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/files/dos_files.h"
#include "engine/core/instance_state.h"
#include "engine/core/instance_values.h"
#include "engine/core/strings/string_utils.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/find.h"
#include "platform/fs/path_resolve.h"

namespace kelm {

namespace {

PathState& St() { return State<PathState>(); }

// An empty folder stays empty instead of becoming "\", which would name the root.
// Path_Directory("\X") and a cleared swap folder both depend on this.
ShortString WithBackslash(std::string_view folder) {
  ShortString r(folder);
  if (!r.empty() && r.back() != '\\') r += '\\';
  return r;
}

size_t LastOf(std::string_view s, char c) { return s.rfind(c); }

// The long name of an existing entry (file or folder), or false.
bool FindLongName(std::string_view path, std::string* name) {
  plat::FindEntry entry;
  int32_t handle = 0;
  if (plat::FindFirst(path, kDosAnyFile, &entry, &handle) != 0) return false;
  plat::FindClose(handle);
  *name = entry.name;
  return true;
}

int CountChar(std::string_view s, char c) {
  int n = 0;
  for (char x : s) n += x == c;
  return n;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool IsDrive(std::string_view p) { return p.size() == 2 && p[1] == ':'; }

// The folders of PATH in Windows form: a list with ";" is taken as Windows
// folders, otherwise as the native ":"-separated list.
std::vector<std::string> PathFolders() {
  std::vector<std::string> out;
  const char* env = std::getenv("PATH");
  if (!env) return out;
  const std::string_view list(env);
  const char sep = list.find(';') != std::string_view::npos ? ';' : ':';
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(sep, start);
    // The last item has no separator after it, so it ends at the list's length and the next start
    // falls past that: for "a;b" the starts are 0, 2 and 4, and 4 ends the loop.
    if (end == std::string_view::npos) end = list.size();
    std::string_view item = list.substr(start, end - start);
    if (!item.empty()) {
      if (item[0] == '/') {
        if (auto win = plat::NativeToWin(item)) out.push_back(*win);
      } else {
        out.emplace_back(item);
      }
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

ShortString Path_Index_Folder() { return St().index_folder; }
void Path_Set_Index_Folder(std::string_view folder) { St().index_folder = WithBackslash(folder); }
ShortString Path_Swap_Folder() { return St().swap_folder; }
void Path_Set_Swap_Folder(std::string_view folder) { St().swap_folder = WithBackslash(folder); }
ShortString Path_Annotation_Drive() { return St().annotation_drive; }
void Path_Set_Annotation_Drive(std::string_view drive) { St().annotation_drive = ShortString(drive); }

ShortString Path_File_Name(std::string_view path) {
  const size_t p = LastOf(path, '\\');
  return p == std::string_view::npos ? ShortString(path) : ShortString(path.substr(p + 1));
}

ShortString Path_Extension(std::string_view path) {
  const ShortString name = Path_File_Name(path);
  const size_t dot = LastOf(name.view(), '.');
  if (dot == std::string_view::npos) return {};
  return ShortString(name.view().substr(dot + 1, 3));
}

ShortString Path_Directory(std::string_view path) {
  const size_t p = LastOf(path, '\\');
  if (p == std::string_view::npos) return {};
  return WithBackslash(path.substr(0, p));
}

ShortString Path_Ext_Name_Key(std::string_view path) {
  const size_t dot = LastOf(path, '.');
  ShortString key;
  if (dot != std::string_view::npos) key = ShortString(path.substr(dot + 1, 3));
  // At most three characters precede this, so padding to four leaves at least one blank before the
  // name: "B.HTML" gives "HTM B.HTML". Without a dot the key opens with four blanks.
  key.resize(4, ' ');
  key += Path_File_Name(path).view();
  return key;
}

ShortString Path_Current_Dir() {
  std::string cwd;
  if (plat::CurrentDirWin(&cwd) != 0) return {};
  return Str_Upper(WithBackslash(cwd).view());
}

ShortString Path_Engine_Folder() { return Inst_Values().home_folder; }

ShortString Path_App_Data_Folder() {
  std::string native;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    native = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    native = std::string(home) + "/.local/share";
  }
  if (native.empty()) return {};
  const auto win = plat::NativeToWin(native);
  if (!win || win->size() < 2) return {};
  ShortString r = WithBackslash(*win);
  r += kAppDataSubFolder;
  return r;
}

bool Path_File_Exists(std::string_view name) {
  TDosSearchRec rec;
  Dos_Find_First(name, 0, rec);
  // Read before the close, so the answer is the search's own result.
  const bool found = Dos_Error() == 0;
  Dos_Find_Close(rec);
  return found;
}

ShortString Sys_Get_Env(std::string_view name) {
  if (!name.empty() && name.back() == '=') name.remove_suffix(1);
  const char* v = std::getenv(std::string(name).c_str());
  return v ? ShortString(v) : ShortString();
}

// The first two probes use Path_File_Exists, which passes over hidden files; the folder walk uses
// plat::FileExists, which does not. So "pack.zip" in the current folder matches at once and comes
// back bare, while ".hidden" is found only in the walk and comes back with the folder in front.
bool Path_Search(std::string_view name, ShortString* found) {
  ShortString result(name);
  bool ok = false;
  if (Path_File_Exists(name)) {
    ok = true;
  } else if (ShortString in_engine = Path_Engine_Folder() + name; !Path_Engine_Folder().empty() &&
                                                                    Path_File_Exists(in_engine.view())) {
    result = in_engine;
    ok = true;
  } else if (!name.empty()) {
    std::vector<std::string> folders;
    std::string cwd;
    if (plat::CurrentDirWin(&cwd) == 0) folders.push_back(cwd);
    for (std::string& f : PathFolders()) folders.push_back(std::move(f));
    for (const std::string& folder : folders) {
      // The folder and the name as given: a name with folder parts keeps them
      // once (not the found file's folder and the name again).
      ShortString candidate = WithBackslash(folder) + name;
      if (candidate.size() < folder.size() + name.size()) continue;  // cut: not this name
      if (plat::FileExists(candidate.view())) {
        result = candidate;
        ok = true;
        break;
      }
    }
  }
  if (found) *found = result;
  return ok;
}

ShortString Path_Locate_File(std::string_view name) {
  ShortString found;
  const bool ok = Path_Search(name, &found);
  // Runs even when nothing was found, so an empty result changes the mode too.
  Dos_Set_File_Mode(0);
  return ok ? found : ShortString();
}

// Cuts off a tail that cannot be looked up, then walks from the last component to the first,
// putting each stored name in front of the result. "T:\DOCS\LONG REPORT.DOC" gives "Long
// Report.doc", then "Docs\Long Report.doc", and at "T:" the drive is added as typed. When the last
// component is not found, the input comes back whole, tail included.
ShortString Path_Short_To_Long(std::string_view input) {
  if (input.size() <= 3 && input.size() >= 2 && input[1] == ':') return ShortString(input);

  std::string path(input);
  std::string tail;
  if (!path.empty() && path.back() == '\\') {
    path.pop_back();
    tail = "\\";
  } else if (!path.empty() && path.back() == ')') {
    // "ARCHIVE.ZIP (MEMBER)": the member is kept as written.
    const size_t lp = path.rfind('(');  // 0-based
    // At most 30 characters may follow the "(", its ")" included, and lp >= 5 keeps lp - 5 from
    // wrapping. In "T:\DOCS\PACK.ZIP (REPORT.DOC)" lp is 17, the extension is read from 12 and the
    // tail starts at 16.
    if (lp != std::string::npos && lp + 1 > 2 && path.size() - (lp + 1) <= 30 && lp >= 5) {
      std::string ext = path.substr(lp - 5, 4);
      for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (ext == ".ZIP") {
        tail = path.substr(lp - 1, 64);
        path.resize(lp - 1);  // without the blank before "(": names here keep their blanks
      }
    }
  }
  // The longer patterns come first because they also end in "\*.*": trying that one first would
  // cut "T:\DOCS\*\*.*" to "T:\DOCS\*" and leave a wildcard to look up.
  for (std::string_view wild : {"\\**\\*.*", "\\*\\*.*", "\\*.*"}) {
    if (EndsWith(path, wild)) {
      path.resize(path.size() - wild.size());
      tail = (std::string(wild) + tail).substr(0, 64);
    }
  }

  std::string result;
  const bool absolute_root = !path.empty() && path[0] == '\\' && !(path.size() > 1 && path[1] == '\\');
  while (!path.empty()) {
    std::string name;
    // A share root such as "\\SRV\SHARE" has exactly three "\" and is not looked up. With nothing
    // collected below it, the input is returned.
    const bool share_root = path.rfind("\\\\", 0) == 0 && CountChar(path, '\\') == 3;
    if (share_root || !FindLongName(path, &name)) {
      if (path.rfind("\\\\", 0) == 0 && !result.empty()) {
        result = path + "\\" + result;
        break;
      }
      return ShortString(input);
    }
    result = result.empty() ? name : name + "\\" + result;
    const size_t p = path.rfind('\\');
    path = (p == std::string::npos || p == 0) ? std::string() : path.substr(0, p);
    if (IsDrive(path)) {
      result = path + "\\" + result;
      break;
    }
    // Only the first component of a relative path is left, such as "DOCS". The "\" goes in front
    // of the result before the join, and a failed lookup keeps this component as written.
    if (!path.empty() && path.find('\\') == std::string::npos) {
      if (!result.empty()) result = "\\" + result;
      std::string first;
      result = (FindLongName(path, &first) ? first : path) + result;
      break;
    }
    // "\DOCS\X" ends here with an empty path: the result stays rooted.
    if (path.empty() && absolute_root) result = "\\" + result;
  }
  return ShortString(result + tail);
}

ShortString Path_Long_To_Short(std::string_view path) { return ShortString(path); }

}  // namespace kelm
