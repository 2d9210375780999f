/*
 * Reads option words from strings and option files into the instance's options, writes them out as
 * a settings file, and exchanges them with a fixed-size record. Words come one at a time from a
 * TLineSource, and Def_Interpret takes them until an empty one. The table kSetOptions drives the
 * switches, the writer and the record, while text and number options need a branch of their own in
 * Def_Interpret as well. Some switches and the audit file name are also held by other modules, so
 * code that sets the options directly has to call SyncAudit afterwards.
 */
#include "engine/core/config/option_keywords.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/core/audit_log.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/core/dos_date.h"
#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/config/index_config.h"
#include "engine/core/instance_state.h"
#include "engine/core/instance_values.h"
#include "engine/core/strings/numbers.h"
#include "engine/core/files/paths.h"
#include "engine/core/record_fields.h"
#include "engine/core/config/setting_file.h"
#include "engine/core/strings/string_utils.h"
#include "engine/core/config/word_splitter.h"

namespace kelm {

namespace {
constexpr char kSetFileName[] = "KELM.SET";

ShortString Cut(std::string_view s, size_t n) { return ShortString(s.substr(0, std::min(s.size(), n))); }

// The options KELM.SET keeps, in the order it writes them, with their cells
// in Def_Settings' record. A switch is named by its keyword alone (matched
// upper-cased) and sets its flag to `sets`: the NO keywords take a permission
// away. The parser, the writer of KELM.SET and the record all read this table.
//
// TDefSettingsRecord, 806 bytes: byte 0 the command ('L', 'R' or 'S'), then
// the cells the table names: texts NUL-terminated in 255 bytes, the number an
// int16, yes/no int16 -1/0.
constexpr size_t kNoCell = SIZE_MAX;
// A text occupies 255 bytes from its cell on: DirConstraint starts at 1 and fills up to 255, so
// PrintLimit follows at 256.
constexpr size_t kDsCommand = 0, kDsWideText = 255, kDsSize = 806;

// Only the members belonging to `kind` are set; the pointers of the other kinds stay null, so
// `kind` must be tested before one is used.
struct SetOption {
  enum Kind { kSwitch, kText, kNumber } kind;
  const char* keyword;  // as KELM.SET spells it
  size_t cell;          // offset in the record, or kNoCell
  // A pointer to member rather than an address: it is applied to Def_Options() at each use, so one
  // table serves every instance.
  bool TDefOptions::*flag = nullptr;  // kSwitch
  // For NoCopy this is false: reading the word stores copy = false, and the word is written back
  // only while copy is false.
  bool sets = true;
  void (*follow)(bool) = nullptr;  // the module that keeps its own copy of the switch
  bool abbreviable = false;        // any leading part of the keyword names it too
  // A function, since the text belongs to the current instance and need not lie in TDefOptions:
  // AuditUID is kept in the engine settings.
  ShortString& (*text)() = nullptr;  // kText; at most `max` characters
  size_t max = ShortString::kMax;
  bool quoted = false;                   // written in quotes whatever it holds
  int32_t TDefOptions::*number = nullptr;  // kNumber; not written while 0
};

constexpr SetOption Switch(const char* keyword, size_t cell, bool TDefOptions::*flag, bool sets,
                           void (*follow)(bool) = nullptr) {
  SetOption s{SetOption::kSwitch, keyword, cell};
  s.flag = flag;
  s.sets = sets;
  s.follow = follow;
  return s;
}

SetOption Text(const char* keyword, size_t cell, ShortString& (*text)(), size_t max, bool quoted) {
  SetOption s{SetOption::kText, keyword, cell};
  s.text = text;
  s.max = max;
  s.quoted = quoted;
  return s;
}

constexpr SetOption Number(const char* keyword, size_t cell, int32_t TDefOptions::*number) {
  SetOption s{SetOption::kNumber, keyword, cell};
  s.number = number;
  return s;
}

SetOption Abbreviable(SetOption s) {
  s.abbreviable = true;
  return s;
}

using O = TDefOptions;
// Rows stand in the order of the written file, not of their cells: AuditDatabases at 796 comes
// before AuditStarts at 792. A new cell must not overlap another, and moving one changes the
// layout callers of the record see.
const SetOption kSetOptions[] = {
    Switch("AuditOn", 268, &O::audit_on, true, Audit_Set_On),
    Text("AuditUID", 270, []() -> ShortString& { return Engine_Settings().audit_uid; }, kAuditUidMax, true),
    Text("AuditFILE", 525, []() -> ShortString& { return Def_Options().audit_file; }, ShortString::kMax, false),
    Switch("AuditErrors", 780, &O::audit_errors, true, Err_Set_Auditing),
    Switch("AuditQueries", 782, &O::audit_queries, true),
    Switch("AuditResults", 784, &O::audit_results, true),
    Switch("AuditBrowses", 786, &O::audit_browses, true),
    Switch("AuditActivates", 788, &O::audit_activates, true, Audit_Set_Activates),
    Switch("AuditAnnotates", 790, &O::audit_annotates, true),
    Switch("AuditDatabases", 796, &O::audit_databases, true),
    Switch("AuditStarts", 792, &O::audit_starts, true),
    Switch("AuditLoads", 794, &O::audit_loads, true),
    Switch("NoTSR", kNoCell, &O::tsr, false),
    Switch("NoSynEdit", 260, &O::syn_edit, false),
    Switch("NoSavedEdit", 262, &O::saved_edit, false),
    Switch("NoConceptEdit", kNoCell, &O::concept_edit, false),
    Switch("NoCopy", 266, &O::copy, false),
    Switch("NoGraphPop", kNoCell, &O::graph_pop, false),
    Switch("NoPaste", kNoCell, &O::paste, false),
    Switch("NoCustomization", kNoCell, &O::customization, false),
    Switch("NoDDA", 258, &O::dda, false),
    Switch("NoAnnotate", 264, &O::annotate, false),
    Switch("NoDirSelect", 798, &O::dir_select, false),
    Switch("NoCatEdit", 800, &O::cat_edit, false),
    Switch("NoPrint", 802, &O::print, false),
    Text("DirConstraint", 1, []() -> ShortString& { return Def_Options().dir_constraint; }, ShortString::kMax, false),
    Number("PrintLimit", 256, &O::print_limit),
    Abbreviable(Switch("EnforceSecurityVisibility", 804, &O::enforce_security_visibility, true)),
};
// The last cell, an int16 at 804, must end the record, and the AuditFILE text must end where
// AuditErrors begins. The offsets are repeated by hand, so a change in the table has to be made
// here too.
static_assert(804 + 2 == kDsSize);
static_assert(525 + kDsWideText == 780);

// Whether `word` is the keyword upper-cased (a quoted word keeps its case and
// names no option).
bool IsKeyword(std::string_view word, std::string_view keyword) {
  if (word.size() != keyword.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    const char k = keyword[i] >= 'a' && keyword[i] <= 'z' ? static_cast<char>(keyword[i] - 'a' + 'A') : keyword[i];
    if (word[i] != k) return false;
  }
  return true;
}

// Finds whole switch keywords only. Text and number rows are passed over because their words need
// a value, which Def_Interpret reads in separate branches.
const SetOption* SwitchNamed(std::string_view w) {
  for (const SetOption& opt : kSetOptions)
    if (opt.kind == SetOption::kSwitch && IsKeyword(w, opt.keyword)) return &opt;
  return nullptr;
}

// Even "E" fits EnforceSecurityVisibility, so this is asked only after the other keywords have
// been tried. An empty word would fit as well, but the parser stops before passing one.
const SetOption* SwitchAbbreviated(std::string_view w) {
  for (const SetOption& opt : kSetOptions) {
    const std::string_view k(opt.keyword);
    if (opt.abbreviable && w.size() <= k.size() && IsKeyword(w, k.substr(0, w.size()))) return &opt;
  }
  return nullptr;
}

void OptionError(std::string_view message) {
  ShortString t("Error in  ");
  t += message;
  Err_Report(kErrFailure, t.view());
}

// Words of one option string, split once.
class StringSource : public TLineSource {
 public:
  explicit StringSource(std::string_view text) {
    ShortString line(text);
    int16_t n = 0;
    Cfg_Split_Words(line, n, words_);
  }
  // Once the words are used up, every further call gives an empty word, the end mark that
  // Def_Interpret and ConsumeRest wait for.
  ShortString Next() override { return next_ < words_.count ? words_.word[next_++] : ShortString(); }

