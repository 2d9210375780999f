/*
 * Reads the text configuration of an index into the instance's TIndexConfig and writes it back as
 * text. A read resets the state, passes the lines to the parser, which stores settings itself and
 * hands back rules for insertion, and at last moves the rules of HERE into a drive group. The
 * rules stand in one vector, where a drive group is just a range of 1-based numbers; inserting and
 * deleting act on the current group and must shift the ranges of the others. The record functions
 * for callers load, change and save this same state, while the display-name lookup scans a file
 * without touching it.
 */
#include "engine/core/config/index_config.h"

#include <algorithm>
#include <string>

#include "engine/core/code_pages/char_tables.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/core/code_pages/system_code_pages.h"
#include "engine/core/files/dos_files.h"
#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/core/code_pages/language.h"
#include "engine/core/strings/numbers.h"
#include "engine/core/files/paths.h"
#include "engine/core/record_fields.h"
#include "engine/core/config/setting_file.h"
#include "engine/core/strings/string_utils.h"
#include "engine/core/config/word_splitter.h"
#include "platform/fs/find.h"

namespace kelm {

// The index in this table is the language number kept in the configuration, so the order must not
// change. The spelling is what gets written to the file; the reader compares upper-cased.
const char* const kCfgLanguageNames[kCfgLanguages] = {"European", "InsignifAccents", "Korean", "Chinese",
                                                      "ChineseHK", "Japanese",        "Arabic"};

namespace {
constexpr char kCfgFileDetail[] = "Configuration file KELM.CFG";

// Letters are left out of the text made by Cfg_Class_Chars, so Cfg_Apply_Significant must also
// spare them when it clears the old class. Otherwise a write and a read would turn them into
// separators.
bool IsAsciiLetter(unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The rest of a trimmed line after its first `n` characters, trimmed.
ShortString RestOf(std::string_view line, size_t n) {
  // `substr` throws when it starts past the end, as for a bare "NAME" of 4 characters with n = 5.
  return Str_Trim(line.size() > n ? line.substr(n) : std::string_view());
}

ShortString Cut(std::string_view s, size_t n) { return ShortString(s.substr(0, std::min(s.size(), n))); }

// A number from a word, or `bad` when it is no number.
int32_t NumberOr(const ShortString& word, int32_t bad) {
  int32_t v = 0;
  return Str_To_Int(word.view(), v) ? v : bad;
}

// The byte sum modulo 256: "AB" gives 65 + 66 = 131. Different texts can share a value.
uint8_t SumLowByte(std::string_view s) {
  unsigned sum = 0;
  for (unsigned char c : s) sum += c;
  return static_cast<uint8_t>(sum & 0xFF);
}

// Codes 63 to 90 are "?", "@" and "A" to "Z", the same range that the loops over the drive groups
// walk.
bool GroupChar(char c) { return c >= 63 && c <= 90; }

// The switch of a "... Set" keyword; nullptr when the word is none.
bool* SwitchOf(TIndexConfig& c, std::string_view w) {
  if (w == "CONCURRENT") return &c.concurrent;
  if (w == "DATERECOGNITION") return &c.date_recognition;
  if (w == "NUMBERRECOGNITION") return &c.number_recognition;
  if (w == "SUMMARYINDEXING") return &c.summary_indexing;
  if (w == "DOTHANDLING") return &c.dot_handling;
  if (w == "FILENAMEINDEXING") return &c.file_name_indexing;
  if (w == "ANNOTATIONINDEXING") return &c.annotation_indexing;
  if (w == "NUMBERSCOMMON") return &c.numbers_common;
  if (w == "FUZZYPRECOMPENSATION") return &c.fuzzy_precompensation;
  if (w == "IMAGESWITHDOCS") return &c.images_with_docs;
  if (w == "METATITLES") return &c.meta_titles;
  return nullptr;
}

// The group that HERE rules join: the configuration folder's drive, or
// NETWORK for a UNC folder.
char HereTarget(const TIndexConfig& c) {
  // A folder in Linux form starts with "/", code 47, which is no group character, so its rules go
  // to drive C.
  const bool unc = c.folder.size() >= 2 && c.folder[0] == '\\' && c.folder[1] == '\\';
  char target = unc ? kGroupNetwork : (c.folder.empty() ? 'C' : c.folder[0]);
  if (!GroupChar(target) || target == kGroupHere) target = 'C';
  return target;
}

// A rule path in Windows form: "/" separates folders as "\" does, and a path
// in Linux form ("/home/ann/docs/*.txt") is on drive C:.
ShortString WindowsRulePath(const ShortString& word) {
  ShortString p = word;
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i] == '/') p[i] = '\\';
  // The test looks at the word as given, since `p` has lost its slashes by now. "/home/a.txt"
  // becomes "C:\home\a.txt", but "//server/x" becomes the UNC path "\\server\x" and gets no drive.
  if (!word.empty() && word[0] == '/' && !(word.size() > 1 && word[1] == '/')) return ShortString("C:") + p.view();
  return p;
}

// The drive group of an absolute path: its drive letter, NETWORK for a UNC
// path, 0 for a path relative to the configuration folder.
char AbsoluteGroup(std::string_view path) {
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return kGroupNetwork;
  // The backslash is required: "D:\x" belongs to drive D, while "D:x" counts as relative.
  if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') {
    const char d = static_cast<char>(path[0] >= 'a' && path[0] <= 'z' ? path[0] - 32 : path[0]);
    if (d >= 'A' && d <= 'Z') return d;
  }
  return 0;
}

