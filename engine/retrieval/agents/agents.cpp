/*
 * Keeps a numbered list of saved queries, runs them against their databases and gathers newly
 * indexed documents in a store file for each. The list lives in AgentState as packed TAgent
 * records and is loaded from and saved to either an ini file in the agent folder or the registry.
 * An evaluation reloads the list, searches, merges the finds into the store and saves the list
 * with its new status; activation turns a store back into the current result list. Deletions are
 * only marked at first, and Agent_Api_Save_Store_With_Dels then writes them to the store activated
 * last. Times are seconds of local wall-clock time.
 */
#include "engine/retrieval/agents/agents.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/dos_date.h"
#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/instance_state.h"
#include "engine/core/files/paths.h"
#include "engine/core/config/reg_settings.h"
#include "engine/index/database/database.h"
#include "engine/index/database/document_record.h"
#include "engine/retrieval/agents/agent_store.h"
#include "engine/retrieval/results/current_list.h"
#include "engine/retrieval/query/english_find.h"
#include "engine/retrieval/query/finds.h"
#include "engine/retrieval/query/result_filters.h"
#include "engine/retrieval/results/result_records.h"
#include "platform/byte_order.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/path_resolve.h"
#include "platform/ini/profile.h"
#include "platform/registry/registry.h"
#include "platform/win/window.h"
#include "platform/win/window_class.h"

namespace kelm {

namespace {

// Agent n is table[n - 1] and section "Agent n" of the list, so deleting one renumbers those after
// it. The deletes belong to activated_store: Agent_Api_Activate sets the one and clears the other.
struct AgentState {
  std::vector<TAgent> table;
  std::vector<ShortString> deletes;
  ShortString activated_store;  // store path of the agent last activated
};
AgentState& Agent_State() { return State<AgentState>(); }

// ---- Fields of a record ----

std::string_view Field(const TAgent& a, size_t at, size_t width) {
  const char* p = reinterpret_cast<const char*>(a.data() + at);
  // The view ends at the first NUL or at the field's width. It points into the record, so it is
  // stale once the field is rewritten.
  return std::string_view(p, strnlen(p, width));
}

// Stores text cut to width - 1; CR and LF become blanks, so nothing a caller
// gives can start a line of the ini file.
void Set_Field(TAgent& a, size_t at, size_t width, std::string_view view) {
  const std::string text(view);  // may lie in the field itself
  std::memset(a.data() + at, 0, width);
  // The field was zeroed, so keeping to width - 1 leaves a closing NUL: a width of 8 holds 7
  // characters.
  const size_t n = std::min(text.size(), width - 1);
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    a[at + i] = static_cast<uint8_t>(c == '\r' || c == '\n' ? ' ' : c);
  }
}

// A date is three 16-bit numbers in a row: year at offset 0, month at 2, day at 4.
void Get_Date(const TAgent& a, size_t at, int16_t ymd[3]) {
  for (int i = 0; i < 3; ++i)
    ymd[i] = LoadLeI16(&a[at + 2 * i]);
}
void Set_Date(TAgent& a, size_t at, const int16_t ymd[3]) {
  for (int i = 0; i < 3; ++i) StoreLe16(&a[at + 2 * i], static_cast<uint16_t>(ymd[i]));
}

// Eight digits yyyymmdd; all three 0 unless every part is a number.
std::string Date_Text(const int16_t ymd[3]) {
  char b[32];
  // The clamps hold the text to eight digits, which Parse_Date needs for its fixed positions:
  // 2024, 3, 7 gives "20240307", and no date gives "00000000", which reads back as three zeros.
  std::snprintf(b, sizeof b, "%04d%02d%02d", std::clamp<int>(ymd[0], 0, 9999), std::clamp<int>(ymd[1], 0, 99),
                std::clamp<int>(ymd[2], 0, 99));
  return b;
}
void Parse_Date(std::string_view t, int16_t ymd[3]) {
  ymd[0] = ymd[1] = ymd[2] = 0;
  auto num = [&](size_t from, size_t n, int16_t* v) {
    // Characters after the eighth are ignored, so a date followed by a time still yields its date.
    if (t.size() < from + n) return false;
    int r = 0;
    for (size_t i = from; i < from + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      r = r * 10 + (t[i] - '0');
    }
    *v = static_cast<int16_t>(r);
    return true;
  };
  int16_t y = 0, m = 0, d = 0;
  // The parts are stored only when all three are digits, so a damaged text never leaves half a
  // date.
  if (num(0, 4, &y) && num(4, 2, &m) && num(6, 2, &d)) {
    ymd[0] = y;
    ymd[1] = m;
    ymd[2] = d;
  }
}

// A decimal number (blanks around allowed); false when it is none.
bool Parse_Number(std::string_view t, int32_t* out) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  // Nine digits reach at most 999,999,999, so the sum below cannot overflow an int32_t. Signs are
  // refused as well.
  if (t.empty() || t.size() > 9) return false;
  int32_t r = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    r = r * 10 + (c - '0');
  }
  *out = r;
  return true;
}