 private:
  TWordList words_;
  int16_t next_ = 0;
};

// Words of an open option file, line by line; lines without words are skipped.
class FileSource : public TLineSource {
 public:
  FileSource(SettingFileReader& file, bool expand) : file_(file), expand_(expand) {}
  // Line ends are invisible to the caller: a value may stand on the line after its keyword, and a
  // branch that takes all remaining words takes them to the end of the file.
  ShortString Next() override {
    while (next_ >= words_.count) {
      ShortString line;
      if (!file_.ReadLine(&line)) return ShortString();
      // Expansion comes before the split, so the text put in is split into words like text typed
      // in the file.
      if (expand_) line = Def_Expand_Placeholders(line.view(), ShortString::kMax);
      // Options never come from a line end inside a line.
      line = Setting_Line_Text(line.view());
      int16_t n = 0;
      Cfg_Split_Words(line, n, words_);
      next_ = 0;
    }
    return words_.word[next_++];
  }

 private:
  // Only borrowed: ReadOptionFile opens and closes the reader, which must outlive this source.
  SettingFileReader& file_;
  bool expand_;
  TWordList words_;
  int16_t next_ = 0;
};

// The value step: "=" and then the value.
ShortString Value(TLineSource& src, std::string_view keyword) {
  // Shortens the keyword for the messages only.
  const ShortString kw = Cut(keyword, 20);
  // The word found in place of "=" is used up, not given back. In "PRINTLIMIT 50 NOCOPY" the 50 is
  // reported and NOCOPY is then read as the value.
  if (src.Next().view() != "=") OptionError(ShortString("\"=\" expected following ") + kw.view());
  ShortString v = src.Next();
  if (v.empty()) OptionError(ShortString("Parameter missing for ") + kw.view());
  return v;
}

// Leaves *out alone when the text is no number, so an option keeps its former value after a bad
// one. Pass null to check only.
bool IsNumber(const ShortString& v, int32_t* out) {
  int32_t n = 0;
  if (!Str_To_Int(v.view(), n)) return false;
  if (out) *out = n;
  return true;
}

void ConsumeRest(TLineSource& src) {
  while (!src.Next().empty()) {
  }
}

// A file option: the file must exist as a plain file.
void RequireFile(std::string_view keyword, const ShortString& value) {
  // An empty value has already been reported by Value, so it gets no second message.
  if (value.empty() || Setting_File_Exists(value.view())) return;
  ShortString t(keyword);
  t += " file ";
  t += value.view();
  t += " cannot be opened";
  OptionError(t.view());
}

bool OneOf(std::string_view w, std::initializer_list<const char*> list) {
  for (const char* k : list)
    if (w == k) return true;
  return false;
}

// Keywords accepted without a value and without effect.
bool NoEffect(std::string_view w) {
  // Without this list these words would be reported as unrecognized parameters.
  return OneOf(w, {"DOUBLESPACE", "NODOUBLESPACE", "PAGINATE",    "NOPAGINATE",   "FFBEFORE",     "NOFFBEFORE",
                   "FFAFTER",     "NOFFAFTER",     "TITLES",      "FILENAMES",    "ZOOM",         "UNZOOM",
                   "CLIPCONFIRM", "NOCLIPCONFIRM", "DBSELECT",    "NOSOUND",      "SOUND",        "MONO",
                   "COLOUR",      "COLOR",         "AUTODISPLAY", "LOAD",         "UNLOAD",       "STOPKEY",
                   "NOPREEMPT",   "MENUFIRST",     "SAVEDFIRST",  "COMMANDFIRST", "CONCEPTFIRST", "CONCEPTONLY",
                   "ENGLISHFIRST", "EMS",          "NOEMS",       "AUTOEMS",      "DDASWAP",      "NODDASWAP",
                   "TSRSWAP",     "NOTSRSWAP",     "LARGE",       "COMPACT",      "PLAYDELAY"});
}

// Option values written into KELM.SET: quoted when a reader would otherwise
// change them (blanks, "=", lower case); a quote or line end inside is dropped.
std::string CleanValue(std::string_view v) {
  std::string s;
  for (char c : v)
    if (c != '"' && c != '\r' && c != '\n') s += c;
  return s;
}

std::string SetValue(std::string_view v) {
  const std::string s = CleanValue(v);
  bool quote = false;
  // The unsigned char matters: with a signed char, bytes from 128 up would be negative and miss
  // the last test. C:\LOG.TXT stays bare, while C:\My Log gets quotes.
  for (unsigned char c : s)
    if (c == ' ' || c == '=' || (c >= 'a' && c <= 'z') || c >= 128) quote = true;
  return quote ? "\"" + s + "\"" : s;
}

void ReadOptionFile(std::string_view path, bool expand) {
  TDefOptions& o = Def_Options();
  const ShortString full = Setting_Full_Path(path);
  // Recorded before the file is opened, even if opening fails: Opt_Save_Settings derives the name
  // it writes from it.
  o.current_def_file = full;
  SettingFileReader f;
  if (f.Open(full.view()) != 0) {
    Err_Report(kErrFailure, ShortString("Cannot Open ") + full.view());
  } else {
    FileSource src(f, expand);
    Def_Interpret(src, true);
    if (f.Close() != 0) Err_Report(kErrNotice, ShortString("Error Closing ") + full.view());
  }
  // An option file's error never stops the operation that read it.
  Err_Set_Flag(false);
}

ShortString HomeSetFile() {
  ShortString home = Setting_Full_Path(Str_Upper(Inst_Values().home_folder.view()).view());
  if (home.back() != '\\') home += '\\';
  home += kSetFileName;
  return home;
}

}  // namespace

TDefOptions& Def_Options() { return State<TDefOptions>(); }
TOptionFilterCriteria& Def_Filter_Criteria() { return State<TOptionFilterCriteria>(); }
bool Def_Audit_Starts() { return Def_Options().audit_starts; }

// Eight characters are read as YYYYMMDD, any other length as YYMMDD from the first six. "990307"
// gives 7 March 1999, packed as a DOS date; 0 means no valid date.
int32_t Def_Date_Value(std::string_view text) {
  const ShortString v = Cut(text, 20);
  auto part = [&](size_t at, size_t n) -> int {
    // Text that is too short counts as a bad part: "9903" has no day and gives 0.
    if (at + n > v.size()) return -1;
    int r = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (v[i] < '0' || v[i] > '9') return -1;  // parts that are no numbers: no date
      r = r * 10 + (v[i] - '0');
    }
    return r;
  };
  int y, m, d;
  if (v.size() == 8) {
    y = part(0, 4), m = part(4, 2), d = part(6, 2);
  } else {
    y = part(0, 2), m = part(2, 2), d = part(4, 2);
  }
  if (y < 0 || m < 0 || d < 0) return 0;
  // Two-digit years all fall in the 1900s: "050101" means 1905, so later dates need the
  // eight-digit form.
  if (y < 100) y += 1900;
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return 0;
  // The table allows 29 days in February; this takes the 29th back outside leap years. 2000 passes
  // by the 400 rule, 1900 does not.
  if (m == 2 && d == 29 && !((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 0;
  TDosDateTime t;
  t.year = static_cast<uint16_t>(y);
  t.month = static_cast<uint16_t>(m);
  t.day = static_cast<uint16_t>(d);
  return Dos_Pack_Time(t);
}

// Replaces {NAME} by an environment variable and {UID} by the login name of the user running the
// process. An unknown name is put back in braces, upper-cased and cut to 20 characters: "{foo}"
// becomes "{FOO}".
ShortString Def_Expand_Placeholders(std::string_view line, size_t max_length) {
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] != '{') {
      out += line[i++];
      continue;
    }
    // Without a closing brace the whole rest of the line is taken as the name, and scanning ends
    // there.
    const size_t close = line.find('}', i + 1);
    const std::string_view raw =
        line.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
    const ShortString name = Cut(Str_Upper(raw).view(), 20);
    i = close == std::string_view::npos ? line.size() : close + 1;
    std::string value;
    if (name.view() == "UID") {
      struct passwd pw, *res = nullptr;
      char buf[1024];
      // getpwuid_r may return 0 with a null `res` when the user has no entry, so both are tested.
      // pw_name points into `buf` and is copied before that goes out of scope.
      if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res) value = res->pw_name;
    } else if (!name.empty()) {
      if (const char* e = std::getenv(name.str().c_str())) value = e;
    }
    if (value.empty()) out += "{" + name.str() + "}";
    else out += value;
  }
  if (out.size() > max_length) out.resize(max_length);
  return ShortString(out);
}

