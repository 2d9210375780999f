/*
 * Decides which indexing rule governs a file or folder, and lets callers list, add, move and
 * remove rules. A path is turned into a target of name, extension and levels, which is compared
 * with the rules of the current group in table order; for a file the first match wins, so a rule's
 * position is part of its meaning. Lookups and edits share the configuration behind Cfg() and its
 * current_group, so the group of the path's drive has to be selected before they are called.
 * Rule_Open loads that configuration and Rule_Close optionally saves it, then frees it.
 */
#include "engine/core/config/index_rules.h"

#include <cstring>
#include <string>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/core/instance_values.h"
#include "engine/core/strings/numbers.h"
#include "engine/core/strings/string_utils.h"
#include "engine/core/config/word_splitter.h"
#include "platform/fs/drive_map.h"

namespace kelm {

namespace {

// The level matcher tries every split of a "**"; patterns made to explode
// stop after this many steps as no match, so a rule can never hang a scan.
constexpr int kMatchBudget = 200000;

// A level taken apart like a file name, but with its whole extension: the
// path splitter keeps three characters of it, which would make the folder
// rule ARCHIVE.2025 take its siblings ARCHIVE.2024 and ARCHIVE.202X as well.
void SplitLevel(std::string_view level, ShortString* name, ShortString* ext) {
  // Splits at the last dot, and only if something follows it: V1.2.3 gives "V1.2" and "3".
  const size_t dot = level.rfind('.');
  if (dot != std::string_view::npos && dot + 1 < level.size()) {
    *name = ShortString(level.substr(0, dot));
    *ext = ShortString(level.substr(dot + 1));
    return;
  }
  *name = ShortString(level);
  ext->clear();
  // A level ending in "*" without an extension gets the extension "*", so ARCHIVE* also takes
  // ARCHIVE.2025. A closing dot is dropped, so "NAME." equals "NAME", and "*." takes just the
  // folders without an extension.
  if (!name->empty() && name->back() == '*') *ext = "*";
  else if (!name->empty() && name->back() == '.') name->resize(name->size() - 1);
}

// Compares the target's levels from i with the rule's from j. With full set, both must be used up;
// without it, a target that ends first without a mismatch is enough, so folder HOME matches a rule
// on HOME\ME. The budget is passed by reference, so all the recursive tries of one match draw on
// the same count.
bool LevelsStep(const TRuleTarget& t, const TIndexRule& r, size_t i, size_t j, bool full, int& budget) {
  if (--budget < 0) return false;
  const size_t T = t.levels.size(), R = r.levels.size();
  if (R == 0) return true;
  // A last "**" takes whatever remains, even nothing, and a last "*" takes exactly one remaining
  // level.
  if (j + 1 == R) {
    if (r.levels[j].view() == "**") return true;
    if (r.levels[j].view() == "*" && i + 1 == T) return true;
  }
  bool failed = false, settled = false;
  while (i < T && j < R && !failed && !settled) {
    // The "." root may be present on one side and missing on the other, since rules written to the
    // file lose it, so it is skipped on each side independently.
    if (r.levels[j].view() == ".") ++j;
    if (t.levels[i].view() == ".") ++i;
    if (i >= T || j >= R) break;
    const ShortString& rl = r.levels[j];
    if (rl.view() == "**") {
      if (j + 1 == R) {
        settled = true;
      } else {
        // Lets "**" stand for no level, then one, then two and so on. For the target A\B\C and the
        // rule A\**\C, the try at B fails and the one at C succeeds.
        for (size_t k = i; k < T && !settled; ++k)
          if (LevelsStep(t, r, k, j + 1, full, budget)) settled = true;
        if (!settled) failed = true;
      }
    } else if (rl.view() == "*" || rl.view() == "*.*") {
      ++i;
      ++j;
    } else {
      ShortString tn, te, rn, re;
      SplitLevel(t.levels[i].view(), &tn, &te);
      SplitLevel(rl.view(), &rn, &re);
      if (Rule_Match_Wildcard(tn.view(), rn.view()) && Rule_Match_Wildcard(te.view(), re.view())) {
        ++i;
        ++j;
      } else {
        failed = true;
      }
    }
  }
  // Reached with the target used up, a single "**" left in the rule counts as no level, so A\**
  // also takes A itself.
  if (!settled) settled = (j >= R || (j + 1 == R && r.levels[j].view() == "**")) && i >= T;
  if (!failed && settled) return true;
  return !full && !failed && i >= T;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

ShortString WithSlash(std::string_view s) {
  ShortString r(s);
  if (r.back() != '\\') r += '\\';
  return r;
}

}  // namespace

// The path is upper-cased because the rule patterns are, and the extension is cut to the same 15
// characters as theirs. Returns false only if splitting this path raised the error flag; a flag
// that was already set is not taken as a failure of this path.
bool Rule_Make_Target(std::string_view path, TRuleTarget* target) {
  ShortString p = Cfg_Qualify_Path(Str_Upper(path).view());
  TWordList w;
  int16_t n = 0;
  const bool flag_before = Err_Flag();
  Cfg_Split_Path(p, n, w);
  if (Err_Flag() && !flag_before) return false;
  target->name = w[1];
  target->ext = Str_Upper(w[2].view().substr(0, std::min<size_t>(w[2].size(), kRuleExtMax)));
  target->levels.clear();
  for (int k = 3; k <= n; ++k) target->levels.push_back(w[k]);
  return true;
}

// Gives each call a fresh budget, so a costly rule does not use up the steps of the rules tried
// after it.
bool Rule_Match_Levels(const TRuleTarget& target, const TIndexRule& rule, size_t i, size_t j, bool full) {
  int budget = kMatchBudget;
  return LevelsStep(target, rule, i, j, full, budget);
}

// The name test is on the first four letters, so KELMNOTE.TXT is held back as well as KELM.CFG. A
// TMP file counts only if its name starts with "~". The last test looks at the end of the whole
// path, so the path is upper-cased here too.
bool Rule_Is_Engine_File(const TRuleTarget& t, std::string_view path) {
  const ShortString up = Str_Upper(path);
  if (t.name.view().substr(0, 4) == "KELM") return true;
  if (t.ext.view() == "EXE" || t.ext.view() == "COM" || t.ext.view() == "BAK" || t.ext.view() == "ANN") return true;
  if (t.ext.view() == "TMP" && t.name[0] == '~' && !t.name.empty()) return true;
  return EndsWith(up.view(), "VU.LIB");
}

// Returns the table number of the first matching rule, counted from 1, or 0 if none applies. A
// bypass rule is returned like the others, so a number above 0 does not yet mean that the file is
// indexed.
int16_t Rule_Find_For_File(std::string_view path) {
  TRuleTarget t;
  if (!Rule_Make_Target(path, &t)) return 0;
  if (Rule_Is_Engine_File(t, path)) return 0;
  TIndexConfig& c = Cfg();
  const TRuleDriveGroup& g = c.current();
  if (!g.has_rules) return 0;
  for (int16_t n = g.first; n <= g.last; ++n) {
    const TIndexRule& r = c.rules[n - 1];
    // The two plain pattern tests come first, so the recursive level match runs only for rules
    // that already fit the file.
    if (Rule_Match_Wildcard(t.ext.view(), r.ext_pattern.view()) &&
        Rule_Match_Wildcard(t.name.view(), r.name_pattern.view()) && Rule_Match_Levels(t, r, 0, 0, true))
      return n;
  }
  return 0;
}

// Without a rule the result is bypass and the caller's record stays untouched. For CHM and ZIP
// rules the result and the record differ: the record keeps the rule's format while the function
// returns the automatic one.
TDocumentFormat Rule_Apply_To_File(std::string_view path, TRuleApplied* applied) {
  const int16_t n = Rule_Find_For_File(path);
  if (n == 0) return kFmtByPass;
  const TIndexRule& r = Cfg().rules[n - 1];
  if (applied) {
    applied->format = r.format;
    applied->open_options = r.options;
    applied->ident = r.ident;
  }
  return (r.format == kFmtChm || r.format == kFmtZip) ? kFmtAutomatic : r.format;
}

// Returns whether the folder should be entered, and gives the number of a rule that bears on it.
// The rules are tried in order until one wants the folder or excludes it whole. A narrower bypass
// does not end the search: with BYPASS TEMP\*.BAK before ASCII TEMP\*.TXT, TEMP is wanted, yet the
// number is that of the bypass.
bool Rule_Folder_Has_Rules(std::string_view folder, int16_t* rule_number) {
  int16_t number = 0;
  bool wanted = false, excluded = false;
  TIndexConfig& c = Cfg();
  const TRuleDriveGroup& g = c.current();
  if (rule_number) *rule_number = 0;
  if (!g.has_rules) return false;
  ShortString f(folder);
  // The added file pattern makes the splitter treat the last part of the folder as a level and not
  // as a file name.
  f += "\\*.*";
  TRuleTarget t;
  if (!Rule_Make_Target(f.view(), &t)) return false;
  int16_t stop = g.last;
  for (int16_t n = g.first; n <= g.last; ++n) {
    const TIndexRule& r = c.rules[n - 1];
    // A rule without levels holds for all folders of the group, so no level match is needed.
    if (r.levels.empty() && r.format != kFmtByPass) {
      wanted = true;
    } else if (r.format == kFmtByPass && Rule_Match_Levels(t, r, 0, 0, true)) {
      number = n;
      // A bypass of every file below (its last level "**") excludes the
      // folder whole; one without levels names the root's own files only.
      excluded = !r.levels.empty() && r.levels.back().view() == "**" && r.name_pattern.view() == "*" &&
                 r.ext_pattern.view() == "*";
    } else if (r.format != kFmtByPass && Rule_Match_Levels(t, r, 0, 0, false)) {
      // The partial match is deliberate here: a folder above a rule's folder must be entered, or
      // the scan would not get down to it.
      wanted = true;
    }
    if (wanted || excluded) {
      stop = n;
      break;
    }
  }
  if (number == 0 && (wanted || excluded)) number = stop;
  if (rule_number) *rule_number = number;
  return wanted;
}

int16_t Rule_Folder_Rule_Index(std::string_view folder) {
  int16_t n = 0;
  Rule_Folder_Has_Rules(folder, &n);
  return n;
}

// The names in the list end in a backslash and the whole text is compared, so one of these folders
// is recognised only if it is passed with its closing backslash. Folders below them do not match
// here and go on to the rules.
bool Rule_Folder_Wanted(std::string_view folder) {
  const ShortString up = Str_Upper(folder);
  const ShortString home = Str_Upper(WithSlash(Inst_Values().home_folder.view()).view());
  for (const char* own : {"WORDNET\\", "VIEWER32\\", "NETSETUP\\"})
    if (!Inst_Values().home_folder.empty() && up == (home + own).view()) return false;
  return Rule_Folder_Has_Rules(folder, nullptr);
}

// An exact comparison with the stored paths, which end in a backslash, so the path must end in one
// too.
bool Rule_Is_Static_Path(std::string_view path) {
  const TIndexConfig& c = Cfg();
  if (!c.statics_configured) return false;
  const ShortString up = Str_Upper(path);
  for (const auto& s : c.statics)
    if (s == up) return true;
  return false;
}

// True when the folder's text begins the fixed part of an indexing rule, that is, its levels up to
// the first "*". The levels ".", HOME, "*" give ".\HOME\*\", which is cut to "HOME\"; the folder
// "HOME\" then matches and "HOME\ME\" does not.
bool Rule_Under_Rule_Root(std::string_view folder) {
  TIndexConfig& c = Cfg();
  const TRuleDriveGroup& g = c.current();
  if (!g.has_rules) return false;
  ShortString f = Str_Upper(Cfg_Qualify_Path(folder).view());
  std::string_view fv = f.view();
  if (fv.substr(0, 2) == ".\\") fv.remove_prefix(2);
  for (int16_t n = g.first; n <= g.last; ++n) {
    const TIndexRule& r = c.rules[n - 1];
    if (r.format == kFmtByPass) continue;
    std::string fixed;
    for (const auto& lv : r.levels) {
      fixed += lv.view();
      fixed += '\\';
    }
    if (fixed.compare(0, 2, ".\\") == 0) fixed.erase(0, 2);
    const size_t star = fixed.find('*');
    if (star != std::string::npos) fixed.resize(star);
    if (fixed.compare(0, fv.size(), fv) == 0 && fixed.size() >= fv.size()) return true;
  }
  return false;
}

// The drives are looked up once here, and Rule_Fetch_Areas lists from that record. The current
// group is set after the read because reading changes it; HERE holds no rules by then, so lookups
// find nothing until a caller selects another group.
void Rule_Open() {
  RuleState& st = State<RuleState>();
  for (int d = 0; d < 26; ++d)
    st.drive_present[d] = static_cast<int>(plat::DriveType(static_cast<char>('A' + d))) > 1;
  Cfg_Free();
  Cfg_Read_File();
  Cfg().current_group = kGroupHere;
}

// Saving has to come first, since freeing gives up the rules that would be written.
void Rule_Close(bool save) {
  if (save) Cfg_Write_File();
  Cfg_Free();
}

// Count holds the room on entry and the lines written on return. A negative area selects a group
// by its line, so -2 selects the second; on return area holds the line of the current group. Lines
// may be null, and counting and selecting still work.
void Rule_Fetch_Areas(int16_t* count, int16_t* area, char* lines) {
  if (!count || !area) return;
  TIndexConfig& c = Cfg();
  const RuleState& st = State<RuleState>();
  std::string areas(1, kGroupNetwork);
  for (int d = 0; d < 26; ++d)
    if (st.drive_present[d]) areas += static_cast<char>('A' + d);
  const int16_t max = *count;
  const int16_t request = *area;
  int16_t written = 0;
  for (char a : areas) {
    if (written >= max) break;
    const TRuleDriveGroup& g = c.group(a);
    const int16_t n = g.has_rules ? static_cast<int16_t>(g.last - g.first + 1) : 0;
    ShortString count_text;
    if (n == 0) {
      count_text = "(No Rules)";
    } else {
      count_text = "(";
      count_text += Str_From_Int(n).view();
      count_text += n == 1 ? " Rule)" : " Rules)";
    }
    ShortString line(" ");
    line += a;
    line += ":\t";
    line += Str_Pad_Left(count_text.view(), 12).view();
    if (lines) line.CopyTo(lines + kRuleAreaLineWidth * written, kRuleAreaLineWidth);
    ++written;
    // Written has already been raised, so it is the line number from 1. A request beyond the room
    // in count selects nothing, because the loop ends before that line.
    if (request == -written) c.current_group = a;
  }
  *count = written;
  // The line of the group that is current now (after a selection: the
  // selected one), 1 when it is not listed.
  int16_t line_of_current = 1;
  for (int16_t k = 0; k < written; ++k)
    if (areas[k] == c.current_group) line_of_current = static_cast<int16_t>(k + 1);
  *area = line_of_current;
}

// Line k of the list is position k within the current group, the numbering that Rule_Move expects.
void Rule_Fetch_List(int16_t* count, char* lines) {
  if (!count) return;
  TIndexConfig& c = Cfg();
  const TRuleDriveGroup& g = c.current();
  const int16_t max = *count;
  int16_t written = 0;
  if (g.has_rules)
    for (int16_t n = g.first; n <= g.last && written < max; ++n, ++written) {
      const ShortString t = Cfg_Rule_Text(c.rules[n - 1], true);
      if (lines) t.CopyTo(lines + kRuleListLineWidth * written, kRuleListLineWidth);
    }
  *count = written;
}

// Adds a rule line to the current group. The table is changed by the last step alone, so a line
// with an error, a line that is no rule and a full table all leave the rules as they were. If
// parsing raised the error itself, no second one is reported.
void Rule_Create(std::string_view line) {
  const bool flag_before = Err_Flag();
  std::optional<TIndexRule> rule = Cfg_Parse_Line(line);
  if (Err_Flag() && !flag_before) return;
  if (!rule) {
    Err_Report(kErrNoRule, {});
    return;
  }
  if (Cfg().rule_count() >= kCfgMaxRules) {
    Err_Report(kErrTooManyRules, {});
    return;
  }
  ShortString work(line);
  TWordList w;
  int16_t n = 0;
  Cfg_Split_Words(work, n, w);
  // The second word is the rule's path, looked up whole, file pattern included, as if it were a
  // folder. The new rule goes in front of the rule found, because an earlier rule would win over
  // it; 0 puts it at the end of the group.
  const int16_t before = Rule_Folder_Rule_Index(WithSlash(w[2].view()).view());
  Cfg_Insert_Rule(before, std::move(*rule));
}

// The buffer is both input and output and must have room for 256 bytes, however short the path is.
// The path is copied out before the answer overwrites it.
void Rule_Find_Applicable(char* path, bool directory) {
  if (!path) return;
  const ShortString p = Str_Upper(ShortString::FromPChar(path).view());
  const int16_t n = directory ? Rule_Folder_Rule_Index(p.view()) : Rule_Find_For_File(p.view());
  ShortString text;
  if (n > 0) {
    text = Cfg_Rule_Text(Cfg().rules[n - 1], false);
  } else {
    text = "No Rules apply. This ";
    text += directory ? "directory" : "file";
    text += " will be bypassed for indexing";
  }
  text.CopyTo(path, 256);
}

// Both positions count from 1 within the current group. A target outside the group removes the
// rule, while a source outside it does nothing.
void Rule_Move(int16_t from, int16_t to) {
  TIndexConfig& c = Cfg();
  // A copy, because taking the rule out changes the group's bounds and the old first number is
  // still needed for the insertion.
  const TRuleDriveGroup g = c.current();
  if (!g.has_rules) return;
  const int16_t size = static_cast<int16_t>(g.last - g.first + 1);
  if (from < 1 || from > size) return;
  const int16_t from_number = static_cast<int16_t>(g.first + from - 1);
  if (to < 1 || to > size) {
    Cfg_Free_Rule(from_number);
    return;
  }
  // Takes the rule out before inserting it, so the target number applies to the shortened group.
  // In a group 4..6, moving 1 to 3 removes rule 4, leaves 4..5 and inserts at 4 + 3 - 1 = 6,
  // behind the rest.
  TIndexRule rule = Cfg_Delete_Rule_Slot(from_number);
  Cfg_Insert_Rule(static_cast<int16_t>(g.first + to - 1), std::move(rule));
}

}  // namespace kelm