// Builds a rule from the split words: 1 is the format keyword, 2 the path, and the options follow
// from 3. The rule is returned, not inserted. An option it does not know is reported and costs the
// whole line.
std::optional<TIndexRule> ParseRuleLine(TIndexConfig& c, TDocumentFormat format, const TWordList& w,
                                        int16_t count) {
  TIndexRule rule;
  rule.format = format;
  for (int k = 3; k <= count; ++k) {
    const std::string_view o = w[k].view();
    if (o == "VENTURA") rule.options |= kRuleVentura;
    else if (o == "HARDSPACED") rule.options |= kRuleHardSpaced;
    else if (o == "WIDELINES") rule.options |= kRuleWideLines;
    else if (o == "DOUBLESPACED") rule.options |= kRuleDoubleSpaced;
    else if (o == "WYSIWYG") rule.options |= kRuleWysiwyg;
    else if (o == "FULLREC") rule.options |= kRuleFullRec;
    else if (o == "OEM") rule.options |= kRuleOem;
    else if (o == "HTML") rule.options |= kRuleHtml;
    else if (o == "ANSI") {
    } else if (o == "IDENT" && format == kFmtDbase) {
      // `++k` consumes the value, so the loop does not take it for an option. IDENT as the last
      // word sets the bit with an empty text.
      if (k < count) rule.ident = Cut(w[++k].view(), kRuleIdentMax);
      // The bit is set for dBase rules and not for XML rules, which carry just the text.
      // Cfg_Rule_Text relies on this to write the two forms apart.
      rule.options |= kRuleIdent;
    } else if (o == "IDENT" && format == kFmtXml) {
      // Takes up to two following words, whatever they are, and joins them with one blank.
      ShortString v;
      if (k < count) v = w[++k];
      if (k < count) {
        v += ' ';
        v += w[++k].view();
      }
      rule.ident = Cut(v.view(), kRuleIdentMax);
    } else {
      Err_Report(kErrExtraneous, o);
      return std::nullopt;
    }
  }
  // A rule line without a path would make a rule for the group's root that
  // nobody wrote: it is refused.
  if (count < 2) {
    Err_Report(kErrParamExpected, w[1].view());
    return std::nullopt;
  }
  ShortString path = WindowsRulePath(w[2]);
  if (c.current_group == kGroupHere) {
    const char own = AbsoluteGroup(path.view());
    if (own != 0) {
      // An absolute path is not under the configuration folder: it belongs to
      // its own drive (or NETWORK) and is qualified against that root.
      rule.home_group = own;
      // Cfg_Qualify_Path strips the root of the current group, so the path's own group is made
      // current for that one call and then put back. Under HERE, "D:\DOCS\*.TXT" becomes
      // ".\DOCS\*.TXT" with `home_group` D.
      const char here = c.current_group;
      c.current_group = own;
      path = Cfg_Qualify_Path(path.view());
      c.current_group = here;
    } else {
      // The leading backslash goes because one is added in the join. With the folder "C:\DATA",
      // "*.TXT" becomes "C:\DATA\*.TXT" and is then qualified to ".\DATA\*.TXT".
      std::string_view p = path.view();
      if (!p.empty() && p[0] == '\\') p.remove_prefix(1);
      ShortString full = c.folder;
      full += '\\';
      full += p;
      path = Cfg_Qualify_Path(full.view());
    }
  } else {
    // Linux file names have no short 8.3 forms: a "~" is part of a real name.
    path = Cfg_Qualify_Path(path.view());
  }
  TWordList parts;
  int16_t n = 0;
  Cfg_Split_Path(path, n, parts);
  if (Err_Flag()) return std::nullopt;
  // `n` counts the name and the extension too, which come first, so the folder levels start at
  // part 3. Part kRuleMaxLevels + 3 is thus the first level too many.
  if (n - 2 > kRuleMaxLevels) {
    Err_Report(kErrParameterLimit, parts[kRuleMaxLevels + 3].view());
    return std::nullopt;
  }
  rule.name_pattern = parts[1];
  rule.ext_pattern = Cut(parts[2].view(), kRuleExtMax);
  for (int k = 3; k <= n; ++k) rule.levels.push_back(Cut(parts[k].view(), kRuleLevelMax));
  return rule;
}

// Fills character classes 128..255 of the system's code page when the
// configuration file is missing (IsCharAlphaNumericA).
void ClassesOfCodePage(TIndexConfig& c, int cp) {
  // Classes are only raised to significant here; characters that are not alphanumeric keep the
  // class they had.
  for (int ch = 128; ch < 256; ++ch) {
    if (Cp_Is_Alphanumeric(cp, static_cast<uint8_t>(ch))) c.char_class[ch] = kClassSignificant;
  }
}

// Moves the rules read while HERE was current to the front of the
// configuration folder's drive group (NETWORK for a UNC folder).
void MoveHereRules(TIndexConfig& c) {
  const bool unc = c.folder.size() >= 2 && c.folder[0] == '\\' && c.folder[1] == '\\';
  while (c.group(kGroupHere).has_rules) {
    // Rules are taken from the end of HERE and put at the front of the target, which keeps their
    // order: of 1, 2, 3 the third goes first, then 2 before it, then 1. HERE must be current for
    // the delete and the target for the insert.
    TIndexRule rule = c.rules[c.group(kGroupHere).last - 1];
    c.current_group = kGroupHere;
    Cfg_Delete_Rule_Slot(c.group(kGroupHere).last);
    const char target = rule.home_group != 0 ? rule.home_group : HereTarget(c);
    // Noted before `home_group` is cleared, because the UNC step below still needs it.
    const bool own_root = rule.home_group != 0;
    rule.home_group = 0;
    if (unc && !own_root) {
      // There is no room for one more level. The rule has already left HERE, so it is dropped with
      // an error and the loop goes on with the next.
      if (rule.level_count() >= kRuleMaxLevels) {
        Err_Report(kErrParameterLimit, rule.name_pattern.view());
        continue;
      }
      // Under NETWORK the root is empty and Cfg_Qualify_Path puts ".\" before the path. Under HERE
      // with a UNC folder the root does not match, so the "." level is added here to give both the
      // same form. Rules with their own root were qualified against it already.
      rule.levels.insert(rule.levels.begin(), ShortString("."));
    }
    c.current_group = target;
    const TRuleDriveGroup& g = c.group(target);
    // The position is passed explicitly because 0 would append to the group. An empty group starts
    // behind the last rule of the vector.
    Cfg_Insert_Rule(g.has_rules ? g.first : static_cast<int16_t>(c.rule_count() + 1), std::move(rule));
  }
  c.current_group = kGroupHere;
}

void AddQuotedIfBlank(std::vector<std::string>& out, std::string_view key, std::string_view text) {
  out.push_back(std::string(key) + Setting_Line_Text(Str_Quote_If_Blank(text).view()).str());
}

}  // namespace

TIndexConfig::TIndexConfig() {
  Chr_Default_Classes(char_class.data());
  close_index_docs = 0;  // 0 at load; reads take the KELM_Multiplex default
}

void TIndexConfig::Reset() {
  // The classes may come from Cfg_Init_Code_Page_Classes and would be lost in the assignment
  // below, so they are carried over, as is the file system flag. Everything else falls back to its
  // default, rules and groups included.
  const auto classes = char_class;
  const bool foreign = foreign_file_system;
  *this = TIndexConfig();
  char_class = classes;
  foreign_file_system = foreign;
  close_index_docs = Engine_Settings().close_index_every_default;
}