// Handles one keyword per round, and each branch must take exactly the words belonging to it, or
// the next round reads a value as a keyword. Errors are reported and the loop goes on. Words act
// in order, so the later of two contrary ones wins.
void Def_Interpret(TLineSource& src, bool /*in_file*/) {
  TDefOptions& o = Def_Options();
  TOptionFilterCriteria& f = Def_Filter_Criteria();
  for (ShortString word = src.Next(); !word.empty(); word = src.Next()) {
    // A view into `word`, which changes only at the loop step, so a branch can call src.Next() and
    // still use `w`.
    const std::string_view w = word.view();
    if (const SetOption* sw = SwitchNamed(w)) {
      o.*sw->flag = sw->sets;
      if (sw->follow) sw->follow(sw->sets);
    } else if (w == "CUSTOMOVERRIDE") {
      // Undoes an earlier NoCustomization.
      o.customization = true;
    } else if (w == "AUDITUID") {
      Engine_Settings().audit_uid = Cut(Value(src, w).view(), kAuditUidMax);
    } else if (w == "AUDITFILE") {
      o.audit_file = Value(src, w);
      // The audit module keeps its own file name and has to be told.
      Audit_Set_File(o.audit_file.view());
    } else if (w == "AUTOSYNONYMS" || w == "NOAUTOSYNONYMS") {
      o.auto_synonyms = w == "AUTOSYNONYMS";
    } else if (w == "AUTOCONFLATE" || w == "NOAUTOCONFLATE") {
      o.auto_conflate = w == "AUTOCONFLATE";
    } else if (w == "DIRCONSTRAINT") {
      o.dir_constraint = Setting_Full_Path(Value(src, w).view());
    } else if (w == "PRINTLIMIT") {
      const ShortString v = Value(src, w);
      if (!IsNumber(v, &o.print_limit)) OptionError("Numeric quantity expected after PRINTLIMIT");
    } else if (w == "SYN" || w == "SCT") {
      const ShortString v = Value(src, w);
      (w == "SYN" ? o.synonym_file : o.saved_query_file) = v;
      // The name is stored first, so it stays set even when the file is missing; LIB, CAT and DDA
      // below are checked but not stored.
      RequireFile(w, v);
    } else if (w == "LIB" || w == "CAT" || w == "DDA") {
      RequireFile(w, Value(src, w));
    } else if (w == "DB") {
      o.database_folder = Value(src, w);
    } else if (w == "ANNOTATIONDRIVE") {
      Cfg().annotation_drive = Value(src, w);
      Path_Set_Annotation_Drive(Cfg().annotation_drive.view());
    } else if (w == "INDEXBATCHLIMIT") {
      const ShortString v = Value(src, w);
      if (!IsNumber(v, &Cfg().close_index_docs)) OptionError("Numeric quantity expected");
    } else if (w == "SWAP") {
      const ShortString v = Value(src, w);
      ShortString test = v;
      // The folder test is made without the closing backslash, except for a root such as C:\,
      // which must keep it: "C:" alone means the drive's current folder.
      if (test.size() > 3 && test.back() == '\\') test.resize(test.size() - 1);
      if (!v.empty() && !Setting_Folder_Exists(test.view())) {
        OptionError(ShortString("SWAP directory ") + v.view() + " does not exist");
      } else if (!v.empty()) {
        o.swap_folder = v;
        // The stored folder ends in a backslash whichever way it was given, and a folder that
        // fails the test leaves the former one in place.
        if (o.swap_folder.back() != '\\') o.swap_folder += '\\';
        Path_Set_Swap_Folder(o.swap_folder.view());
      }
    } else if (OneOf(w, {"PATHCONTAINS", "PATHOMITS", "NAMELIKE", "NAMEUNLIKE"})) {
      const ShortString v = Cut(Value(src, w).view(), 100);
      (w == "PATHCONTAINS" ? f.path_contains : w == "PATHOMITS" ? f.path_omits
                                           : w == "NAMELIKE"    ? f.name_like
                                                                : f.name_unlike) = v;
      // Any criterion switches the filter on, and nothing in this loop switches it off again.
      f.active = true;
    } else if (w == "DATEDBEFORE" || w == "DATEDAFTER") {
      (w == "DATEDBEFORE" ? f.dated_before : f.dated_after) = Def_Date_Value(Value(src, w).view());
      f.active = true;
    } else if (w == "GRAPHTYPE") {
      const ShortString v = Value(src, w);
      if (v.view() == "EXTERNAL") {
        f.image_extensions.clear();
        // All remaining words become extensions, so an option placed after GRAPHTYPE=EXTERNAL in
        // the same source is never seen as one.
        for (ShortString e = src.Next(); !e.empty(); e = src.Next()) f.image_extensions.push_back(Cut(e.view(), 3));
      } else if (v.view() != "PCX" && v.view() != "GIF") {
        OptionError("Unexpected word after GRAPHTYPE=");
      }
    } else if (w == "DEF") {
      // The value is read even though DEF is refused; otherwise it would be taken for the next
      // keyword.
      Value(src, w);
      OptionError("Cannot specify DEF= from within DEF file");
    } else if (OneOf(w, {"CONTEXT", "NAMES", "HITLIST"})) {
      Value(src, w);
      Err_Set_Error_Prefix_Always(true);
      // Everything after the value is dropped, in a file down to its last line.
      ConsumeRest(src);
    } else if (w == "QUERY") {
      Value(src, w);
      Err_Set_Error_Prefix_Always(false);
      ConsumeRest(src);
    } else if (w == "PRINTER") {
      const ShortString v = Value(src, w);
      if (v.view() != "POSTSCRIPT" && v.view() != "ASCII") OptionError("Unexpected word after PRINTER=");
    } else if (OneOf(w, {"LEFTMARGIN", "LINESPERPAGE", "CONTEXTLINES"})) {
      const ShortString v = Value(src, w);
      if (!IsNumber(v, nullptr) && !(w == "CONTEXTLINES" && v.view() == "PARA"))
        OptionError(ShortString("Numeric quantity expected after ") + w);
    } else if (w == "SORT") {
      const ShortString v = Value(src, w);
      if (!OneOf(v.view(), {"DEFAULT", "HITS", "SIZE", "PATH", "EXTENSION", "NAME", "DATE", "RELEVANCY"}))
        OptionError("Unrecognised SORT parameter");
    } else if (OneOf(w, {"PORT", "SETUP", "SHUTDOWN", "PREHIT", "POSTHIT", "RECALL", "BROWSE", "POPUPKEY",
                         "PASTEKEY"})) {
      // Read and dropped, only to keep the value from being interpreted as a keyword.
      Value(src, w);
    } else if (w == "COLORS") {
      // Takes nine words without a check; an "=" counts as one of them.
      for (int i = 0; i < 9; ++i) src.Next();
    } else if (NoEffect(w)) {
    } else if (const SetOption* sw = SwitchAbbreviated(w)) {
      o.*sw->flag = sw->sets;
    } else {
      OptionError(ShortString("Unrecognized parameter: ") + w);
    }
  }
}