// ---- The agent list ----

std::string Section_Name(size_t n) {
  // Two digits at least: 7 gives "Agent 07", 100 gives "Agent 100". Loading and saving must build
  // the same names.
  char b[32];
  std::snprintf(b, sizeof b, "Agent %02zu", n);
  return b;
}

// The agent folder; a host that sets an empty one gets "\" from the
// multiplexer, which stands for none.
ShortString Agent_Folder() {
  const ShortString folder = Engine_Settings().agent_folder;
  return folder.view() == "\\" ? ShortString() : folder;
}

// The native path of KELMagnt.ini; empty when the list is in the settings store.
bool List_In_File(std::string* native) {
  const ShortString folder = Agent_Folder();
  if (folder.size() == 0) return false;
  const std::string win = std::string(folder.view()) + kAgentListFile;
  // An agent folder that cannot be resolved still returns true, with an empty path: reads then
  // give nothing and writes are dropped, and the registry does not step in.
  if (plat::ResolvePath(win, plat::ResolveMode::kCreate, native) != 0) native->clear();
  return true;
}

// One view of the list over two places, the ini file or the registry. The choice is made once, at
// construction, so an object must not outlive a change of the agent folder setting.
struct AgentList {
  bool in_file = false;
  std::string file;  // native; empty when the folder cannot be reached
  AgentList() { in_file = List_In_File(&file); }

  std::string Read(const std::string& section, const char* key, size_t max) const {
    std::string v;
    if (in_file) {
      if (!file.empty()) v = plat::ProfileGetString(file, section, key);
    } else {
      // Room for any value the list holds; longer texts are cut below.
      std::vector<char> buf(std::max<size_t>(max + 2, 1024), '\0');
      const int32_t n = Reg_Read_Value(plat::RegRoot::kCurrentUser, section, key, "",
                                       static_cast<int32_t>(buf.size()), buf.data());
      // A negative length from the registry counts as an empty value.
      v.assign(buf.data(), static_cast<size_t>(std::max(n, 0)));
    }
    if (v.size() > max) v.resize(max);
    return v;
  }
  // Writes to the file wait for Flush, which makes them in one step.
  void Write(const std::string& section, const char* key, std::string_view value) {
    if (in_file) {
      pending.push_back({section, key, std::string(value)});
    } else {
      Reg_Write_Value(plat::RegRoot::kCurrentUser, section, key, value);
    }
  }
  void Remove(const std::string& section) {
    if (in_file) {
      // An entry with an empty key stands for the removal of the whole section.
      pending.push_back({section, "", ""});
    } else {
      plat::RegDeleteKey(plat::RegRoot::kCurrentUser, Reg_Section_Key(section));
    }
  }
  // Must be called after the last Write or Remove: nothing flushes on destruction, so changes
  // queued for the file would be lost. Registry changes have already been made by then.
  void Flush() {
    if (!file.empty() && !pending.empty()) plat::ProfileApply(file, pending);
    pending.clear();
  }

  std::vector<plat::ProfileChange> pending;
};

struct TextKey {
  const char* key;
  size_t at, width;
};
// Drives Load_Table, Save_Table and Take_Record alike, so a text field added to the record needs
// just a line here. The two dates are binary in the record and are handled apart.
constexpr TextKey kTextKeys[] = {
    {"Name", kAgentName, kAgentNameWidth},
    {"Query", kAgentQuery, kAgentQueryWidth},
    {"DB", kAgentDb, kAgentDbWidth},
    {"Store", kAgentStore, kAgentStoreWidth},
    {"LastCheck", kAgentLastCheck, kAgentLastCheckWidth},
    {"Freq", kAgentFreq, kAgentFreqWidth},
    {"QType", kAgentQType, kAgentQTypeWidth},
    {"New", kAgentNew, kAgentNewWidth},
    {"Status", kAgentStatus, kAgentStatusWidth},
    {"PathContains", kAgentPathContains, kAgentFilterTextWidth},
    {"PathOmits", kAgentPathOmits, kAgentFilterTextWidth},
    {"NameLike", kAgentNameLike, kAgentFilterTextWidth},
    {"NameUnlike", kAgentNameUnlike, kAgentFilterTextWidth},
};
constexpr size_t kDateTextMax = 14;

