/*
 * Turns contacts of an ACT! database into text documents in memory by calling a late-bound
 * provider library. Opening a database loads the provider, validates the user where the server is
 * multi-user, and keeps the contact view, the history view and the field labels in per-instance
 * state. A record is built from the contact the view stands on, so the view must be moved first,
 * by the scan walk or by the goto in Act_Convert. Server errors travel as ServerError inside the
 * code, and the public functions turn them into plain results.
 */
#include "engine/input/sources/act_source.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/strings/string_utils.h"
#include "engine/input/input_settings.h"
#include "engine/input/memory_image.h"
#include "engine/core/instance_state.h"
#include "engine/shared/text_checksum.h"
#include "platform/fs/path_resolve.h"
#include "platform/ini/profile.h"
#include "platform/win/module_loader.h"

namespace kelm {

namespace {

constexpr size_t kTitleMax = 150;
// A history view that never reports its end stops here.
constexpr int kMaxHistoryEntries = 100000;

struct ActField {
  std::string label;
  int32_t number = 0;
};

// Per instance: the provider, the open database's objects and what it was
// opened with.
struct ActState {
  plat::HMODULE module = nullptr;
  TActCreateObject create = nullptr;
  TActInvoke invoke = nullptr;
  TActRelease release = nullptr;
  void* database = nullptr;
  void* contacts = nullptr;
  void* history = nullptr;
  // Set only after an open has gone through, and compared at the next open to see whether it can
  // be skipped.
  ShortString path, user, password;
  std::vector<ActField> fields;  // of the open database, in configuration order
};
ActState& St() { return State<ActState>(); }

// The server raised an error: the call that met it fails as a whole.
struct ServerError {};

// The variant borrows the characters of s, so the string must outlive the call. A temporary made
// within the call expression lasts long enough.
KelmActVariant Text_Arg(const std::string& s) {
  KelmActVariant v{};
  v.type = KELMACT_TEXT;
  v.text = s.c_str();
  return v;
}
KelmActVariant Int_Arg(int32_t n) {
  KelmActVariant v{};
  v.type = KELMACT_INTEGER;
  v.integer = n;
  return v;
}

// Turns a null object or a nonzero return into ServerError. The null test comes first, so the
// invoke pointer, itself null while no provider is loaded, is not called then. An object in the
// result is passed on unreleased, for the caller to release.
KelmActVariant Call(void* object, const char* member, std::vector<KelmActVariant> args = {}) {
  ActState& a = St();
  KelmActVariant result{};
  if (!object || a.invoke(object, member, args.data(), static_cast<int32_t>(args.size()), &result) != 0)
    throw ServerError{};
  return result;
}

// A flag may arrive as a number or as text. Text is true unless it is empty, "0" or "false" in
// either case; dates, objects and empty values are false.
bool Truth(const KelmActVariant& v) {
  switch (v.type) {
    case KELMACT_INTEGER: case KELMACT_BOOLEAN: return v.integer != 0;
    case KELMACT_TEXT: return v.text && *v.text && std::string_view(v.text) != "0" && Str_Upper(v.text).view() != "FALSE";
    default: return false;
  }
}

int32_t As_Integer(const KelmActVariant& v) {
  if (v.type == KELMACT_INTEGER || v.type == KELMACT_BOOLEAN) return v.integer;
  if (v.type == KELMACT_TEXT && v.text) return static_cast<int32_t>(std::strtol(v.text, nullptr, 10));
  if (v.type == KELMACT_DATE) return static_cast<int32_t>(v.date);
  return 0;
}

void Release(void*& object) {
  if (object) St().release(object);
  object = nullptr;
}

// The module is stored only once the three entry points are found. Otherwise the library is freed
// and the pointers cleared, so the next open tries again.
bool Load_Provider() {
  ActState& a = St();
  if (a.module) return true;
  plat::HMODULE m = plat::LoadLibrary(KELMACT_MODULE_NAME);
  if (!m) return false;
  a.create = reinterpret_cast<TActCreateObject>(plat::GetProcAddress(m, "ACT_CreateObject"));
  a.invoke = reinterpret_cast<TActInvoke>(plat::GetProcAddress(m, "ACT_Invoke"));
  a.release = reinterpret_cast<TActRelease>(plat::GetProcAddress(m, "ACT_Release"));
  if (!a.create || !a.invoke || !a.release) {
    plat::FreeLibrary(m);
    a.create = nullptr;
    a.invoke = nullptr;
    a.release = nullptr;
    return false;
  }
  a.module = m;
  return true;
}

// The passwords of KELM.ACT are kept as the configuration tool stores them.
std::string Unscramble(const std::string& stored) { return stored; }

void Append(TMemoryImageOfDocument& image, std::string_view s) { MemImage_Append_String(image, s); }
void Append_Code(TMemoryImageOfDocument& image, char code) { MemImage_Append_String(image, std::string_view(&code, 1)); }

}  // namespace

// Each range has its own table, indexed after its base is taken off: 52 is entry 2 of the second
// table, "Received Sync". Numbers in the gaps give an empty string and not null, so callers can
// append the result directly.
const char* Act_History_Type_Name(int32_t type) {
  static const char* const kLow[] = {"Call Attempted", "Call Completed", "Call Received", "Field Changed",
                                     "Access", "Letter Sent", "Meeting Held", "Meeting Not Held",
                                     "To-do Done", "To-do Not Done", "Timer", "Call Erased",
                                     "Contact Deleted", "Update Contact", "Update Activity", "Delete Activity",
                                     "E-mail Sent", "Call Left Message"};
  static const char* const kFifty[] = {"Fax Sent", "Sent Sync", "Received Sync", "Replace Fields Log",
                                       "To-do Erased", "Meeting Erased", "Error", "Closed/Won Sale", "Lost Sale"};
  static const char* const kHundred[] = {"Note", "Attachment", "E-mail"};
  if (type >= 0 && type <= 17) return kLow[type];
  if (type >= 50 && type <= 58) return kFifty[type - 50];
  if (type >= 100 && type <= 102) return kHundred[type - 100];
  return "";
}

std::string Act_Variant_Text(const KelmActVariant& v) {
  switch (v.type) {
    case KELMACT_INTEGER: return std::to_string(v.integer);
    case KELMACT_BOOLEAN: return v.integer ? "True" : "False";
    case KELMACT_TEXT: return v.text ? v.text : "";
    case KELMACT_DATE: {
      if (!std::isfinite(v.date) || std::fabs(v.date) > 3e6) return {};
      const double whole = std::floor(v.date);
      int64_t seconds = std::llround((v.date - whole) * 86400.0);
      int64_t days = static_cast<int64_t>(whole);
      // Rounding can reach a full day: 2.999999 leaves 86399.91 seconds, which rounds to 86400 and
      // must become midnight of day 3.
      if (seconds >= 86400) {
        seconds -= 86400;
        ++days;
      }
      // Civil date of the day count (days since 1899-12-30).
      int64_t z = days - 25569 + 719468;  // to days since 0000-03-01
      // Years start on 1 March here, which puts the leap day last, and are grouped in blocks of
      // 400 years or 146097 days. Day 45306 gives z 739205: block 5, day 8720 within it, year 23,
      // day 320 of that year.
      const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
      const int64_t doe = z - era * 146097;
      const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
      const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
      // Month 0 is March. Day 320 gives month 10 and day 15, which is 15 January; January and
      // February belong to the next calendar year, so 2023 becomes 2024.
      const int64_t mp = (5 * doy + 2) / 153;
      const int64_t d = doy - (153 * mp + 2) / 5 + 1;
      const int64_t m = mp < 10 ? mp + 3 : mp - 9;
      const int64_t y = yoe + era * 400 + (m <= 2);
      static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
      const int h24 = static_cast<int>(seconds / 3600);
      const int h12 = h24 % 12 == 0 ? 12 : h24 % 12;
      char buf[64];
      std::snprintf(buf, sizeof buf, "%s %02d %04d %02d:%02d:%02d %s", kMonths[m - 1], static_cast<int>(d),
                    static_cast<int>(y), h12, static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
                    h24 < 12 ? "am" : "pm");
      return buf;
    }
    default: return {};
  }
}

// Also cleans up after a half-finished open, so objects may be missing. The close call needs the
// database object and so precedes the releases; an error from it is ignored, as the objects are
// dropped anyway.
void Act_Close_Database() {
  ActState& a = St();
  if (a.database) {
    try {
      Call(a.database, "close");
    } catch (const ServerError&) {
    }
  }
  Release(a.contacts);
  Release(a.history);
  Release(a.database);
  a.fields.clear();
  a.path.clear();
  a.user.clear();
  a.password.clear();
}

// The database goes first, because closing and releasing run code inside the module. Resetting the
// state then drops the function pointers into the freed library.
void Act_Unload_Provider() {
  ActState& a = St();
  if (!a.module) return;
  Act_Close_Database();
  plat::FreeLibrary(a.module);
  a = ActState{};
}

void Act_Open_Database(std::string_view path, ShortString& error) {
  ActState& a = St();
  std::string native;
  const ShortString ini = Input_Index_Folder() + kActSettingsFile;
  std::string user, password, fields;
  if (plat::ResolvePath(ini.view(), plat::ResolveMode::kExisting, &native) == 0) {
    user = plat::ProfileGetString(native, path, "UID");
    password = Unscramble(plat::ProfileGetString(native, path, "PW"));
    fields = plat::ProfileGetString(native, path, "Fields");
  }
  error.clear();
  if (a.database && a.path.view() == path && a.user.view() == user && a.password.view() == password) return;
  Act_Close_Database();
  // Preset for the catch block, which then only has to close; the more specific failures overwrite
  // it and success clears it.
  error = "Failed to open Act";
  if (!Load_Provider()) {
    error = "ACT not installed on this machine";
    return;
  }
  a.database = a.create(KELMACT_DATABASE_CLASS);
  if (!a.database) {
    error = "ACT not installed on this machine";
    return;
  }
  try {
    Call(a.database, "open", {Text_Arg(std::string(path))});
    // A refused open is reported through the server's error member, even when the call itself
    // succeeded.
    if (Truth(Call(a.database, "error"))) {
      error = "ACT database failed to open";
      Act_Close_Database();
      return;
    }
    if (Truth(Call(a.database, "IsMultiUser"))) {
      Call(a.database, "validateuser", {Text_Arg(user), Text_Arg(password)});
      if (Truth(Call(a.database, "Error"))) {
        error = "ACT UserID and Password are not valid";
        Act_Close_Database();
        return;
      }
    }
    KelmActVariant contacts = Call(a.database, "contact");
    if (contacts.type == KELMACT_OBJECT) a.contacts = contacts.object;
    KelmActVariant history = Call(a.database, "NoteHistory");
    if (history.type == KELMACT_OBJECT) a.history = history.object;
    if (!a.contacts || !a.history) throw ServerError{};
    a.fields.clear();
    size_t at = 0;
    // "25 67 3" gives 25, 67 and 3, in that order, which is also the order of the lines in the
    // text. Runs of blanks are skipped; for the last number find returns npos, which min cuts to
    // the string's end.
    while (at < fields.size()) {
      const size_t start = fields.find_first_not_of(' ', at);
      if (start == std::string::npos) break;
      const size_t end = std::min(fields.find(' ', start), fields.size());
      const int32_t number = static_cast<int32_t>(std::strtol(fields.substr(start, end - start).c_str(), nullptr, 10));
      at = end;
      KelmActVariant set = Call(a.contacts, "FIELDS");
      if (set.type != KELMACT_OBJECT) throw ServerError{};
      a.fields.push_back({Act_Variant_Text(Call(set.object, "Label", {Int_Arg(number)})), number});
      a.release(set.object);
    }
  } catch (const ServerError&) {
    Act_Close_Database();
    return;  // "Failed to open Act"
  }
  error.clear();
  a.path = ShortString(path);
  a.user = ShortString(user);
  a.password = ShortString(password);
}

bool Act_Build_Record_Text(TMemoryImageOfDocument& image, ShortString& title) {
  ActState& a = St();
  if (!a.database || !a.contacts || !a.history) return false;
  try {
    if (Truth(Call(a.contacts, "error"))) return false;
    MemImage_Reset(image);
    MemImage_Set_Valid(image);
    const size_t n = a.fields.size();
    // One slot more than there are fields: slot 0 is the title, field 26, and slot i + 1 belongs
    // to fields[i]. The vectors get their final size here, so the pointers stored in the array
    // variants stay valid.
    std::vector<KelmActVariant> numbers(n + 1), values(n + 1);
    numbers[0] = Int_Arg(26);
    for (size_t i = 0; i < n; ++i) numbers[i + 1] = Int_Arg(a.fields[i].number);
    KelmActVariant number_array{}, value_array{};
    number_array.type = value_array.type = KELMACT_ARRAY;
    number_array.items = numbers.data();
    value_array.items = values.data();
    number_array.count = value_array.count = static_cast<int32_t>(n + 1);
    // The variants are copied for the call, but the copy still points at the same items, so the
    // results land in values.
    Call(a.contacts, "getdataex", {number_array, value_array});
    title = ShortString(std::string_view(Act_Variant_Text(values[0])).substr(0, kTitleMax));
    for (size_t i = 0; i < n; ++i) {
      const std::string value = Act_Variant_Text(values[i + 1]);
      if (value.empty()) continue;
      Append(image, a.fields[i].label + ": " + value);
      Append_Code(image, 14);
    }
    // Ends the field block even when it is empty, so a contact without field values or history is
    // this single code 14.
    Append_Code(image, 14);
    const std::string id = Act_Variant_Text(Call(a.contacts, "data", {Int_Arg(1)}));
    // The history view is narrowed to this contact before MoveFirst, so the walk starts at this
    // contact's first entry.
    Call(a.history, "SetContactScope", {Text_Arg(id)});
    Call(a.history, "MoveFirst");
    for (int entries = 0; entries < kMaxHistoryEntries && !Truth(Call(a.history, "IsEof")); ++entries) {
      Append_Code(image, 14);
      Append(image, "------\r");
      const std::string when = Act_Variant_Text(Call(a.history, "data", {Int_Arg(2)}));
      Append(image, when + "   " + Act_History_Type_Name(As_Integer(Call(a.history, "data", {Int_Arg(25)}))) + "\r");
      std::string regarding = Act_Variant_Text(Call(a.history, "data", {Int_Arg(26)}));
      // Line feeds become zero bytes, one for one. The text is appended by length, so a zero does
      // not cut it.
      for (char& c : regarding)
        if (c == '\n') c = '\0';
      Append(image, regarding + "\r");
      const std::string attachment = Act_Variant_Text(Call(a.history, "data", {Int_Arg(28)}));
      if (!attachment.empty()) Append(image, "Attachment: " + attachment + "\r");
      Call(a.history, "movenext");
    }
  } catch (const ServerError&) {
    return false;
  }
  return true;
}

bool Act_First_Contact() {
  try {
    Call(St().contacts, "MoveFirst");
    return true;
  } catch (const ServerError&) {
    return false;
  }
}

// An error counts as the end, so a scan loop testing this stops when the server fails or no
// database is open.
bool Act_At_End() {
  try {
    return Truth(Call(St().contacts, "IsEOF"));
  } catch (const ServerError&) {
    return true;
  }
}

std::string Act_Contact_Id() {
  try {
    return Act_Variant_Text(Call(St().contacts, "data", {Int_Arg(1)}));
  } catch (const ServerError&) {
    return {};
  }
}

bool Act_Next_Contact() {
  try {
    Call(St().contacts, "movenext");
    return true;
  } catch (const ServerError&) {
    return false;
  }
}

// Act_Convert takes this name apart at the bracket, so the two must change together.
std::string Act_Document_Name(std::string_view path, std::string_view id) {
  return std::string(path) + "    [" + std::string(id) + "]";
}

// The whole text counts, so that long contacts change their stamp too.
int32_t Act_Text_Stamp(const TMemoryImageOfDocument& image) {
  return static_cast<int32_t>(Str_Checksum(image.bytes, image.length));
}

// Opens the named database if needed, moves the contact view and builds the text in the reader's
// own image. In "C:\act\crm.dbf    [C2]" the bracket is at 18 and the size is 22, so the
// identifier is the 2 characters from 19.
bool Act_Convert() {
  ReaderState& r = Rdr();
  const std::string_view p = r.DocumentPath.view();
  const size_t bracket = p.find('[');
  // At least one character must follow the bracket, or the identifier's unsigned length below
  // would wrap around.
  if (bracket == std::string_view::npos || p.size() < bracket + 2) return false;
  const ShortString database = Str_Trim(p.substr(0, bracket));
  const std::string id(p.substr(bracket + 1, p.size() - bracket - 2));
  ShortString error;
  Act_Open_Database(database.view(), error);
  if (!error.empty()) return false;
  try {
    Call(St().contacts, "goto", {Text_Arg(id)});
  } catch (const ServerError&) {
    return false;
  }
  ShortString title;
  if (!Act_Build_Record_Text(r.image, title)) return false;
  r.DocumentTitle = title;
  r.DocumentSize = r.image.length;
  r.DocumentTimeStamp = Act_Text_Stamp(r.image);
  r.part_time_stamp = true;
  return true;
}

}  // namespace kelm