void Def_Process_File(std::string_view path) { ReadOptionFile(path, true); }
// Braces are kept as they stand, because Opt_Save_Settings writes values literally and a path
// containing "{" must come back unchanged.
void Def_Process_Settings_File(std::string_view path) { ReadOptionFile(path, false); }

// Unlike the file readers, this does not clear the error flag afterwards.
void Def_Process_Option(std::string_view option) {
  StringSource src(option);
  Def_Interpret(src, true);
}

void Opt_Save_Settings() {
  TDefOptions& o = Def_Options();
  ShortString name = o.current_def_file.empty() ? ShortString(kSetFileName) : o.current_def_file;
  // Swaps the last three characters, counting on a three-letter extension: C:\X\KELM.DEF leads to
  // C:\X\KELM.SET.
  if (name.size() >= 3) name.resize(name.size() - 3);
  name += "SET";
  std::vector<std::string> out;
  for (const SetOption& opt : kSetOptions) {
    switch (opt.kind) {
      case SetOption::kSwitch:
        // A switch in its unset position leaves no line at all, which is why a load has to begin
        // with ResetForLoad.
        if (o.*opt.flag == opt.sets) out.emplace_back(opt.keyword);
        break;
      case SetOption::kText:
        if (const ShortString& v = opt.text(); !v.empty())
          out.push_back(std::string(opt.keyword) + " = " +
                        (opt.quoted ? "\"" + CleanValue(v.view()) + "\"" : SetValue(v.view())));
        break;
      case SetOption::kNumber:
        if (o.*opt.number != 0) out.push_back(std::string(opt.keyword) + " = " + Str_From_Int(o.*opt.number).str());
        break;
    }
  }
  SettingWriteStep failed = SettingWriteStep::kNone;
  if (Setting_File_Write(name.view(), out, &failed) != 0) {
    const char* what = failed == SettingWriteStep::kCreate  ? "Cannot Open "
                       : failed == SettingWriteStep::kWrite ? "Error Writing "
                       : failed == SettingWriteStep::kClose ? "Error Closing "
                                                            : "Error on File ";
    Err_Report(kErrNotice, ShortString(what) + name.view());
  }
  // A failed save is reported as a notice, but the flag does not stay set for the operation that
  // asked for it.
  Err_Set_Flag(false);
}