bool TIndexConfig::SameSettings(const TIndexConfig& o) const {
  // The bookkeeping of a read, such as folder, version or `lines_read`, is not compared, so
  // configurations read from different folders can be equal. A new field takes part only once it
  // is named here.
  return name == o.name && external_module == o.external_module && formats == o.formats &&
         statics == o.statics && statics_configured == o.statics_configured && concurrent == o.concurrent &&
         date_recognition == o.date_recognition && number_recognition == o.number_recognition &&
         summary_indexing == o.summary_indexing && dot_handling == o.dot_handling &&
         file_name_indexing == o.file_name_indexing && annotation_indexing == o.annotation_indexing &&
         numbers_common == o.numbers_common && fuzzy_precompensation == o.fuzzy_precompensation &&
         images_with_docs == o.images_with_docs && meta_titles == o.meta_titles && latency == o.latency &&
         auto_index_backup == o.auto_index_backup && close_index_docs == o.close_index_docs &&
         close_index_words == o.close_index_words && title_after == o.title_after &&
         title_contains == o.title_contains && title_signature[0] == o.title_signature[0] &&
         title_signature[1] == o.title_signature[1] && front_page == o.front_page &&
         annotation_drive == o.annotation_drive && language == o.language && rules == o.rules &&
         groups == o.groups && char_class == o.char_class && zip_member_mb == o.zip_member_mb &&
         zip_container_mb == o.zip_container_mb;
}

TIndexConfig& Cfg() { return State<TIndexConfig>(); }

ShortString Cfg_Group_Root() {
  TIndexConfig& c = Cfg();
  // NETWORK has no single root, so its root is empty; drive D gives "D:\", and HERE gives the
  // drive of the configuration folder.
  if (c.current_group == kGroupNetwork) return ShortString();
  ShortString r;
  r += c.current_group == kGroupHere ? (c.folder.empty() ? 'C' : c.folder[0]) : c.current_group;
  r += ":\\";
  return r;
}

ShortString Cfg_Qualify_Path(std::string_view path) {
  // Under drive D, "D:\DOCS\A.TXT" becomes ".\DOCS\A.TXT" and "\DOCS\A.TXT" becomes "DOCS\A.TXT".
  // The empty root of NETWORK matches any path, so there ".\" is put before the path as it stands,
  // leading backslashes included.
  const ShortString root = Cfg_Group_Root();
  if (path.substr(0, root.size()) == root.view()) {
    ShortString r(".\\");
    r += path.substr(root.size());
    return r;
  }
  if (!path.empty() && path[0] == '\\') path.remove_prefix(1);
  return ShortString(path);
}

ShortString Cfg_Class_Chars(uint8_t cls) {
  const TIndexConfig& c = Cfg();
  // In a multi-byte language, bytes above 127 can be halves of a character and mean nothing alone,
  // so the text stops at 127.
  const int top = Lang_Is_Mbcs(c.language) ? 127 : 255;
  ShortString s;
  for (int ch = 21; ch <= top; ++ch)
    if (!IsAsciiLetter(ch) && c.char_class[ch] == cls) s += static_cast<char>(ch);
  return s;
}

void Cfg_Apply_Significant(std::string_view chars) {
  // The text replaces the old set instead of adding to it: with "_" alone, digits that were
  // significant become separators, while ASCII letters stay as they are.
  TIndexConfig& c = Cfg();
  for (int ch = 0; ch < 256; ++ch)
    if (!IsAsciiLetter(ch) && c.char_class[ch] == kClassSignificant) c.char_class[ch] = kClassSeparator;
  // The loop variable is unsigned because a plain `char` above 127 may be negative and would index
  // before the array.
  for (unsigned char ch : chars) c.char_class[ch] = kClassSignificant;
}

void Cfg_Apply_Insignificant(std::string_view chars) {
  // Replaces the old set in the same way, but makes no exception for letters. A character named in
  // both texts gets the class applied last, so the order of the two calls matters.
  TIndexConfig& c = Cfg();
  for (auto& cl : c.char_class)
    if (cl == kClassInsignificant) cl = kClassSeparator;
  for (unsigned char ch : chars) c.char_class[ch] = kClassInsignificant;
}

