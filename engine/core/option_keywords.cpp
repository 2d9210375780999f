/*
 * Reads option words from a string or an option file into the current instance's options, and
 * saves or exchanges those options. A word source hands out one word at a time, and an empty word
 * ends the run. Def_Interpret takes keywords from it and lets each one pull its own "=" and value
 * from the same source. Opt_Save_Settings writes back what differs from the reset state, as lines
 * the interpreter can read again. Def_Settings_Record moves the options to and from a fixed byte
 * record. Some audit switches are also held by the audit and error modules, so a change here must
 * be passed on to them.
 */
#include "engine/core/option_keywords.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/core/audit_log.h"
#include "engine/core/code_pages.h"
#include "engine/core/dos_date.h"
#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/index_config.h"
#include "engine/core/instance_state.h"
#include "engine/core/instance_values.h"
#include "engine/core/numbers.h"
#include "engine/core/paths.h"
#include "engine/core/record_fields.h"
#include "engine/core/setting_file.h"
#include "engine/core/string_utils.h"
#include "engine/core/word_splitter.h"

namespace kelm {

namespace {
constexpr char kSetFileName[] = "KELM.SET";
constexpr char kEnforce[] = "ENFORCESECURITYVISIBILITY";

ShortString Cut(std::string_view s, size_t n) { return ShortString(s.substr(0, std::min(s.size(), n))); }

// The callers are written to carry on after this report, so they must cope with the bad value
// themselves.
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
  // An empty word means the end of the source; Def_Interpret stops on it.
  ShortString Next() override { return next_ < words_.count ? words_.word[next_++] : ShortString(); }