namespace {
// The audit file and the error routine keep their own switches.
void SyncAudit() {
  // Needed wherever the flags are written directly, since only Def_Interpret informs the other
  // modules as it goes.
  const TDefOptions& o = Def_Options();
  for (const SetOption& opt : kSetOptions)
    if (opt.follow) opt.follow(o.*opt.flag);
  Audit_Set_File(o.audit_file.view());
}

void FillDefRecord(unsigned char* r) {
  const TDefOptions& o = Def_Options();
  for (const SetOption& opt : kSetOptions) {
    if (opt.cell == kNoCell) continue;
    switch (opt.kind) {
      case SetOption::kSwitch:
        // The cell holds the flag itself, not whether the keyword was given: the NoCopy cell is -1
        // while copying is allowed.
        Rec_Put_Bool(r, opt.cell, o.*opt.flag);
        break;
      case SetOption::kText:
        Rec_Put_Text(r, opt.cell, kDsWideText, Cut(opt.text().view(), opt.max).view());
        break;
      case SetOption::kNumber:
        // Only the low 16 bits fit the cell: a limit of 70000 is stored as 4464.
        Rec_Put_Int16(r, opt.cell, static_cast<int16_t>(o.*opt.number & 0xFFFF));
        break;
    }
  }
}

void TakeDefRecord(const unsigned char* r) {
  TDefOptions& o = Def_Options();
  for (const SetOption& opt : kSetOptions) {
    if (opt.cell == kNoCell) continue;
    switch (opt.kind) {
      case SetOption::kSwitch:
        o.*opt.flag = Rec_Get_Bool(r, opt.cell);
        break;
      case SetOption::kText:
        // Trimmed before the cut, so leading blanks do not use up the length allowed.
        opt.text() = Cut(Str_Trim(Rec_Get_Text(r, opt.cell, kDsWideText).view()).view(), opt.max);
        break;
      case SetOption::kNumber:
        o.*opt.number = Rec_Get_Int16(r, opt.cell);
        break;
    }
  }
  SyncAudit();
}

// Loading starts from what an option never given means: every option the
// record carries is unset.
void ResetForLoad() {
  TDefOptions& o = Def_Options();
  for (const SetOption& opt : kSetOptions) {
    if (opt.cell == kNoCell) continue;
    switch (opt.kind) {
      case SetOption::kSwitch:
        // The opposite of what the keyword sets: AuditOn becomes false, while NoCopy leaves
        // copying allowed.
        o.*opt.flag = !opt.sets;
        break;
      case SetOption::kText:
        opt.text().clear();
        break;
      case SetOption::kNumber:
        o.*opt.number = 0;
        break;
    }
  }
  SyncAudit();
}
}  // namespace