// Returns a rule for a rule line and nothing in every other case: a setting, which has then been
// stored in Cfg(), a comment, or an error. An empty result is therefore no sign of failure. The
// rule belongs to the group that is current now, so the caller must insert it before parsing
// another UNDER line.
std::optional<TIndexRule> Cfg_Parse_Line(std::string_view text) {
  TIndexConfig& c = Cfg();
  // A line never holds a line end: caller text with CR or LF stays one line.
  ShortString line = Setting_Line_Text(text);
  // The conversion goes by the version known so far, so a Version line affects just the lines
  // after it. Cfg_Write_File puts it first for this reason.
  if (c.version < 6) line = Str_Oem_To_Ansi(line.view());
  Cfg_Tabs_To_Blanks(line);
  line = Str_Trim(line.view());
  TWordList w;
  int16_t count = 0;
  // The split works on a copy, because names and character texts are cut from `line` further down
  // and must be as written.
  ShortString work = line;
  Cfg_Split_Words(work, count, w);
  if (count == 0 || w[1][0] == '*') return std::nullopt;
  const ShortString key = Str_Upper(w[1].view());
  const std::string_view k = key.view();
  const std::string_view l = line.view();

  // The group stays current for the following rule lines until the next UNDER. HERE and NETWORK
  // are tested before the letter, as their first letters would otherwise select the drives H and
  // N. For a drive the first letter is enough: "D:\" gives D.
  if (k == "UNDER") {
    if (count < 2) {
      Err_Report(kErrParamExpected, "UNDER");
    } else if (w[2].view() == "HERE") {
      c.current_group = kGroupHere;
    } else if (w[2].view() == "NETWORK") {
      c.current_group = kGroupNetwork;
    } else if (w[2][0] >= 'A' && w[2][0] <= 'Z') {
      c.current_group = w[2][0];
    } else {
      Err_Report(kErrBadDrive, w[2].view());
    }
  } else if (k == "NAME") {
    // The number given to RestOf is the length of the keyword, here with the blank after it.
    // RestOf trims, so LOAD below can do without the blank.
    c.name = Cut(RestOf(l, 5).view(), 40);
  } else if (k == "LOAD") {
    c.external_module = RestOf(l, 4);
  } else if (k == "STATIC") {
    c.statics_configured = true;
    // Lines past the limit add nothing and raise no error. An entry is stored upper-cased, without
    // quotes and with a closing backslash: "c:\tmp" in quotes becomes C:\TMP\.
    if (static_cast<int16_t>(c.statics.size()) < kCfgMaxStatics) {
      ShortString f = Str_Upper(RestOf(l, 7).view());
      std::string_view v = f.view();
      if (!v.empty() && v.front() == '"') v.remove_prefix(1);
      if (!v.empty() && v.back() == '"') v.remove_suffix(1);
      ShortString s(v);
      if (s.back() != '\\') s += '\\';
      c.statics.push_back(s);
    }
  } else if (k == "SIGNIFICANT") {
    Cfg_Apply_Significant(RestOf(l, 12).view());
  } else if (k == "INSIGNIFICANT") {
    Cfg_Apply_Insignificant(RestOf(l, 14).view());
  } else if (bool* sw = SwitchOf(c, k)) {
    *sw = true;
  } else if (k == "NATIVELONGFILENAMES") {
    c.native_long_file_names = true;
  } else if (k == "NATIVESHORTFILENAMES") {
    c.native_long_file_names = false;
  } else if (k == "FOREIGNFILESYSTEM") {
    c.foreign_file_system = true;
  } else if (k == "MBCS") {
    // The two MBCS keywords are read but not written: Cfg_Write_File puts out a Language line
    // instead.
    c.language = kLangKorean;
  } else if (k == "MBCSIDEOGRAPHICWORDS") {
    c.language = kLangChinese;
  } else if (k == "LANGUAGE") {
    if (count < 2) {
      Err_Report(kErrLanguageMissing, "LANGUAGE");
    } else {
      const ShortString n = Str_Upper(w[2].view());
      int found = -1;
      for (int i = 0; i < kCfgLanguages; ++i)
        if (Str_Upper(kCfgLanguageNames[i]).view() == n.view()) found = i;
      if (found < 0) Err_Report(kErrLanguageUnknown, w[2].view());
      else c.language = static_cast<uint8_t>(found);
    }
  } else if (k == "AUTOINDEXBACKUP") {
    c.auto_index_backup = static_cast<int16_t>(NumberOr(w[2], 1));
  } else if (k == "CLOSEINDEXEVERY") {
    const int32_t n = NumberOr(w[2], 0);
    if (w[3].view() == "DOCS") c.close_index_docs = n;
    else if (w[3].view() == "WORDS") c.close_index_words = n;
    else Err_Report(kErrKeyword, w[3].view());
  } else if (k == "TITLEAFTER") {
    c.title_after = NumberOr(w[2], 0);
    // The low byte of the number: 300 gives 44. TakeSettingsRecord sets both signature bytes in
    // the same way, so a change must be made in both places.
    c.title_signature[1] = static_cast<uint8_t>(c.title_after & 0xFF);
  } else if (k == "LATENCY") {
    c.latency = static_cast<int16_t>(NumberOr(w[2], 0));
  } else if (k == "VERSION") {
    c.version = static_cast<int16_t>(NumberOr(w[2], 0));
  } else if (k == "WIDEMEANS") {
    c.wide_width = static_cast<int16_t>(NumberOr(w[2], kCfgDefaultWideWidth));
  } else if (k == "ZIPLIMITS") {
    // Both limits are taken or neither: if one is missing, zero, negative or no number, the line
    // is refused and the earlier limits stay.
    const int32_t member = NumberOr(w[2], 0), container = NumberOr(w[3], 0);
    if (member <= 0 || container <= 0) Err_Report(kErrKeyword, l);
    else {
      c.zip_member_mb = member;
      c.zip_container_mb = container;
    }
  } else if (k == "FRONTPAGE") {
    c.front_page = Str_Unquote(RestOf(l, 9).view());
  } else if (k == "TITLECONTAINS") {
    // Upper-cased before the sum is taken, so the signature does not depend on how the line was
    // typed.
    c.title_contains = Cut(Str_Upper(RestOf(l, 14).view()).view(), 100);
    c.title_signature[0] = SumLowByte(c.title_contains.view());
  } else if (k == "ANNOTATIONDRIVE") {
    c.annotation_drive = w[2];
  } else if (k == "FORMATS") {
    // Formats add up over several FORMATS lines. At an unknown word the rest of the line is
    // skipped, but the formats before it stay set.
    for (int i = 2; i <= count; ++i) {
      // The search upper-cases its argument in place, so it gets a copy.
      ShortString kw = w[i];
      const TDocumentFormat code = Fmt_Code_Of_Keyword(kw);
      if (code == 0) {
        Err_Report(kErrKeyword, w[i].view());
        break;
      }
      c.formats.set(code);
    }
  } else {
    // Any other first word has to be a format keyword, which makes this a rule line such as "ASCII
    // *.TXT".
    ShortString kw = key;
    const TDocumentFormat code = Fmt_Code_Of_Keyword(kw);
    if (code == 0) {
      Err_Report(kErrKeyword, w[1].view());
      return std::nullopt;
    }
    return ParseRuleLine(c, code, w, count);
  }
  return std::nullopt;
}

// Inserts into the current group at a 1-based position; 0 means the end of the group. With C at
// 1..2 and D at 3..4, an append to C goes to position 3, C becomes 1..3 and D 4..5. The check
// below covers the whole list, so a caller's own position must lie inside the current group or
// right behind it.
void Cfg_Insert_Rule(int16_t position, TIndexRule rule) {
  TIndexConfig& c = Cfg();
  TRuleDriveGroup& g = c.current();
  const int16_t count = c.rule_count();
  if (position == 0) position = g.has_rules ? static_cast<int16_t>(g.last + 1) : static_cast<int16_t>(count + 1);
  if (position < 1 || position > count + 1) {
    Err_Internal("HRConfig-01 " + Str_From_Int(position).str() + " " + Str_From_Int(count).str());
  }
  c.rules.insert(c.rules.begin() + (position - 1), std::move(rule));
  for (char ch = 63; ch <= 90; ++ch) {
    // The current group is left out because an insert at its first rule must not move its start;
    // its range grows at the end instead.
    if (ch == c.current_group) continue;
    TRuleDriveGroup& h = c.group(ch);
    if (h.has_rules && h.first >= position) {
      ++h.first;
      ++h.last;
    }
  }
  if (g.has_rules) {
    ++g.last;
  } else {
    g.has_rules = true;
    g.first = g.last = position;
  }
}

