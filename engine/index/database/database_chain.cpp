// Chained databases: the link table, INCLUDE lines, selecting the current
// link, global document numbers and the lookup of a document by name.
#include <string>

#include "engine/core/audit_log.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/config/option_keywords.h"
#include "engine/core/files/paths.h"
#include "engine/core/strings/string_utils.h"
#include "engine/core/config/word_splitter.h"
#include "engine/index/database/database.h"
#include "engine/index/database/database_state.h"
#include "engine/index/database/document_table.h"

namespace kelm {

namespace {

// An empty folder stays empty. Adding "\" to it would turn "no folder" into the root of the drive.
ShortString WithSlash(std::string_view folder) {
  ShortString f(folder.empty() ? std::string_view("") : folder);
  if (!f.empty() && f.back() != '\\') f += '\\';
  return f;
}

// The INCLUDE path of a line, or empty when the line is no INCLUDE line.
ShortString IncludeOf(ShortString line) {
  // The line is a copy of the caller's, so turning its tabs into blanks changes only this copy.
  // After that one search for ' ' finds the end of the keyword.
  Cfg_Tabs_To_Blanks(line);
  const ShortString t = Str_Trim(line.view());
  if (t.empty() || t[0] == '*') return {};
  const std::string_view v = t.view();
  const size_t blank = v.find(' ');
  const ShortString word = Str_Upper(v.substr(0, blank));
  if (word.view() != "INCLUDE") return {};
  // This test must come before the last line: with no blank, npos + 1 wraps to 0 and the word
  // INCLUDE itself would be returned as the path.
  if (blank == std::string_view::npos) return {};
  return Str_Trim(v.substr(blank + 1));
}

// Numbers the links one after another in table order. Links of 3 and 2 records get base 0 with 1
// to 3, and base 3 with 4 to 5. A link without records gets last below first, so no document
// number falls into it.
void Recompute() {
  auto& d = DbState();
  int32_t base = 0;
  for (int i = 0; i < d.link_count; ++i) {
    TChainLink& l = d.links[i];
    l.base = base;
    l.first = base + 1;
    l.last = base + l.records;
    base += l.records;
  }
}

}  // namespace

int16_t Db_Link_Count() { return DbState().link_count; }
int16_t Db_Current_Link() { return DbState().current_link; }
const TChainLink& Db_Link(int16_t n) {
  // The result is a reference, so an out-of-range n needs an object that outlives the call.
  static const TChainLink kNone{};
  const auto& d = DbState();
  return n >= 1 && n <= d.link_count ? d.links[n - 1] : kNone;
}

// Gives the 1-based link whose range holds n, or 0 when none does, as for number 6 in a chain of 5
// documents.
int16_t Db_Link_Of_Doc(int32_t n) {
  const auto& d = DbState();
  int16_t found = 0;
  for (int16_t i = 1; i <= d.link_count; ++i)
    if (n >= d.links[i - 1].first && n <= d.links[i - 1].last) found = i;
  return found;
}

int32_t Db_Local_Number(int32_t n) {
  const int16_t l = Db_Link_Of_Doc(n);
  // Global number 4 in a link with base 3 is that link's record 1. A number in no link comes back
  // unchanged, which also serves an open without any links.
  return l == 0 ? n : n - DbState().links[l - 1].base;
}

// Case is ignored, but the texts must otherwise agree. Links are stored with a trailing "\", so a
// folder passed without one is not found.
bool Db_Link_Exists(std::string_view folder) {
  const auto& d = DbState();
  const ShortString f = Str_Upper(folder);
  for (int i = 0; i < d.link_count; ++i)
    if (Str_Upper(d.links[i].folder.view()).view() == f.view()) return true;
  return false;
}

ShortString Db_Complete_Include_Path(std::string_view path) {
  const auto& d = DbState();
  ShortString p(path);
  const bool has_drive = p.size() >= 2 && p[1] == ':';
  const bool unc = p.view().starts_with("\\\\");
  if (!has_drive && !unc) {
    if (!p.empty() && p[0] == '\\') {
      ShortString drive;
      // The drive comes from d.folder, which follows the selected link, while relative paths hang
      // on d.top_folder, the folder first named.
      if (!d.folder.empty()) drive += d.folder[0];
      drive += ':';
      p = drive + p.view();
    } else {
      p = d.top_folder + p.view();
    }
  }
  return WithSlash(p.view());
}

bool Db_Cfg_Has_Includes(std::string_view cfg_path, bool* names_new) {
  bool any = false, fresh = false;
  Db_For_Each_Line(cfg_path, [&](const ShortString& line) {
    const ShortString inc = IncludeOf(line);
    if (inc.empty()) return true;
    any = true;
    // A true result with names_new false means that the INCLUDE lines add nothing, and Db_Add_Link
    // then leaves the file alone.
    if (!Db_Link_Exists(WithSlash(inc.view()).view())) fresh = true;
    return true;
  });
  if (names_new) *names_new = fresh;
  return any;
}

// Works in turn with Db_Add_Link, which calls back here for a folder whose own KELM.CFG has
// INCLUDE lines. Nested chains are thereby flattened into the one link table, in the order the
// lines are met.
void Db_Read_Includes(std::string_view cfg_path) {
  auto& d = DbState();
  const ShortString path(cfg_path);  // the caller's text may live in the link table
  Db_For_Each_Line(path.view(), [&](const ShortString& line) {
    if (d.link_count >= kDbMaxLinks) return false;
    const ShortString inc = IncludeOf(line);
    if (inc.empty()) return true;
    const ShortString full = Db_Complete_Include_Path(inc.view());
    if (Db_Link_Exists(full.view())) return true;
    if (Def_Options().audit_databases) Audit_Log("DBOPEN\",\"" + full.str() + "\"");
    Db_Add_Link(full.view());
    return true;
  });
}

void Db_Add_Link(std::string_view folder_in) {
  auto& d = DbState();
  // Configurations that include each other never become links themselves, so Db_Link_Exists cannot
  // end such a circle. This depth count does.
  if (d.include_depth > kDbMaxIncludeDepth) return;
  const ShortString folder = WithSlash(folder_in);
  if (d.link_count >= kDbMaxLinks || Db_Link_Exists(folder.view())) return;
  ++d.include_depth;
  const ShortString cfg = folder + "KELM.CFG";
  bool names_new = false;
  if (Path_File_Exists(cfg.view()) && Db_Cfg_Has_Includes(cfg.view(), &names_new)) {
    if (names_new) Db_Read_Includes(cfg.view());
  } else {
    // The count goes up before the selection because Db_Select_Link refuses a number above
    // link_count. If the open fails, the link stays in the table with 0 records and the error flag
    // remains set for the caller.
    const int16_t n = ++d.link_count;
    d.links[n - 1] = TChainLink{};
    d.links[n - 1].folder = folder;
    Db_Select_Link(n);
    d.links[n - 1].records = Err_Flag() ? 0 : Dt_Record_Count();
    Recompute();
  }
  --d.include_depth;
}

void Db_Select_Link(int16_t n) {
  auto& d = DbState();
  if (n == d.current_link && Db_Files_Open()) return;
  if (n < 1 || n > d.link_count) {
    Err_Report(kErrCorruptIndex, "HwDb-18/" + std::to_string(n));
    return;
  }
  if (Db_Files_Open()) Db_Close();
  d.folder = d.links[n - 1].folder;
  d.current_link = n;
  // The open may run through INCLUDE handling and so come back here. The count is therefore
  // restored afterwards, and selecting_link gets its former value rather than false, so that an
  // inner call leaves an outer one's flag standing.
  const int16_t count = d.link_count;
  const bool was_selecting = d.selecting_link;
  d.selecting_link = true;
  Db_Open(false, kShareReaders);
  d.selecting_link = was_selecting;
  d.link_count = count;
  if (Err_Flag()) return;

  const auto find_running = Db_Steps().find_running;
  if (Engine_Settings().link_growth_correction && Blk_Is_Shared() && find_running && find_running()) {
    const int32_t now = Dt_Record_Count();
    const int32_t diff = now - d.links[n - 1].records;
    // If link 1 grew from 3 records to 4, its last becomes 4, and a second link with base 3 and
    // range 4 to 5 moves to base 4 and range 5 to 6. Index n is already the link after the
    // selected one, whose own base and first stay.
    if (diff != 0) {
      d.links[n - 1].records += diff;
      d.links[n - 1].last += diff;
      for (int i = n; i < d.link_count; ++i) {
        d.links[i].base += diff;
        d.links[i].first += diff;
        d.links[i].last += diff;
      }
    }
  }
}

int32_t Browse_Find_Document_Number(std::string_view name) {
  auto& d = DbState();
  int32_t data = 0, field = 0;
  if (d.link_count == 0) {
    if (!Db_Files_Open()) return 0;
    Vtree_Find_Key(d.tree2, name, data, field);
    return Vtree_Found() && !Err_Flag() ? data : 0;
  }
  for (int16_t i = 1; i <= d.link_count && !Err_Flag(); ++i) {
    Db_Select_Link(i);
    if (Err_Flag()) break;
    Vtree_Find_Key(d.tree2, name, data, field);
    // The base is read after the selection, since selecting earlier links may have moved it. The
    // first link that holds the name wins and stays selected.
    if (Vtree_Found()) return data + d.links[i - 1].base;
  }
  return 0;
}

}  // namespace kelm