// Byte 0 selects the work: 'L' loads the settings files and fills the record, 'R' fills it from
// the present options, 'S' takes it over and saves. Any other byte changes nothing. The caller's
// buffer must hold all kDsSize bytes, as cells up to its end are read or written.
void Def_Settings_Record(unsigned char* record) {
  if (!record) return;
  const char cmd = static_cast<char>(record[kDsCommand]);
  if (cmd == 'L') {
    ResetForLoad();
    // The home folder's file is read first and the current folder's second, so values in the
    // latter win. The comparison of names avoids reading one file twice.
    const ShortString home = HomeSetFile();
    if (Setting_File_Exists(home.view())) Def_Process_Settings_File(home.view());
    const ShortString here = Setting_Full_Path(kSetFileName);
    if (here.view() != home.view() && Setting_File_Exists(here.view())) Def_Process_Settings_File(here.view());
    FillDefRecord(record);
  } else if (cmd == 'R') {
    FillDefRecord(record);
  } else if (cmd == 'S') {
    TakeDefRecord(record);
    // With no option file read so far, the save goes to the home folder; otherwise it goes beside
    // the file read last.
    if (Def_Options().current_def_file.empty()) Def_Options().current_def_file = HomeSetFile();
    Opt_Save_Settings();
  }
}

}  // namespace kelm