// Removes a rule and returns it. The rule must belong to the current group, since that is the
// range that shrinks. With C at 1..3 and D at 4..5, deleting 2 under C leaves C at 1..2 and D at
// 3..4.
TIndexRule Cfg_Delete_Rule_Slot(int16_t number) {
  TIndexConfig& c = Cfg();
  if (number < 1 || number > c.rule_count()) Err_Internal("HRConfig-02");
  TIndexRule rule = std::move(c.rules[number - 1]);
  c.rules.erase(c.rules.begin() + (number - 1));
  TRuleDriveGroup& g = c.current();
  --g.last;
  for (char ch = 63; ch <= 90; ++ch) {
    if (ch == c.current_group) continue;
    TRuleDriveGroup& h = c.group(ch);
    // `g.last` is already lowered here: a group in front of the current one ends at or below it
    // and stays, while a group behind it moves down.
    if (h.has_rules && h.last > g.last) {
      --h.first;
      --h.last;
    }
  }
  // An emptied group goes back to its default state. This has to wait until after the loop, which
  // compares against `g.last`.
  if (g.last < g.first) g = TRuleDriveGroup();
  return rule;
}

void Cfg_Free_Rule(int16_t number) { Cfg_Delete_Rule_Slot(number); }

// Rules and groups must be cleared together, because the ranges are numbers into the vector.
// Settings such as the name, the formats and the switches stay.
void Cfg_Free() {
  TIndexConfig& c = Cfg();
  c.rules.clear();
  c.groups.fill(TRuleDriveGroup());
  c.statics.clear();
}

ShortString Cfg_Rule_Text(const TIndexRule& rule, bool for_file) {
  std::string t = Str_Pad_Right(Fmt_Keyword_Of_Code(rule.format).view(), 15).str();
  t += ' ';
  std::string path;
  // A "." level marks the root and is dropped when folders follow: ".", "DOCS" gives "DOCS\*.TXT".
  // Alone it is kept, as in ".\*.TXT".
  const bool only_root = rule.levels.size() == 1 && rule.levels[0].view() == ".";
  for (const auto& lv : rule.levels) {
    if (lv.view() == "." && !only_root) continue;
    path += lv.view();
    path += '\\';
  }
  path += rule.name_pattern.view();
  // The dot is written even for an empty extension, so the name README gives "README.".
  path += '.';
  path += rule.ext_pattern.view();
  if (for_file) path = Setting_Line_Text(path).str();
  // Without quotes a blank would split the path into two words at the next read. The form for
  // display stays unquoted.
  if (for_file && path.find(' ') != std::string::npos) path = "\"" + path + "\"";
  t += path;
  t += "    ";
  static const struct {
    uint16_t bit;
    const char* name;
  } kOpts[] = {{kRuleVentura, "VENTURA"}, {kRuleHardSpaced, "HARDSPACED"}, {kRuleDoubleSpaced, "DOUBLESPACED"},
               {kRuleWideLines, "WIDELINES"}, {kRuleWysiwyg, "WYSIWYG"}, {kRuleFullRec, "FULLREC"},
               {kRuleOem, "OEM"}, {kRuleHtml, "HTML"}};
  // The names must match the words that ParseRuleLine accepts. ANSI sets no bit there, so it does
  // not come back.
  for (const auto& o : kOpts)
    if (rule.options & o.bit) {
      t += o.name;
      t += ' ';
    }
  if (rule.options & kRuleIdent) {
    t += "IDENT";
    if (!rule.ident.empty()) {
      t += ' ';
      t += rule.ident.view();
    }
  }
  // XML rules have no kRuleIdent bit, so the format and a text that is not empty decide here.
  if (rule.format == kFmtXml && !rule.ident.empty()) {
    t += " IDENT ";
    t += rule.ident.view();
  }
  return ShortString(for_file ? Setting_Line_Text(t).view() : std::string_view(t));
}

// Replaces the current configuration with the one in the current folder. If the file cannot be
// opened, an error is reported, but usable defaults remain and `file_read` is not set.
void Cfg_Read_File() {
  TIndexConfig& c = Cfg();
  c.Reset();
  // Rules that stand before the first UNDER line belong to HERE.
  c.current_group = kGroupHere;
  ShortString folder = Str_Upper(Setting_Current_Folder().view());
  // Paths are joined to the folder with a backslash of their own, so "C:\DATA\" is kept as
  // "C:\DATA".
  if (folder.back() == '\\') folder.resize(folder.size() - 1);
  c.folder = folder;

  SettingFileReader f;
  if (f.Open(kCfgFileName) != 0) {
    Err_Report(kErrCannotOpen, kCfgFileDetail);
    // With no file to name a language, the ANSI code page of the system decides; a page not listed
    // keeps the default.
    switch (Sys_Code_Pages().ansi) {
      case 932: c.language = kLangJapanese; break;
      case 936: c.language = kLangChinese; break;
      case 949: c.language = kLangKorean; break;
      case 950: c.language = kLangChinese; break;
      case 1256: c.language = kLangArabic; break;
      default: break;
    }
    c.meta_titles = true;
    // Classes for single bytes make no sense in a multi-byte language, and for code page 1252 the
    // classes stay as they are.
    if (!Lang_Is_Mbcs(c.language) && Sys_Code_Pages().ansi != kCp1252) ClassesOfCodePage(c, Sys_Code_Pages().ansi);
    Lang_Set_Config_Language(c.language);
    Path_Set_Annotation_Drive(c.annotation_drive.view());
    return;
  }
  c.file_read = true;
  c.file_name = kCfgFileName;
  ShortString line;
  bool full_reported = false;
  while (f.ReadLine(&line)) {
    // Reading goes on past the limit, so settings further down still count. Further rules are
    // parsed and then dropped, and the error is given once.
    if (c.rule_count() >= kCfgMaxRules && !full_reported) {
      Err_Report(kErrTooManyRules, {});
      full_reported = true;
    }
    const ShortString t = Str_Trim(line.view());
    if (t.empty() || t[0] == '*') continue;
    ++c.lines_read;
    if (auto rule = Cfg_Parse_Line(t.view())) {
      // Position 0 appends to the group chosen by the last UNDER line, so rules keep the order of
      // the file within their group.
      if (c.rule_count() < kCfgMaxRules) Cfg_Insert_Rule(0, std::move(*rule));
    }
  }
  f.Close();
  c.current_group = kGroupHere;
  // Waits for the end of the file because the UNDER block of the same drive may come after the
  // HERE rules, which must still stand in front of it.
  MoveHereRules(c);
  // A version 6 file has to name Zip in a FORMATS line itself.
  if (c.version < 6) c.formats.set(kFmtZip);
  Lang_Set_Config_Language(c.language);
  Path_Set_Annotation_Drive(c.annotation_drive.view());
  Dos_Set_Long_Names(c.native_long_file_names);
  // The external access module is bound by the input bridges at instance
  // start; a LOAD line is kept and written back.
}

