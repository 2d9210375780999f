// The part of KELM.CFG that every database open reads (a subset of the full
// configuration reader, with INCLUDE lines that make a chain).
#include <string>
#include <vector>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/files/dos_files.h"
#include "engine/core/error.h"
#include "engine/core/config/index_config.h"
#include "engine/core/strings/numbers.h"
#include "engine/core/files/paths.h"
#include "engine/core/strings/string_utils.h"
#include "engine/core/config/word_splitter.h"
#include "engine/index/database/database.h"
#include "engine/index/database/database_state.h"
#include "engine/input/bridges/module_bridges.h"
#include "platform/fs/file.h"

namespace kelm {

// Empty lines are passed on too. A read error ends the loop just as the end of the file does, and
// the result is still true, because false stands only for a file that could not be opened.
bool Db_For_Each_Line(std::string_view path, const std::function<bool(const ShortString&)>& line) {
  plat::File f;
  if (f.Open(path, plat::FileOptionsFromMode(0x40)) != 0) return false;
  std::string cur;
  char chunk[4096];
  bool go = true;
  while (go) {
    size_t done = 0;
    if (f.Read(chunk, sizeof chunk, &done) != 0 || done == 0) break;
    for (size_t i = 0; i < done && go; ++i) {
      const char c = chunk[i];
      if (c == '\n') {
        if (!cur.empty() && cur.back() == '\r') cur.pop_back();
        go = line(ShortString(cur));
        // One character more than a ShortString holds is collected, so that the CR behind a line
        // of full length is still seen and removed. Whatever follows is dropped up to the next LF.
        cur.clear();
      } else if (cur.size() < ShortString::kMax + 1) {
        cur += c;
      }
    }
  }
  // A last line without LF is delivered here, unless the callback has already asked to stop.
  if (go && !cur.empty()) {
    if (cur.back() == '\r') cur.pop_back();
    line(ShortString(cur));
  }
  return true;
}

// Sets the defaults, lets the lines of KELM.CFG override them, then copies the result into the
// engine's configuration. Without the reset, a setting from the index opened before would live on
// wherever the new file has no line for it.
void Db_Read_Open_Settings(std::string_view cfg_path) {
  auto& d = DbState();
  TDbOpenSettings& s = d.settings;
  TIndexConfig& c = Cfg();
  const ShortString old_module = c.external_module;
  s.path_to_docs.clear();
  s.front_page.clear();
  s.wide_means = kCfgDefaultWideWidth;
  s.load_module = kCfgDefaultExternalModule;
  s.images_with_docs = false;
  s.concurrent = false;
  s.fuzzy_precompensation = false;
  s.native_long_file_names = true;
  s.foreign_file_system = false;
  s.cfg_time = 0;

  // Lines are taken first: an INCLUDE line opens a link, which reads its own
  // KELM.CFG before this one is done.
  std::vector<ShortString> lines;
  const ShortString path(cfg_path);
  const bool present = Path_File_Exists(path.view()) &&
                       Db_For_Each_Line(path.view(), [&](const ShortString& l) {
                         lines.push_back(l);
                         return true;
                       });
  if (present) {
    // Only the file's time stamp is taken here. If it cannot be read, cfg_time keeps its 0.
    plat::File f;
    uint32_t stamp = 0;
    if (f.Open(path.view(), plat::FileOptionsFromMode(0x40)) == 0 && f.GetDosTime(&stamp) == 0)
      s.cfg_time = static_cast<int32_t>(stamp);
  }
  bool formats_seen = false;
  for (ShortString line : lines) {
    // An INCLUDE line can raise an error while its link opens. The lines after it are then
    // skipped, but the settings gathered so far are still handed on below.
    if (Err_Flag()) break;
    Cfg_Tabs_To_Blanks(line);
    const ShortString t = Str_Trim(line.view());
    if (t.empty() || t[0] == '*') continue;
    const std::string_view v = t.view();
    const size_t blank = v.find(' ');
    const ShortString key = Str_Upper(v.substr(0, blank));
    const ShortString value = blank == std::string_view::npos ? ShortString() : Str_Trim(v.substr(blank + 1));
    const std::string_view k = key.view();
    if (k == "ANNOTATIONDRIVE") {
      const ShortString drive = Str_Unquote(Str_Upper(value.view()).view());
      c.annotation_drive = drive;
      Path_Set_Annotation_Drive(drive.view());
    } else if (k == "PATHTODOCS") {
      s.path_to_docs = Str_Upper(value.view());
      // The stored path ends in "\" so that names can be appended directly: "f:\cd" becomes
      // "F:\CD\".
      if (!s.path_to_docs.empty() && s.path_to_docs.back() != '\\') s.path_to_docs += '\\';
    } else if (k == "FRONTPAGE") {
      s.front_page = value;
    } else if (k == "WIDEMEANS") {
      int32_t n = 0;
      // A value that is no number falls back to the default width instead of keeping the 0 in n.
      s.wide_means = Str_To_Int(value.view(), n) ? static_cast<int16_t>(n) : kCfgDefaultWideWidth;
    } else if (k == "LOAD") {
      s.load_module = value;
    } else if (k == "IMAGESWITHDOCS") {
      // For this and the flags below, the keyword alone counts. Its value is not looked at, so
      // "CONCURRENT NO" switches the flag on as well.
      s.images_with_docs = true;
    } else if (k == "CONCURRENT") {
      s.concurrent = true;
    } else if (k == "FUZZYPRECOMPENSATION") {
      s.fuzzy_precompensation = true;
    } else if (k == "NATIVELONGFILENAMES") {
      s.native_long_file_names = true;
    } else if (k == "FOREIGNFILESYSTEM") {
      s.foreign_file_system = true;
    } else if (k == "INCLUDE") {
      if (d.link_count < kDbMaxLinks && !value.empty()) {
        const ShortString full = Db_Complete_Include_Path(value.view());
        // Opening the link fills the same d.settings that s refers to. Lines after this one
        // therefore work on what the link's own configuration left there.
        if (!Db_Link_Exists(full.view())) Db_Add_Link(full.view());
      }
    } else if (k == "FORMATS") {
      // The first FORMATS line of the file replaces the formats set so far, while further ones add
      // to it. Clearing at each line would keep only the last.
      if (!formats_seen) c.formats.reset();
      formats_seen = true;
      Cfg_Parse_Line(t.view());
    }
  }

  // What the rest of the engine reads from the configuration.
  c.front_page = s.front_page;
  c.wide_width = s.wide_means;
  c.images_with_docs = s.images_with_docs;
  c.concurrent = s.concurrent;
  c.fuzzy_precompensation = s.fuzzy_precompensation;
  c.native_long_file_names = s.native_long_file_names;
  c.foreign_file_system = s.foreign_file_system;
  Dos_Set_Long_Names(s.native_long_file_names);
  c.external_module = s.load_module;
  // The names are compared without regard to case, so a different spelling of the same module
  // causes no unload and load.
  if (Str_Upper(old_module.view()).view() != Str_Upper(s.load_module.view()).view()) {
    Ext_Bridge_Unload();
    Ext_Bridge_Load();
  }
}

}  // namespace kelm