void Load_Table() {
  AgentState& s = Agent_State();
  s.table.clear();
  const AgentList list;
  for (size_t n = 1; n <= kAgentsMax; ++n) {
    const std::string section = Section_Name(n);
    const std::string name = list.Read(section, "Name", kAgentNameWidth - 1);
    // The first section without a name ends the list, so agents must be numbered without gaps; one
    // behind a gap is not read.
    if (name.empty()) break;
    TAgent a{};
    // One character less than the width is read, which leaves room for the closing NUL.
    for (const TextKey& k : kTextKeys) Set_Field(a, k.at, k.width, list.Read(section, k.key, k.width - 1));
    int16_t ymd[3];
    Parse_Date(list.Read(section, "DateBefore", kDateTextMax), ymd);
    Set_Date(a, kAgentDateBefore, ymd);
    Parse_Date(list.Read(section, "DateAfter", kDateTextMax), ymd);
    Set_Date(a, kAgentDateAfter, ymd);
    s.table.push_back(a);
  }
}

void Save_Table() {
  const AgentState& s = Agent_State();
  AgentList list;
  for (size_t i = 0; i < s.table.size(); ++i) {
    const TAgent& a = s.table[i];
    const std::string section = Section_Name(i + 1);
    for (const TextKey& k : kTextKeys) list.Write(section, k.key, Field(a, k.at, k.width));
    int16_t ymd[3];
    Get_Date(a, kAgentDateBefore, ymd);
    list.Write(section, "DateBefore", Date_Text(ymd));
    Get_Date(a, kAgentDateAfter, ymd);
    list.Write(section, "DateAfter", Date_Text(ymd));
  }
  // Loading runs on until a section has no name, so the section after the last agent must go or a
  // deleted agent would come back. With 3 agents left, 04 to 09 are removed.
  for (size_t n = s.table.size() + 1; n <= s.table.size() + 6; ++n) list.Remove(Section_Name(n));
  list.Flush();
}

// ---- Stores ----

ShortString Store_Folder() {
  // The host's agent folder comes first, then a subfolder of the application data folder. Empty
  // means that there is nowhere to keep stores.
  const ShortString folder = Agent_Folder();
  if (folder.size() > 0) return folder;
  const ShortString app = Path_App_Data_Folder();
  if (app.size() == 0) return ShortString();
  return app + kAgentStoreSubFolder;
}

// A store name is a bare file name: one that would reach outside the store
// folder names no store at all.
bool Bare_Store_Name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Refuses separators and drive colons, so "A\B" and "C:X" are no store names.
  return name.find_first_of("\\/:") == std::string_view::npos;
}

// The store path of an agent; empty when it has none.
std::string Store_Path(const TAgent& a) {
  const std::string_view name = Field(a, kAgentStore, kAgentStoreWidth);
  const ShortString folder = Store_Folder();
  if (!Bare_Store_Name(name) || folder.size() == 0) return "";
  // Folder and name are joined as they are, so the folder must end in a backslash.
  return std::string(folder.view()) + std::string(name);
}

bool Valid_Number(int32_t agent) {
  // The test for at least 1 comes first; a negative number cast to size_t would become huge.
  return agent >= 1 && static_cast<size_t>(agent) <= Agent_State().table.size();
}

// A caller's record: texts cut to their fields without line breaks; false
// (and the error) when its store name is not a bare file name.
bool Take_Record(const uint8_t* record, TAgent* out) {
  // The caller's buffer must hold kAgentRecordSize bytes, whatever its texts are.
  std::memcpy(out->data(), record, kAgentRecordSize);
  // Putting each field through Set_Field gives it a closing NUL and blanks its line breaks before
  // anything reads it as text.
  for (const TextKey& k : kTextKeys) Set_Field(*out, k.at, k.width, Field(*out, k.at, k.width));
  const std::string_view store = Field(*out, kAgentStore, kAgentStoreWidth);
  // An empty store name is allowed; the 'A' command then makes a store of its own.
  if (store.empty() || Bare_Store_Name(store)) return true;
  Err_Report(kErrFailure, "Invalid store name");
  return false;
}

void Report_Bad_Number() { Err_Report(kErrFailure, "Invalid agent number"); }

// ---- Times ----

int64_t Days_From_Civil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so that a leap day falls at the end of the year. For 1 January
  // 1970 y becomes 1969, era 4, yoe 369, doy 306 and doe 135,080; 584,388 + 135,080 - 719,468 = 0,
  // the day from which all others count.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