void Cfg_Init_Code_Page_Classes() {
  // Sets the classes of 128..255 anew for a single-byte code page other than 1252 and leaves
  // 0..127 alone. TIndexConfig::Reset carries the result over into later reads.
  const int cp = Chr_Ansi_Code_Page();
  if (cp == kCp1252 || !Cp_Is_Single_Byte(cp)) return;
  auto& classes = Cfg().char_class;
  for (int ch = 128; ch < 256; ++ch) {
    const uint8_t c = static_cast<uint8_t>(ch);
    classes[ch] = Cp_Is_Alphanumeric(cp, c) ? kClassSignificant
                  : (ch == 145 || ch == 146) ? kClassInsignificant
                                             : kClassSeparator;
  }
}

// Writes the whole file anew from the state, so whatever should survive must have been read
// before. Comment lines are not kept.
void Cfg_Write_File() {
  TIndexConfig& c = Cfg();
  std::vector<std::string> out;
  out.push_back("Version 6");
  if (!c.name.empty()) {
    out.push_back("NAME " + Setting_Line_Text(c.name.view()).str());
    out.push_back("");
  }
  if (c.external_module.view() != kCfgDefaultExternalModule) {
    out.push_back("Load " + Setting_Line_Text(c.external_module.view()).str());
    out.push_back("");
  }
  if (c.formats.any()) {
    std::string l = "FORMATS ";
    // The alias positions from 54 on are left out, since they would list a code twice: MS has code
    // 14, as MANUSCRIPT does.
    for (int16_t p = 1; p <= kFmtDisplayPositions; ++p) {
      TDocumentFormat code = 0;
      const ShortString kw = Fmt_Keyword(p, &code);
      if (!c.formats.test(code)) continue;
      l += kw.view();
      l += ' ';
      // A long list is spread over several FORMATS lines, which the reader adds up again.
      if (l.size() > 70) {
        out.push_back(l);
        l = "FORMATS ";
      }
    }
    // "FORMATS " has 8 characters, so a line without any keyword is not written.
    if (l.size() > 8) out.push_back(l);
    out.push_back("");
  }
  if (c.language == kLangArabic) {
    // This changes the configuration itself and not just the output. Code 220 is left as it is.
    for (int ch = 141; ch <= 144; ++ch) c.char_class[ch] = kClassSignificant;
    for (int ch = 193; ch <= 219; ++ch) c.char_class[ch] = kClassSignificant;
    for (int ch = 221; ch <= 239; ++ch) c.char_class[ch] = kClassSignificant;
  }
  out.push_back("SIGNIFICANT " + Cfg_Class_Chars(kClassSignificant).str());
  out.push_back("INSIGNIFICANT " + Cfg_Class_Chars(kClassInsignificant).str());
  out.push_back("");
  for (const auto& s : c.statics) out.push_back("Static " + Setting_Line_Text(s.view()).str());
  out.push_back("");
  // A switch that is off is left out, as there is no keyword to turn one off. In the same way
  // `num` leaves out a zero.
  auto set = [&](bool on, const char* key) {
    if (on) out.push_back(std::string(key) + " Set");
  };
  auto num = [&](int32_t n, const char* key, const char* unit) {
    if (n != 0) out.push_back(std::string(key) + Str_From_Int(n).str() + unit);
  };
  set(c.concurrent, "Concurrent");
  // Language 0 gets no line, and the upper bound keeps the index inside the name table.
  if (c.language != 0 && c.language < kCfgLanguages)
    out.push_back(std::string("Language ") + kCfgLanguageNames[c.language]);
  set(c.date_recognition, "DateRecognition");
  set(c.number_recognition, "NumberRecognition");
  set(c.summary_indexing, "SummaryIndexing");
  set(c.dot_handling, "DotHandling");
  set(c.file_name_indexing, "FileNameIndexing");
  set(c.fuzzy_precompensation, "FuzzyPrecompensation");
  set(c.images_with_docs, "ImagesWithDocs");
  set(c.annotation_indexing, "AnnotationIndexing");
  set(c.numbers_common, "NumbersCommon");
  set(c.meta_titles, "MetaTitles");
  num(c.title_after, "TitleAfter ", "");
  if (!c.title_contains.empty()) out.push_back("TitleContains " + Setting_Line_Text(c.title_contains.view()).str());
  if (!c.annotation_drive.empty()) AddQuotedIfBlank(out, "AnnotationDrive ", c.annotation_drive.view());
  num(c.latency, "Latency ", " Mins");
  if (!c.front_page.empty()) AddQuotedIfBlank(out, "FrontPage ", c.front_page.view());
  num(c.auto_index_backup, "AutoIndexBackup ", "");
  num(c.close_index_docs, "CloseIndexEvery ", " Docs");
  num(c.close_index_words, "CloseIndexEvery ", " Words");

  // Rules still in HERE (made after Open_Rules before an area was chosen)
  // belong to the configuration folder's drive and are written first in its
  // block, as a read would place them.
  const bool unc = c.folder.size() >= 2 && c.folder[0] == '\\' && c.folder[1] == '\\';
  const char here_target = HereTarget(c);
  std::string groups_order(1, kGroupNetwork);
  for (char d = 'A'; d <= 'Z'; ++d) groups_order += d;
  for (char gch : groups_order) {
    std::vector<TIndexRule> list;
    if (c.group(kGroupHere).has_rules) {
      // Works on copies, so the rules stay in HERE in memory although the file shows them under
      // their drive. A rule with its own home group goes there, the others to the folder's group.
      const TRuleDriveGroup& h = c.group(kGroupHere);
      for (int16_t n = h.first; n <= h.last; ++n) {
        TIndexRule r = c.rules[n - 1];
        if ((r.home_group != 0 ? r.home_group : here_target) != gch) continue;
        // The same "." level that MoveHereRules adds for a UNC folder.
        if (unc && r.home_group == 0) r.levels.insert(r.levels.begin(), ShortString("."));
        r.home_group = 0;
        list.push_back(std::move(r));
      }
    }
    const TRuleDriveGroup& g = c.group(gch);
    if (g.has_rules)
      for (int16_t n = g.first; n <= g.last; ++n) list.push_back(c.rules[n - 1]);
    if (list.empty()) continue;
    out.push_back("");
    out.push_back(gch == kGroupNetwork ? std::string("UNDER Network") : std::string("UNDER ") + gch + ":\\");
    for (const auto& r : list) out.push_back("  " + Cfg_Rule_Text(r, true).str());
  }

  const ShortString name = c.file_name.empty() ? ShortString(kCfgFileName) : c.file_name;
  if (Setting_File_Write(name.view(), out) != 0) Err_Report(kErrCannotOpen, kCfgFileDetail);
}