 private:
  TWordList words_;
  int16_t next_ = 0;
};

// Words of an open option file, line by line; lines without words are skipped.
class FileSource : public TLineSource {
 public:
  FileSource(SettingFileReader& file, bool expand) : file_(file), expand_(expand) {}
  ShortString Next() override {
    // Relies on an empty word list at the start, so that the first call reads a line. A loop and
    // not a single test, because a blank line gives no words.
    while (next_ >= words_.count) {
      ShortString line;
      if (!file_.ReadLine(&line)) return ShortString();
      // Placeholders are replaced before the line is split, so text they bring in is cut into
      // words like the rest.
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
  // Only a reference: the reader must stay open for as long as words are taken.
  SettingFileReader& file_;
  bool expand_;
  TWordList words_;
  int16_t next_ = 0;
};

// The value step: "=" and then the value.
ShortString Value(TLineSource& src, std::string_view keyword) {
  // Shortened only for the messages below.
  const ShortString kw = Cut(keyword, 20);
  // A word other than "=" is used up by this test, and the word after it is still taken as the
  // value.
  if (src.Next().view() != "=") OptionError(ShortString("\"=\" expected following ") + kw.view());
  ShortString v = src.Next();
  // The empty value is returned after the report, so callers must accept one.
  if (v.empty()) OptionError(ShortString("Parameter missing for ") + kw.view());
  return v;
}

// On failure *out is left alone, so an option keeps its former number. Pass null to test the text
// only.
bool IsNumber(const ShortString& v, int32_t* out) {
  int32_t n = 0;
  if (!Str_To_Int(v.view(), n)) return false;
  if (out) *out = n;
  return true;
}

// Runs to the end of the whole source, not of the line: in a file, the lines that follow are
// dropped too.
void ConsumeRest(TLineSource& src) {
  while (!src.Next().empty()) {
  }
}

// A file option: the file must exist as a plain file.
void RequireFile(std::string_view keyword, const ShortString& value) {
  // An empty value was already reported by Value, so it is not reported twice.
  if (value.empty() || Setting_File_Exists(value.view())) return;
  ShortString t(keyword);
  t += " file ";
  t += value.view();
  t += " cannot be opened";
  OptionError(t.view());
}

// Finds the flag that a "NO..." keyword clears; null means the word is not of this group. The
// flags say what is allowed, the keywords what is forbidden, so the caller stores false.
bool* Permission(TDefOptions& o, std::string_view w) {
  if (w == "NODDA") return &o.dda;
  if (w == "NOSYNEDIT") return &o.syn_edit;
  if (w == "NOSAVEDEDIT") return &o.saved_edit;
  if (w == "NOANNOTATE") return &o.annotate;
  if (w == "NOCOPY") return &o.copy;
  if (w == "NODIRSELECT") return &o.dir_select;
  if (w == "NOCATEDIT") return &o.cat_edit;
  if (w == "NOPRINT") return &o.print;
  if (w == "NOTSR") return &o.tsr;
  if (w == "NOCONCEPTEDIT") return &o.concept_edit;
  if (w == "NOGRAPHPOP") return &o.graph_pop;
  if (w == "NOPASTE") return &o.paste;
  if (w == "NOCUSTOMIZATION") return &o.customization;
  return nullptr;
}

// The counterpart for switches that a keyword turns on; the caller stores true.
bool* AuditSwitch(TDefOptions& o, std::string_view w) {
  if (w == "AUDITERRORS") return &o.audit_errors;
  if (w == "AUDITQUERIES") return &o.audit_queries;
  if (w == "AUDITRESULTS") return &o.audit_results;
  if (w == "AUDITBROWSES") return &o.audit_browses;
  if (w == "AUDITACTIVATES") return &o.audit_activates;
  if (w == "AUDITANNOTATES") return &o.audit_annotates;
  if (w == "AUDITSTARTS") return &o.audit_starts;
  if (w == "AUDITLOADS") return &o.audit_loads;
  if (w == "AUDITDATABASES") return &o.audit_databases;
  return nullptr;
}

bool OneOf(std::string_view w, std::initializer_list<const char*> list) {
  for (const char* k : list)
    if (w == k) return true;
  return false;
}

// Keywords accepted without a value and without effect.
bool NoEffect(std::string_view w) {
  // The words are listed so that they do not end as unrecognized parameters. None of them takes a
  // value from the source.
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
  // Read as unsigned char, since with a signed char the test for bytes of 128 and up could not
  // succeed. C:\LOG.TXT stays bare, while C:\My Log gets quotes for its blank and its lower case.
  for (unsigned char c : s)
    if (c == ' ' || c == '=' || (c >= 'a' && c <= 'z') || c >= 128) quote = true;
  return quote ? "\"" + s + "\"" : s;
}

void ReadOptionFile(std::string_view path, bool expand) {
  TDefOptions& o = Def_Options();
  const ShortString full = Setting_Full_Path(path);
  // Set before the file is opened, so it names the last file tried, even one that failed to open.
  // Opt_Save_Settings derives its target from it.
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
  // A root folder may already end in the separator, and a second one must not be added.
  if (home.back() != '\\') home += '\\';
  home += kSetFileName;
  return home;
}

}  // namespace

// State gives the current instance's object, so a reference taken here belongs to that instance
// and should not be kept across a switch to another.
TDefOptions& Def_Options() { return State<TDefOptions>(); }
TOptionFilterCriteria& Def_Filter_Criteria() { return State<TOptionFilterCriteria>(); }
bool Def_Audit_Starts() { return Def_Options().audit_starts; }

// Reads YYYYMMDD when the text has eight characters and YYMMDD from the first six otherwise; 0
// means no date. 950228 becomes 28 February 1995. 1995-02-28 has ten characters, so it is read as
// year 19, month 95 and gives 0.
int32_t Def_Date_Value(std::string_view text) {
  const ShortString v = Cut(text, 20);
  // Gives -1 when the text is too short or holds a non-digit, which the caller can tell from a
  // real 0.
  auto part = [&](size_t at, size_t n) -> int {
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
  // Two-digit years belong to the 1900s: 95 becomes 1995.
  if (y < 100) y += 1900;
  // February has 29 here; the leap year test below turns the day down in other years.
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return 0;
  // 000229 means 1900, which divides by 100 but not by 400, so it gives 0; 20000229 passes.
  if (m == 2 && d == 29 && !((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 0;
  TDosDateTime t;
  t.year = static_cast<uint16_t>(y);
  t.month = static_cast<uint16_t>(m);
  t.day = static_cast<uint16_t>(d);
  return Dos_Pack_Time(t);
}

// Replaces {UID} by the user's login name and other {NAME} parts by environment variables, in one
// pass: braces inside a value put in are not expanded again. A name without a value stays in the
// text, but in upper case and cut to 20 characters, so {foo} comes out as {FOO}.
ShortString Def_Expand_Placeholders(std::string_view line, size_t max_length) {
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] != '{') {
      out += line[i++];
      continue;
    }
    // Without a closing brace the rest of the line is the name, and a closing one is added if it
    // has no value: {abc becomes {ABC}.
    const size_t close = line.find('}', i + 1);
    const std::string_view raw =
        line.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
    const ShortString name = Cut(Str_Upper(raw).view(), 20);
    i = close == std::string_view::npos ? line.size() : close + 1;
    std::string value;
    if (name.view() == "UID") {
      struct passwd pw, *res = nullptr;
      char buf[1024];
      // getpwuid_r also returns 0 when the user has no entry, with res left null, so both are
      // tested. On either failure the placeholder stays as text.
      if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res) value = res->pw_name;
    } else if (!name.empty()) {
      // The name is in upper case by now, so a variable with lower case letters in its name is not
      // found. One that is set but empty counts as having no value.
      if (const char* e = std::getenv(name.str().c_str())) value = e;
    }
    if (value.empty()) out += "{" + name.str() + "}";
    else out += value;
  }
  if (out.size() > max_length) out.resize(max_length);
  return ShortString(out);
}

// Takes one keyword per turn, and its branch must also take the words that belong to it; a value
// left behind would be read as the next keyword. Later words override earlier ones where both set
// the same option.
void Def_Interpret(TLineSource& src, bool /*in_file*/) {
  TDefOptions& o = Def_Options();
  TOptionFilterCriteria& f = Def_Filter_Criteria();
  for (ShortString word = src.Next(); !word.empty(); word = src.Next()) {
    // A view into word, so word must not change within a turn; values go into variables of their
    // own.
    const std::string_view w = word.view();
    if (bool* p = Permission(o, w)) {
      *p = false;
    } else if (bool* a = AuditSwitch(o, w)) {
      *a = true;
      // The error and audit modules hold their own copy of these two switches, so setting the
      // option alone would have no effect there.
      if (w == "AUDITERRORS") Err_Set_Auditing(true);
      if (w == "AUDITACTIVATES") Audit_Set_Activates(true);
    } else if (w == "CUSTOMOVERRIDE") {
      // Undoes an earlier NOCUSTOMIZATION. The other permissions have no keyword that gives them
      // back.
      o.customization = true;
    } else if (w == "AUDITON") {
      o.audit_on = true;
      Audit_Set_On(true);
    } else if (w == "AUDITUID") {
      // Kept in the engine settings and not in TDefOptions; saving and the record read it from
      // there as well.
      Engine_Settings().audit_uid = Cut(Value(src, w).view(), kAuditUidMax);
    } else if (w == "AUDITFILE") {
      o.audit_file = Value(src, w);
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
      // Checked after it is stored: a missing file is reported, but its name stays in the option.
      RequireFile(w, v);
    } else if (w == "LIB" || w == "CAT" || w == "DDA") {
      // Only the file's existence is checked; the name is not stored.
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
      if (test.size() > 3 && test.back() == '\\') test.resize(test.size() - 1);
      if (!v.empty() && !Setting_Folder_Exists(test.view())) {
        OptionError(ShortString("SWAP directory ") + v.view() + " does not exist");
      } else if (!v.empty()) {
        // Taken over only if the folder exists; otherwise the former swap folder stays in use.
        o.swap_folder = v;
        // Stored with a trailing separator, which the test above had removed from its own copy
        // only.
        if (o.swap_folder.back() != '\\') o.swap_folder += '\\';
        Path_Set_Swap_Folder(o.swap_folder.view());
      }
    } else if (OneOf(w, {"PATHCONTAINS", "PATHOMITS", "NAMELIKE", "NAMEUNLIKE"})) {
      const ShortString v = Cut(Value(src, w).view(), 100);
      (w == "PATHCONTAINS" ? f.path_contains : w == "PATHOMITS" ? f.path_omits
                                           : w == "NAMELIKE"    ? f.name_like
                                                                : f.name_unlike) = v;
      // One criterion is enough to turn the filter on.
      f.active = true;
    } else if (w == "DATEDBEFORE" || w == "DATEDAFTER") {
      (w == "DATEDBEFORE" ? f.dated_before : f.dated_after) = Def_Date_Value(Value(src, w).view());
      f.active = true;
    } else if (w == "GRAPHTYPE") {
      const ShortString v = Value(src, w);
      if (v.view() == "EXTERNAL") {
        f.image_extensions.clear();
        // Takes the words up to the end of the source as extensions, so no keyword can follow in
        // the same source. Each is cut to three characters: JPEG becomes JPE. The list replaces
        // the former one.
        for (ShortString e = src.Next(); !e.empty(); e = src.Next()) f.image_extensions.push_back(Cut(e.view(), 3));
      } else if (v.view() != "PCX" && v.view() != "GIF") {
        OptionError("Unexpected word after GRAPHTYPE=");
      }
    } else if (w == "DEF") {
      // The value is still read, so that the file name is not taken for a keyword.
      Value(src, w);
      OptionError("Cannot specify DEF= from within DEF file");
    } else if (OneOf(w, {"CONTEXT", "NAMES", "HITLIST"})) {
      Value(src, w);
      Err_Set_Error_Prefix_Always(true);
      // What follows the value is not made of option keywords, so it is dropped unread.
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
      // These numbers are checked but not stored; CONTEXTLINES also accepts the word PARA.
      if (!IsNumber(v, nullptr) && !(w == "CONTEXTLINES" && v.view() == "PARA"))
        OptionError(ShortString("Numeric quantity expected after ") + w);
    } else if (w == "SORT") {
      const ShortString v = Value(src, w);
      if (!OneOf(v.view(), {"DEFAULT", "HITS", "SIZE", "PATH", "EXTENSION", "NAME", "DATE", "RELEVANCY"}))
        OptionError("Unrecognised SORT parameter");
    } else if (OneOf(w, {"PORT", "SETUP", "SHUTDOWN", "PREHIT", "POSTHIT", "RECALL", "BROWSE", "POPUPKEY",
                         "PASTEKEY"})) {
      // The value is read only to get past it.
      Value(src, w);
    } else if (w == "COLORS") {
      // Skips nine words whatever they are, without asking for "=". Near the end of the source
      // Next just gives empty words.
      for (int i = 0; i < 9; ++i) src.Next();
    } else if (NoEffect(w)) {
    } else if (std::string_view(kEnforce).substr(0, w.size()) == w) {
      // The keyword may be shortened to any leading part, such as ENFORCE. A longer word does not
      // match, as the part compared is never longer than the keyword itself.
      o.enforce_security_visibility = true;
    } else {
      // Only this word is skipped, so FOO = X can be reported three times, once for each word.
      OptionError(ShortString("Unrecognized parameter: ") + w);
    }
  }
}

void Def_Process_File(std::string_view path) { ReadOptionFile(path, true); }
// Placeholders are not expanded here, so a brace in a saved value is read back as it was written.
void Def_Process_Settings_File(std::string_view path) { ReadOptionFile(path, false); }

// Unlike the file readers, this neither changes the current option file nor clears the error flag,
// so the caller can still see a failure.
void Def_Process_Option(std::string_view option) {
  StringSource src(option);
  Def_Interpret(src, true);
}

// Writes only what differs from the reset state: switches that are on, permissions that are off,
// texts that are not empty. Options such as the synonym file, the swap folder and the filter
// criteria are not written.
void Opt_Save_Settings() {
  TDefOptions& o = Def_Options();
  ShortString name = o.current_def_file.empty() ? ShortString(kSetFileName) : o.current_def_file;
  // Replaces the last three characters, counting on a three-letter extension: KELM.DEF is saved as
  // KELM.SET, and a .SET file is written over itself.
  if (name.size() >= 3) name.resize(name.size() - 3);
  name += "SET";
  std::vector<std::string> out;
  auto line = [&](bool on, const char* text) {
    if (on) out.emplace_back(text);
  };
  line(o.audit_on, "AuditOn");
  const ShortString& uid = Engine_Settings().audit_uid;
  // Quoted in every case, without the test SetValue makes.
  if (!uid.empty()) out.push_back("AuditUID = \"" + CleanValue(uid.view()) + "\"");
  if (!o.audit_file.empty()) out.push_back("AuditFILE = " + SetValue(o.audit_file.view()));
  line(o.audit_errors, "AuditErrors");
  line(o.audit_queries, "AuditQueries");
  line(o.audit_results, "AuditResults");
  line(o.audit_browses, "AuditBrowses");
  line(o.audit_activates, "AuditActivates");
  line(o.audit_annotates, "AuditAnnotates");
  line(o.audit_databases, "AuditDatabases");
  line(o.audit_starts, "AuditStarts");
  line(o.audit_loads, "AuditLoads");
  line(!o.tsr, "NoTSR");
  line(!o.syn_edit, "NoSynEdit");
  line(!o.saved_edit, "NoSavedEdit");
  line(!o.concept_edit, "NoConceptEdit");
  line(!o.copy, "NoCopy");
  line(!o.graph_pop, "NoGraphPop");
  line(!o.paste, "NoPaste");
  line(!o.customization, "NoCustomization");
  line(!o.dda, "NoDDA");
  line(!o.annotate, "NoAnnotate");
  line(!o.dir_select, "NoDirSelect");
  line(!o.cat_edit, "NoCatEdit");
  line(!o.print, "NoPrint");
  if (!o.dir_constraint.empty()) out.push_back("DirConstraint = " + SetValue(o.dir_constraint.view()));
  // Zero is what a load starts from, so it needs no line.
  if (o.print_limit != 0) out.push_back("PrintLimit = " + Str_From_Int(o.print_limit).str());
  line(o.enforce_security_visibility, "EnforceSecurityVisibility");
  // A failed write is only a notice, and the flag is cleared after it so that the caller goes on.
  if (Setting_File_Write(name.view(), out) != 0) Err_Report(kErrNotice, ShortString("Cannot Open ") + name.view());
  Err_Set_Flag(false);
}

// TDefSettingsRecord: the caller's record of Def_Settings, 806 bytes.
namespace {
// Offsets in bytes. A text takes 255 bytes and a number or switch two, so the print limit is at 1
// + 255 = 256 and the next field at 258. Some fields lie at odd offsets, which is why they are
// reached through the Rec_ functions and not through a plain struct.
constexpr size_t kDsCommand = 0;
constexpr size_t kDsDirConstraint = 1, kDsWideText = 255;
constexpr size_t kDsPrintLimit = 256;
constexpr size_t kDsDda = 258, kDsSynEdit = 260, kDsSavedEdit = 262, kDsAnnotate = 264, kDsCopy = 266;
constexpr size_t kDsAuditOn = 268;
constexpr size_t kDsAuditUid = 270;
constexpr size_t kDsAuditFile = 525;
constexpr size_t kDsAuditErrors = 780, kDsAuditQueries = 782, kDsAuditResults = 784, kDsAuditBrowses = 786,
                 kDsAuditActivates = 788, kDsAuditAnnotates = 790, kDsAuditStarts = 792, kDsAuditLoads = 794,
                 kDsAuditDatabases = 796;
constexpr size_t kDsDirSelect = 798, kDsCatEdit = 800, kDsPrint = 802, kDsEnforce = 804;
constexpr size_t kDsSize = 806;
// Guards the layout against a moved offset: 804 + 2 = 806 for the end, and 525 + 255 = 780 for the
// join between texts and switches.
static_assert(kDsEnforce + 2 == kDsSize);
static_assert(kDsAuditFile + kDsWideText == kDsAuditErrors);

// Ties a place in the record to an option, so that filling and taking use one table and cannot
// drift apart.
struct BoolField {
  size_t off;
  bool TDefOptions::*field;
};
// A switch without a row here is not carried by the record. That holds for tsr, concept_edit,
// graph_pop, paste and customization, which keep their current values when a record is taken.
const BoolField kBoolFields[] = {
    {kDsDda, &TDefOptions::dda},
    {kDsSynEdit, &TDefOptions::syn_edit},
    {kDsSavedEdit, &TDefOptions::saved_edit},
    {kDsAnnotate, &TDefOptions::annotate},
    {kDsCopy, &TDefOptions::copy},
    {kDsAuditOn, &TDefOptions::audit_on},
    {kDsAuditErrors, &TDefOptions::audit_errors},
    {kDsAuditQueries, &TDefOptions::audit_queries},
    {kDsAuditResults, &TDefOptions::audit_results},
    {kDsAuditBrowses, &TDefOptions::audit_browses},
    {kDsAuditActivates, &TDefOptions::audit_activates},
    {kDsAuditAnnotates, &TDefOptions::audit_annotates},
    {kDsAuditStarts, &TDefOptions::audit_starts},
    {kDsAuditLoads, &TDefOptions::audit_loads},
    {kDsAuditDatabases, &TDefOptions::audit_databases},
    {kDsDirSelect, &TDefOptions::dir_select},
    {kDsCatEdit, &TDefOptions::cat_edit},
    {kDsPrint, &TDefOptions::print},
    {kDsEnforce, &TDefOptions::enforce_security_visibility},
};

// The audit file and the error routine keep their own switches.
void SyncAudit() {
  // Needed after the options are replaced as a whole, since Def_Interpret passes on only the
  // keywords it meets.
  const TDefOptions& o = Def_Options();
  Audit_Set_On(o.audit_on);
  Audit_Set_File(o.audit_file.view());
  Audit_Set_Activates(o.audit_activates);
  Err_Set_Auditing(o.audit_errors);
}

void FillDefRecord(unsigned char* r) {
  const TDefOptions& o = Def_Options();
  Rec_Put_Text(r, kDsDirConstraint, kDsWideText, o.dir_constraint.view());
  // Only the low 16 bits fit: a limit of 70000 goes out as 4464.
  Rec_Put_Int16(r, kDsPrintLimit, static_cast<int16_t>(o.print_limit & 0xFFFF));
  for (const auto& b : kBoolFields) Rec_Put_Bool(r, b.off, o.*b.field);
  Rec_Put_Text(r, kDsAuditUid, kDsWideText, Cut(Engine_Settings().audit_uid.view(), kAuditUidMax).view());
  Rec_Put_Text(r, kDsAuditFile, kDsWideText, o.audit_file.view());
}

// Each field of the record replaces its option, so the caller must hand in a completely filled
// record, not just the fields it changed.
void TakeDefRecord(const unsigned char* r) {
  TDefOptions& o = Def_Options();
  o.dir_constraint = Str_Trim(Rec_Get_Text(r, kDsDirConstraint, kDsWideText).view());
  o.print_limit = Rec_Get_Int16(r, kDsPrintLimit);
  for (const auto& b : kBoolFields) o.*b.field = Rec_Get_Bool(r, b.off);
  Engine_Settings().audit_uid = Cut(Str_Trim(Rec_Get_Text(r, kDsAuditUid, kDsWideText).view()).view(), kAuditUidMax);
  o.audit_file = Str_Trim(Rec_Get_Text(r, kDsAuditFile, kDsWideText).view());
  SyncAudit();
}

// A settings file names only what differs from these values. Without the reset, a switch set
// earlier would stay on after its line was gone from the file.
void ResetForLoad() {
  TDefOptions& o = Def_Options();
  o.dir_constraint.clear();
  o.print_limit = 0;
  o.dda = o.syn_edit = o.saved_edit = o.annotate = o.copy = o.dir_select = o.cat_edit = o.print = true;
  o.audit_on = false;
  Engine_Settings().audit_uid.clear();
  o.audit_file.clear();
  o.audit_errors = o.audit_queries = o.audit_results = o.audit_browses = o.audit_activates = o.audit_annotates =
      o.audit_starts = o.audit_loads = o.audit_databases = false;
  o.enforce_security_visibility = false;
  // Done before any file is read, so the audit and error modules start from the same state as the
  // options.
  SyncAudit();
}
}  // namespace

// The first byte is the command: L reloads the settings files and fills the record, R fills it
// from the options in memory, S takes it over and saves. Other commands and a null record do
// nothing.
void Def_Settings_Record(unsigned char* record) {
  if (!record) return;
  const char cmd = static_cast<char>(record[kDsCommand]);
  if (cmd == 'L') {
    ResetForLoad();
    const ShortString home = HomeSetFile();
    // The home folder's file comes first, so the one in the current folder can override its
    // values. A permission the first file took away stays away, except customization, which
    // CUSTOMOVERRIDE can restore.
    if (Setting_File_Exists(home.view())) Def_Process_Settings_File(home.view());
    const ShortString here = Setting_Full_Path(kSetFileName);
    // When both paths are the same, the file is read only once. If both are read, this one becomes
    // the target of a later save.
    if (here.view() != home.view() && Setting_File_Exists(here.view())) Def_Process_Settings_File(here.view());
    FillDefRecord(record);
  } else if (cmd == 'R') {
    FillDefRecord(record);
  } else if (cmd == 'S') {
    TakeDefRecord(record);
    // With no option file read so far, the settings go to the home folder and not to the current
    // one.
    if (Def_Options().current_def_file.empty()) Def_Options().current_def_file = HomeSetFile();
    Opt_Save_Settings();
  }
}

}  // namespace kelm