AgentTime Civil(int y, int mo, int d, int h, int mi, int s) {
  return Days_From_Civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

// Gives local clock time and not UTC, to match the LastCheck texts, which carry no zone.
AgentTime Local_From_Unix(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return Civil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

struct CivilParts {
  int64_t year, month, day, hour, minute, second;
};

CivilParts Parts_Of(AgentTime t) {
  // Rounds down for times before 1970 too, where plain division would round towards zero: -1 gives
  // day -1 and second 86,399, that is 23:59:59 on 31 December 1969. The 1900 default for LastCheck
  // needs this.
  const int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  const int64_t secs = t - days * 86400;
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March as 0, so 9 is December and 10 is January; January and February
  // then get their year back in the return below.
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  return {yoe + era * 400 + (m <= 2), m, d, secs / 3600, secs / 60 % 60, secs % 60};
}

// The DOS stamp of a civil time (0 before 1980).
int32_t Dos_Of(AgentTime t) {
  const CivilParts p = Parts_Of(t);
  // The year in a DOS stamp has seven bits counted from 1980, which ends at 2107; years beyond
  // that give 0 too.
  if (p.year < 1980 || p.year > 2107) return 0;
  TDosDateTime dt;
  dt.year = static_cast<uint16_t>(p.year);
  dt.month = static_cast<uint16_t>(p.month);
  dt.day = static_cast<uint16_t>(p.day);
  dt.hour = static_cast<uint16_t>(p.hour);
  dt.minute = static_cast<uint16_t>(p.minute);
  dt.second = static_cast<uint16_t>(p.second);
  return Dos_Pack_Time(dt);
}

// LastCheck of an agent; an empty one counts as 01/01/1900 00:00:00.
bool Last_Check(const TAgent& a, AgentTime* out) {
  // False means that the text is there but cannot be read; Evaluate and Agent_Api_Evaluate treat
  // that case differently.
  const std::string_view t = Field(a, kAgentLastCheck, kAgentLastCheckWidth);
  if (t.empty()) {
    *out = Civil(1900, 1, 1, 0, 0, 0);
    return true;
  }
  return Agent_Parse_Time(t, out);
}

// ---- Evaluation ----

plat::LRESULT Default_Proc(void*, plat::HWND, plat::MSGID, plat::WPARAM, plat::LPARAM) { return 0; }

// Whether one index folder changed since `last`.
bool Folder_Changed(std::string folder, AgentTime last) {
  if (folder.empty()) return false;
  if (folder.back() != '\\') folder += '\\';
  const std::string cfg = folder + "KELM.CFG";
  // A configuration with includes counts as changed whatever the date of this folder's own index.
  if (Path_File_Exists(cfg) && Db_Cfg_Has_Includes(cfg)) return true;
  plat::FileInfo info;
  if (plat::GetFileInfo(folder + "KELM.IXB", &info) != 0) return false;
  const std::time_t written = static_cast<std::time_t>(info.write_ns / 1000000000);
  // Both sides are local seconds. With >= an index written in the very second of the last check
  // still counts.
  return Local_From_Unix(written) >= last;
}

// db is a comma-separated list: "A, B" is tried as "A" and then "B", blanks trimmed. Empty parts
// count as unchanged, and the search stops at the first changed folder.
bool Any_Folder_Changed(std::string_view db, AgentTime last) {
  size_t from = 0;
  while (from <= db.size()) {
    size_t comma = db.find(',', from);
    if (comma == std::string_view::npos) comma = db.size();
    std::string folder(db.substr(from, comma - from));
    while (!folder.empty() && folder.front() == ' ') folder.erase(0, 1);
    while (!folder.empty() && folder.back() == ' ') folder.pop_back();
    if (Folder_Changed(folder, last)) return true;
    from = comma + 1;
  }
  return false;
}

// Adds the documents of the current result indexed at or after `last` to the
// agent's store; true when any was added.
bool Collect_New_Items(TAgent& a, AgentTime last) {
  const std::string path = Store_Path(a);
  // Starts from what the store already holds, so finds pile up over several evaluations.
  TAgentStore store = Store_Load(path);
  // A last check in 1900 becomes stamp 0, so the whole result counts as new.
  const uint32_t since = static_cast<uint32_t>(Dos_Of(last));
  // New adds up over evaluations until Agent_Api_Activate sets it back to 0; a text that is no
  // number starts from 0.
  int32_t fresh = 0;
  if (!Parse_Number(Field(a, kAgentNew, kAgentNewWidth), &fresh)) fresh = 0;
  bool found = false;
  TRlist hits{};
  Rlist_Init(hits);
  for (int32_t n = Res_Document_Count(); n >= 1; --n) {
    const TResultRecord& r = Res_Get_Record(n, true);
    // Compared unsigned, since DOS stamps from 2044 on have the top bit set and would look
    // negative as int32_t.
    if (static_cast<uint32_t>(r.date_indexed) < since) continue;
    const std::string name(r.path);
    const int32_t document = r.document;
    const int32_t count = Find_Document_Hits(document, hits);
    std::vector<TStoreHit> positions;
    for (int32_t k = 1; k <= count && positions.size() < kStoreHitsMax; ++k) {
      const TReference& ref = Rlist_Entry(hits, k);
      positions.push_back(TStoreHit{ref.paragraph, ref.word});
    }
    Store_Put(store, name, document, std::move(positions));
    found = true;
    ++fresh;
  }
  Rlist_Free(hits);
  // An agent without a store path still gets its New count raised; only the saving is left out.
  if (!path.empty()) Store_Save(path, store, {});
  Set_Field(a, kAgentNew, kAgentNewWidth, std::to_string(fresh));
  return found;
}

bool Evaluate(TAgent& a, bool forced) {
  AgentTime last = 0;
  // With an unreadable LastCheck the agent is taken as never checked, so all its documents count
  // as new.
  if (!Last_Check(a, &last)) last = Civil(1900, 1, 1, 0, 0, 0);
  const std::string db(Field(a, kAgentDb, kAgentDbWidth));
  // Clears what earlier work left behind: the flag steers the steps below, and the text ends up as
  // the agent's Status.
  Err_Clear_Text();
  Err_Set_Flag(false);
  bool found = false;
  if (forced || Any_Folder_Changed(db, last)) {
    // The search calls take a window, so one is made for this run alone. It is destroyed before
    // its class is unregistered, as a class in use cannot be removed.
    plat::RegisterClass(kAgentWindowClass, &Default_Proc);
    const plat::HWND window = plat::CreateWindowOfClass(kAgentWindowClass, nullptr);
    // The agent's filter is its own: the caller's comes back afterwards.
    const TDocFilter callers_filter = Dfilter_Evaluation();
    Database_Open(db, false);
    // Each step runs only if those before it set no error, while the closing steps further down
    // run in either case.
    if (!Err_Flag()) {
      Dfilter_Api_FileName_Filter(0x10, a.data() + kAgentFilterBlock, nullptr);
    }
    if (!Err_Flag()) {
      const std::string query(Field(a, kAgentQuery, kAgentQueryWidth));
      TQRB qrb{};
      // A query type beginning with "C" goes to Find_Perform with synonym rings; any other, an
      // empty one included, is searched as English.
      if (Field(a, kAgentQType, kAgentQTypeWidth).starts_with("C"))
        Find_Perform(query, kFindSynonymRings, window, &qrb);
      else
        Find_Perform_English(query, window, &qrb);
    }
    if (!Err_Flag() && CurrentRlist().count > 0) found = Collect_New_Items(a, last);
    Database_Close();
    Dfilter_Evaluation() = callers_filter;
    // Filter answers cached under the agent's filter must not be used for the caller's.
    Dfilter_Reset_Cache(Dfilter_Evaluation());
    plat::DestroyWindow(window);
    plat::UnregisterClass(kAgentWindowClass);
    if (found) Reg_Write_Value(plat::RegRoot::kCurrentUser, "AGENTS", "NewItems", "Yes");
  } else {
    // Goes into Status below, so a skipped run can be told from one that found nothing.
    Err_Set_Text(kAgentUnchangedText);
  }
  Set_Field(a, kAgentStatus, kAgentStatusWidth, Err_Text_String());
  // LastCheck moves on even when the search failed, so a failing agent waits out its interval
  // before it is tried again.
  Set_Field(a, kAgentLastCheck, kAgentLastCheckWidth, Agent_Format_Time(Agent_Now()).view());
  Save_Table();
  return found;
}

// The next time an agent is due; false when its Freq or LastCheck cannot be
// read or its Freq has no interval.
bool Next_Time(const TAgent& a, AgentTime now, AgentTime* next) {
  int32_t freq = 0;
  int64_t interval = 0;
  if (!Parse_Number(Field(a, kAgentFreq, kAgentFreqWidth), &freq) || !Agent_Freq_Interval(freq, &interval))
    return false;
  // An agent that was never checked is due at once.
  if (Field(a, kAgentLastCheck, kAgentLastCheckWidth).empty()) {
    *next = now;
    return true;
  }
  AgentTime last = 0;
  if (!Agent_Parse_Time(Field(a, kAgentLastCheck, kAgentLastCheckWidth), &last)) return false;
  *next = last + interval;
  return true;
}

// ---- Activation ----

// Checks an item against the index: true to keep it (its number brought up
// to date); changed when the number moved or the item goes.
bool Check_Item(TStoreItem& item, bool* changed) {
  if (item.document >= 1 && item.document <= Db_Global_Record_Count()) {
    TDocumentRecord doc;
    Db_Read_Doc_Record(doc, item.document);
    if (!Err_Flag() && doc.NameView() == item.name.view()) return true;
  }
  *changed = true;
  const int32_t n = Browse_Find_Document_Number(item.name.view());
  if (n <= 0) return false;
  item.document = n;
  return true;
}

}  // namespace

// Maps Freq codes to seconds; 4, for example, is 10,080 minutes, a week of 604,800 seconds.
// *seconds is left untouched when the result is false.
bool Agent_Freq_Interval(int32_t freq, int64_t* seconds) {
  switch (freq) {
    case 0: *seconds = 15 * 60; return true;
    case 1: *seconds = 60 * 60; return true;
    case 2: *seconds = 240 * 60; return true;
    case 3: *seconds = 1440 * 60; return true;
    case 4: *seconds = 10080 * 60; return true;
    case 7: *seconds = 15; return true;
    case 8: *seconds = 60; return true;
    case 9: *seconds = 5 * 60; return true;
    default: return false;  // 6 never; 5 and the rest have no interval
  }
}

bool Agent_Is_Due(int32_t freq, AgentTime last, AgentTime now) {
  int64_t interval = 0;
  // Strictly more than the interval: with code 0 an agent checked exactly 900 seconds ago is not
  // yet due, at 901 it is.
  return Agent_Freq_Interval(freq, &interval) && now - last > interval;
}

// Reads month/day/year hour:minute:second, the form Agent_Format_Time writes. part tells which
// number is being read, and a separator is accepted only in its own place, after at least one
// digit. *out is set only on success.
bool Agent_Parse_Time(std::string_view t, AgentTime* out) {
  int v[6] = {};
  int digits[6] = {};
  size_t part = 0;
  for (char c : t) {
    if (c >= '0' && c <= '9') {
      // At most four digits a part, so the int cannot overflow however long the text is.
      if (part >= 6 || digits[part] >= 4) return false;
      v[part] = v[part] * 10 + (c - '0');
      ++digits[part];
    } else if ((c == '/' && part < 2) || (c == ' ' && part == 2) || (c == ':' && (part == 3 || part == 4))) {
      if (digits[part] == 0) return false;
      ++part;
    } else {
      return false;
    }
  }
  if (part != 5 || digits[5] == 0) return false;
  // Only the year, part 2, may have more than two digits.
  for (int i = 0; i < 6; ++i)
    if (i != 2 && digits[i] > 2) return false;
  int year = v[2];
  // Short years fall in 1980 to 2079: "79" gives 2079 and "80" gives 1980.
  if (digits[2] <= 2) year += year < 80 ? 2000 : 1900;
  if (v[0] < 1 || v[0] > 12 || v[1] < 1 || v[1] > 31 || v[3] > 23 || v[4] > 59 || v[5] > 59) return false;
  *out = Civil(year, v[0], v[1], v[3], v[4], v[5]);
  return true;
}

ShortString Agent_Format_Time(AgentTime t) {
  const CivilParts p = Parts_Of(t);
  char b[64];
  // The year is cut to two digits, so reading the text back gives the same time only for 1980 to
  // 2079.
  std::snprintf(b, sizeof b, "%02d/%02d/%02d %02d:%02d:%02d", static_cast<int>(p.month), static_cast<int>(p.day),
                static_cast<int>((p.year % 100 + 100) % 100), static_cast<int>(p.hour), static_cast<int>(p.minute),
                static_cast<int>(p.second));
  return ShortString(b);
}

AgentTime Agent_Now() { return Local_From_Unix(std::time(nullptr)); }

double Agent_To_Date_Time(AgentTime t) { return 25569.0 + static_cast<double>(t) / 86400.0; }

void Agent_Table_Free() { Agent_State().table.clear(); }

void Agent_Del_List_Free() {
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<ShortString>().swap(Agent_State().deletes);
}

void Agent_Api_Load() { Load_Table(); }
void Agent_Api_Save() { Save_Table(); }
int16_t Agent_Api_Count() { return static_cast<int16_t>(Agent_State().table.size()); }

// The first letter of the command decides: A adds, D deletes, G copies the agent out to the
// caller, R replaces it. The table alone changes here; the list is written by Agent_Api_Save.
void Agent_Api_Edit(int32_t agent, std::string_view command, uint8_t* record) {
  AgentState& s = Agent_State();
  // Only the low 16 bits count, as a signed number: 0x1FFFF becomes -1 and is refused below.
  const int32_t n = static_cast<int16_t>(agent & 0xFFFF);
  const char c = command.empty() ? '\0' : command[0];
  if (c != 'A' && c != 'D' && c != 'G' && c != 'R') return;
  // Deleting is the one command that needs no record.
  if (!record && c != 'D') return;
  if (c == 'A') {
    if (s.table.size() >= kAgentsMax) {
      Err_Report(kErrFailure, "Maximum entries exceeded");
      return;
    }
    TAgent a{};
    if (!Take_Record(record, &a)) return;
    // An agent without a store name gets a new empty store file, and the record goes back to the
    // caller with the name filled in. The name stays empty when there is no folder or no file
    // could be made.
    if (Field(a, kAgentStore, kAgentStoreWidth).empty()) {
      const ShortString folder = Store_Folder();
      Set_Field(a, kAgentStore, kAgentStoreWidth, folder.size() ? Store_Create_New(folder.view()) : "");
      std::memcpy(record, a.data(), kAgentRecordSize);
    }
    s.table.push_back(a);
    return;
  }
  if (!Valid_Number(n)) {
    Report_Bad_Number();
    return;
  }
  TAgent& a = s.table[static_cast<size_t>(n - 1)];
  switch (c) {
    case 'D': {
      // The path is worked out before the erase, since a refers into the table.
      const std::string path = Store_Path(a);
      if (!path.empty()) plat::DeleteFile(path);
      s.table.erase(s.table.begin() + (n - 1));
      break;
    }
    case 'G':
      std::memcpy(record, a.data(), kAgentRecordSize);
      break;
    default: {  // 'R'
      // Taken into a copy first, so a refused record leaves the agent as it was.
      TAgent b{};
      if (Take_Record(record, &b)) a = b;
      break;
    }
  }
}

int16_t Agent_Api_Store_Size(int32_t agent) {
  if (!Valid_Number(agent)) return 0;
  const std::string path = Store_Path(Agent_State().table[static_cast<size_t>(agent - 1)]);
  return path.empty() ? 0 : Store_Item_Count(path);
}

int16_t Agent_Api_Evaluate(int32_t agent) {
  // Starts from the saved list, so table edits that were not saved are replaced.
  Load_Table();
  AgentState& s = Agent_State();
  bool found = false;
  // A valid number runs that agent whether or not it is due or its index changed; 0 runs those
  // that are due.
  if (Valid_Number(agent)) {
    found = Evaluate(s.table[static_cast<size_t>(agent - 1)], true);
  } else if (agent == 0) {
    const AgentTime now = Agent_Now();
    for (size_t i = 0; i < s.table.size(); ++i) {
      int32_t freq = 0;
      AgentTime last = 0;
      const TAgent& a = s.table[i];
      // An agent whose Freq or LastCheck cannot be read is passed over.
      if (!Parse_Number(Field(a, kAgentFreq, kAgentFreqWidth), &freq) || !Last_Check(a, &last)) continue;
      if (!Agent_Is_Due(freq, last, now)) continue;
      // Evaluate saves the table: the copy in it is the one to change.
      if (Evaluate(s.table[i], false)) found = true;
    }
  }
  // Written even when nothing ran, so a host waiting for the value is not left waiting.
  Reg_Write_Value(plat::RegRoot::kCurrentUser, "AGENTS", "Complete", "Yes");
  return found ? -1 : 0;
}

void Agent_Api_Next_Due(int16_t* agent, double* due) {
  const AgentState& s = Agent_State();
  const AgentTime now = Agent_Now();
  // Stands when no agent is due sooner: the caller then gets a time 365 days ahead.
  AgentTime when = now + 365 * 86400;
  // *agent is read and written: 0 or less asks for the agent due next and receives its number, or
  // 0 for none; a positive number asks about that agent and comes back unchanged.
  int16_t n = agent ? *agent : 0;
  if (n <= 0) {
    n = 0;
    for (size_t i = 0; i < s.table.size(); ++i) {
      AgentTime next = 0;
      if (!Next_Time(s.table[i], now, &next)) continue;
      // With <= the later agent in the list wins when two are due at the same time.
      if (next <= when) {
        when = next;
        n = static_cast<int16_t>(i + 1);
      }
    }
  } else if (Valid_Number(n)) {
    AgentTime next = 0;
    if (Next_Time(s.table[static_cast<size_t>(n - 1)], now, &next)) when = next;
  }
  if (agent) *agent = n;
  if (due) *due = Agent_To_Date_Time(when);
}

// Returns 1 when items were dropped because their documents are gone from the index, otherwise 0,
// failures included.
int16_t Agent_Api_Activate(int32_t agent, plat::HWND progress_window, TQRB* qrb, char* db_list_out) {
  AgentState& s = Agent_State();
  if (!Valid_Number(agent)) {
    Report_Bad_Number();
    return 0;
  }
  TAgent& a = s.table[static_cast<size_t>(agent - 1)];
  const std::string db(Field(a, kAgentDb, kAgentDbWidth));
  Database_Open(db, false);
  // The list is handed out even when opening failed. The buffer must have room for the DB field
  // with its closing NUL.
  if (db_list_out) {
    std::memcpy(db_list_out, db.data(), db.size());
    db_list_out[db.size()] = '\0';
  }
  if (Err_Flag()) return 0;

  const std::string path = Store_Path(a);
  s.activated_store = ShortString(path);
  ScopedProgressWindow progress(progress_window);
  if (Find_Is_Open()) Find_Close();
  Rlist_Globals().find_open = true;

  // Marks made on the store activated before must not fall on this one.
  s.deletes.clear();
  TAgentStore store = Store_Load(path);
  int16_t result = 0;
  bool changed = false;
  TRlist& current = CurrentRlist();
  Termlist_Start();
  Rlist_Clear(current);
  if (!Err_Flag()) {
    std::vector<TReference> refs;
    // Runs from the back, so an erase moves only items already looked at. The test comes before
    // the decrement: with 3 items i is 2, 1, 0, and the unsigned index is never used below 0.
    for (size_t i = store.items.size(); i-- > 0;) {
      TStoreItem& item = store.items[i];
      if (!Check_Item(item, &changed)) {
        store.items.erase(store.items.begin() + static_cast<std::ptrdiff_t>(i));
        result = 1;
        continue;
      }
      // Uses the number Check_Item may just have corrected.
      for (const TStoreHit& h : item.hits) refs.push_back(TReference{item.document, h.paragraph, h.word});
    }
    // The list is in descending reference order.
    std::sort(refs.begin(), refs.end(), [](const TReference& x, const TReference& y) {
      if (x.document != y.document) return x.document > y.document;
      if (x.paragraph != y.paragraph) return x.paragraph > y.paragraph;
      return x.word > y.word;
    });
    // unique compares neighbours only, so it depends on the sort above.
    refs.erase(std::unique(refs.begin(), refs.end(),
                           [](const TReference& x, const TReference& y) {
                             return x.document == y.document && x.paragraph == y.paragraph && x.word == y.word;
                           }),
               refs.end());
    Rlist_Begin_Append(current);
    for (const TReference& r : refs)
      if (!Rlist_Append(current, r)) break;
    // Reached even when an append failed, so the list is always closed and keeps what was added.
    Rlist_End_Append(current);
  }
  Termlist_Add_Term(kFinalResultText);
  Termlist_Set_Count(current.count);
  if (current.count > 0) {
    Qry_Start_Result_Records();
    Find_State().result_store_present = true;
  }
  // Written back only if a number moved or an item went, so the next activation finds the store up
  // to date.
  if (changed && !path.empty()) Store_Save(path, store, {});
  Set_Field(a, kAgentNew, kAgentNewWidth, "0");
  AgentList list;
  // Writes this one key and not the whole table, so other unsaved edits stay out of the list.
  list.Write(Section_Name(static_cast<size_t>(agent)), "New", "0");
  list.Flush();
  if (qrb) {
    TQRB out = *qrb;
    Rlist_Fill_QRB(current, out);
    *qrb = out;
  }
  return result;
}

void Agent_Api_Save_Store_With_Dels() {
  AgentState& s = Agent_State();
  if (s.deletes.empty() || s.activated_store.size() == 0) return;
  // Read again from disk, because activation keeps only the path and not the store.
  const TAgentStore store = Store_Load(s.activated_store.view());
  Store_Save(s.activated_store.view(), store, s.deletes);
}

// Mode 1 marks the record's document, mode 2 asks whether it is marked, any other mode takes the
// mark away. Only mode 2 can return 1.
int32_t Agent_Api_List_For_Del(int32_t record, int16_t mode) {
  AgentState& s = Agent_State();
  const ShortString name(Res_Get_Record(record, true).path);
  if (name.size() == 0) return 0;
  const ShortString up = Str_Upper(name.view());
  auto it = std::find_if(s.deletes.begin(), s.deletes.end(),
                         [&](const ShortString& d) { return Str_Upper(d.view()) == up; });
  const bool marked = it != s.deletes.end();
  if (mode == 1) {
    // A name is held once, whatever its case, and marks beyond kAgentDeletesMax are ignored
    // without an error.
    if (!marked && s.deletes.size() < kAgentDeletesMax) s.deletes.push_back(name);
  } else if (mode == 2) {
    return marked ? 1 : 0;
  } else if (marked) {
    s.deletes.erase(it);
  }
  return 0;
}

}  // namespace kelm