// TCfgSettingsRecord: the caller's record of CFG_Settings, 684 bytes.
namespace {
// These offsets are a layout shared with callers and must not move. A text field takes its full
// width, a switch or number 2 bytes: the name fills 1..101, so the next field starts at 102. The
// assertion checks the end of the record, not the fields between.
constexpr size_t kCsCommand = 0;
constexpr size_t kCsName = 1, kCsNameWidth = 101;
constexpr size_t kCsConcurrent = 102;
constexpr size_t kCsNumbersCommon = 104;
constexpr size_t kCsLatency = 106;
constexpr size_t kCsSignificant = 108, kCsCharsWidth = 128;
constexpr size_t kCsInsignificant = 236;
constexpr size_t kCsAnnotationDrive = 364, kCsTextWidth = 100;
constexpr size_t kCsTitleAfter = 464;
constexpr size_t kCsTitleContains = 466;
constexpr size_t kCsDateRecognition = 566;
constexpr size_t kCsDotHandling = 568;
constexpr size_t kCsFileNameIndexing = 570;
constexpr size_t kCsAnnotationIndexing = 572;
constexpr size_t kCsFrontPage = 574;
constexpr size_t kCsFuzzy = 674;
constexpr size_t kCsNumberRecognition = 676;
constexpr size_t kCsSummaryIndexing = 678;
constexpr size_t kCsLanguage = 680;
constexpr size_t kCsMetaTitles = 682;
constexpr size_t kCsSize = 684;
static_assert(kCsMetaTitles + 2 == kCsSize);

// TCfgFormatEntry: one entry of CFG_Formats, 62 bytes.
constexpr size_t kCfName = 0, kCfNameWidth = 40;
constexpr size_t kCfKeyword = 40, kCfKeywordWidth = 20;
constexpr size_t kCfEnabled = 60;
constexpr size_t kCfSize = 62;
static_assert(kCfEnabled + 2 == kCfSize);

// Counterpart of TakeSettingsRecord: both must use the same offset and width for a field. The
// command byte is left as the caller set it.
void FillSettingsRecord(unsigned char* r) {
  const TIndexConfig& c = Cfg();
  Rec_Put_Text(r, kCsName, kCsNameWidth, c.name.view());
  Rec_Put_Bool(r, kCsConcurrent, c.concurrent);
  Rec_Put_Bool(r, kCsNumbersCommon, c.numbers_common);
  Rec_Put_Int16(r, kCsLatency, c.latency);
  Rec_Put_Text(r, kCsSignificant, kCsCharsWidth, Cfg_Class_Chars(kClassSignificant).view());
  Rec_Put_Text(r, kCsInsignificant, kCsCharsWidth, Cfg_Class_Chars(kClassInsignificant).view());
  Rec_Put_Text(r, kCsAnnotationDrive, kCsTextWidth, c.annotation_drive.view());
  Rec_Put_Int16(r, kCsTitleAfter, static_cast<int16_t>(c.title_after));
  Rec_Put_Text(r, kCsTitleContains, kCsTextWidth, c.title_contains.view());
  Rec_Put_Bool(r, kCsDateRecognition, c.date_recognition);
  Rec_Put_Bool(r, kCsDotHandling, c.dot_handling);
  Rec_Put_Bool(r, kCsFileNameIndexing, c.file_name_indexing);
  Rec_Put_Bool(r, kCsAnnotationIndexing, c.annotation_indexing);
  Rec_Put_Text(r, kCsFrontPage, kCsTextWidth, c.front_page.view());
  Rec_Put_Bool(r, kCsFuzzy, c.fuzzy_precompensation);
  Rec_Put_Bool(r, kCsNumberRecognition, c.number_recognition);
  Rec_Put_Bool(r, kCsSummaryIndexing, c.summary_indexing);
  Rec_Put_Int16(r, kCsLanguage, c.language);
  Rec_Put_Bool(r, kCsMetaTitles, c.meta_titles);
}

void TakeSettingsRecord(const unsigned char* r) {
  TIndexConfig& c = Cfg();
  // Ordinary texts are trimmed and made to fit one line, since they end up as lines of the file.
  auto text = [&](size_t off, size_t width) { return Setting_Line_Text(Str_Trim(Rec_Get_Text(r, off, width).view()).view()); };
  c.name = Cut(text(kCsName, kCsNameWidth).view(), 40);
  c.concurrent = Rec_Get_Bool(r, kCsConcurrent);
  c.numbers_common = Rec_Get_Bool(r, kCsNumbersCommon);
  c.latency = Rec_Get_Int16(r, kCsLatency);
  // Character texts are kept as given (a blank may be a word character).
  Cfg_Apply_Significant(Rec_Get_Text(r, kCsSignificant, kCsCharsWidth).view());
  Cfg_Apply_Insignificant(Rec_Get_Text(r, kCsInsignificant, kCsCharsWidth).view());
  c.annotation_drive = text(kCsAnnotationDrive, kCsTextWidth);
  c.title_after = Rec_Get_Int16(r, kCsTitleAfter);
  c.title_signature[1] = static_cast<uint8_t>(c.title_after & 0xFF);
  c.title_contains = Cut(Str_Upper(text(kCsTitleContains, kCsTextWidth).view()).view(), 100);
  c.title_signature[0] = SumLowByte(c.title_contains.view());
  c.date_recognition = Rec_Get_Bool(r, kCsDateRecognition);
  c.dot_handling = Rec_Get_Bool(r, kCsDotHandling);
  c.file_name_indexing = Rec_Get_Bool(r, kCsFileNameIndexing);
  c.annotation_indexing = Rec_Get_Bool(r, kCsAnnotationIndexing);
  c.front_page = text(kCsFrontPage, kCsTextWidth);
  c.fuzzy_precompensation = Rec_Get_Bool(r, kCsFuzzy);
  c.number_recognition = Rec_Get_Bool(r, kCsNumberRecognition);
  c.summary_indexing = Rec_Get_Bool(r, kCsSummaryIndexing);
  // Only a known language is taken: any other would write a LANGUAGE line
  // that no reader accepts.
  const uint8_t lang = static_cast<uint8_t>(Rec_Get_Int16(r, kCsLanguage) & 0xFF);
  c.language = lang < kCfgLanguages ? lang : 0;
  c.meta_titles = Rec_Get_Bool(r, kCsMetaTitles);
}

// Positions of CFG_Formats: 1..52 without Automatic and Graphic, and without
// External while no external access module is bound.
bool FormatEligible(TDocumentFormat code) {
  // Both directions of Cfg_Formats must use this same test, because an entry is matched to its
  // format by counting the eligible positions.
  return code != kFmtAutomatic && code != kFmtGraphic && (code != kFmtExternal || Fmt_External_Loaded());
}

ShortString WithSlash(std::string_view folder) {
  ShortString f(folder);
  if (f.back() != '\\') f += '\\';
  return f;
}

bool HasIndexFiles(const ShortString& folder) {
  plat::FindEntry e;
  int32_t h = 0;
  ShortString pattern = folder;
  pattern += "KELM.IX?";
  // Just the existence of a match matters, so the search is closed at once; after a failed start
  // there is nothing to close.
  if (plat::FindFirst(pattern.view(), 0, &e, &h) != 0) return false;
  plat::FindClose(h);
  return true;
}

}  // namespace

// Command L loads the file into the record and S saves the record to the file; other commands do
// nothing. Both free rules and statics at the end, so callers must not expect them in the state
// afterwards.
void Cfg_Settings(unsigned char* record) {
  if (!record) return;
  const char cmd = static_cast<char>(record[kCsCommand]);
  if (cmd == 'L') {
    Cfg_Read_File();
    FillSettingsRecord(record);
    Cfg_Free();
  } else if (cmd == 'S') {
    // The record holds no rules, statics or formats. They are read first so that the rewritten
    // file still has them.
    Cfg_Read_File();
    Err_Set_Flag(false);  // a missing file must not stop the save
    TakeSettingsRecord(record);
    Cfg_Write_File();
    Cfg_Free();
  }
}

// A negative count asks for a list of at most that many entries, and `count` returns the number
// filled; without an entry array the formats are just counted. Zero or a positive count takes the
// switches from the entries, which must be in the order of the list.
void Cfg_Formats(int16_t* count, unsigned char* entries) {
  if (!count) return;
  TIndexConfig& c = Cfg();
  const int16_t n = *count;
  if (n < 0) {
    int16_t filled = 0;
    for (int16_t p = 1; p <= 52 && filled < -n; ++p) {
      TDocumentFormat code = 0;
      const ShortString kw = Fmt_Keyword(p, &code);
      if (!FormatEligible(code)) continue;
      if (entries) {
        unsigned char* e = entries + kCfSize * filled;
        Rec_Put_Text(e, kCfName, kCfNameWidth, Fmt_Display_Name(p, nullptr).view());
        Rec_Put_Text(e, kCfKeyword, kCfKeywordWidth, kw.view());
        Rec_Put_Bool(e, kCfEnabled, c.formats.test(code));
      }
      ++filled;
    }
    *count = filled;
    return;
  }
  // Everything goes off first, so formats beyond the given entries end up off, as do Automatic and
  // Graphic. A count of 0 clears them all.
  c.formats.reset();
  int16_t taken = 0;
  for (int16_t p = 1; p <= 52 && taken < n; ++p) {
    TDocumentFormat code = 0;
    Fmt_Keyword(p, &code);
    if (!FormatEligible(code)) continue;
    if (entries && Rec_Get_Bool(entries + kCfSize * taken, kCfEnabled)) c.formats.set(code);
    ++taken;
  }
}

// Scans the file on its own and leaves Cfg() alone, so it can look at any folder while a
// configuration is loaded. Without a file, the presence of index files decides between "Index"
// with the folder and "No KELM Index".
ShortString Cfg_Display_Name(std::string_view folder_in) {
  const ShortString folder = WithSlash(folder_in);
  SettingFileReader f;
  ShortString path = folder;
  path += kCfgFileName;
  if (f.Open(path.view()) != 0) {
    if (HasIndexFiles(folder)) return ShortString("Index ") + folder.view();
    return folder + " No KELM Index";
  }
  int32_t version = 0;
  ShortString name;
  bool named = false;
  ShortString line;
  while (f.ReadLine(&line)) {
    if (!line.empty() && line[0] == '*') continue;
    const ShortString t = Str_Trim(line.view());
    const size_t blank = t.view().find(' ');
    // A line without a blank has a keyword but no value, so it can give neither version nor name.
    if (blank == std::string_view::npos) continue;
    const ShortString first = Str_Upper(t.view().substr(0, blank));
    const std::string_view rest = t.view().substr(blank + 1);
    if (first.view() == "VERSION") {
      int32_t v = 0;
      if (Str_To_Int(rest, v)) version = v;
    } else if (first.view() == "NAME") {
      // The version seen so far decides whether the name is converted, so the Version line has to
      // come before it. When there are several NAME lines, the last one wins.
      name = Str_From_Oem(rest, version < 6);
      named = true;
    }
  }
  f.Close();
  if (!named) return ShortString("Index ") + folder.view();
  return name;
}

ShortString Cfg_Database_Names(std::string_view paths) {
  std::vector<ShortString> entries;
  // A folder name may itself hold a comma, so a text that exists as a folder is taken whole and
  // not split.
  if (paths.find(',') == std::string_view::npos || Setting_Folder_Exists(paths)) {
    entries.emplace_back(paths);
  } else {
    size_t start = 0;
    for (;;) {
      const size_t comma = paths.find(',', start);
      const std::string_view e = paths.substr(start, comma == std::string_view::npos ? comma : comma - start);
      // The first folder keeps its spelling; the ones after it are upper-cased.
      entries.push_back(entries.empty() ? ShortString(e) : Str_Upper(e));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ", ";
    out += Cfg_Display_Name(entries[i].view()).view();
    // Once the text has reached 255 characters, the remaining folders are not opened.
    if (out.size() >= 255) break;
  }
  return ShortString(out);
}

}  // namespace kelm
