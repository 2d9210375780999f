/*
 * Reads a record of a Notes database as a document, through functions bound at run time from a
 * bridge module. Notes_Make_Address packs database, record id and title field into one address,
 * and Notes_Parse_Address takes it apart again. Notes_Convert starts from such an address in the
 * reader state, binds the bridge, opens database and record, and fills the memory image from which
 * the reader entry serves characters. The module handle and its function table are shared per
 * instance, and Notes_Unload_Bridge drops both. Tnotesini separately reads the list of configured
 * sources from a profile file.
 */
#include "engine/input/sources/notes_source.h"

#include <cstring>
#include <memory>

#include "engine/core/instance_state.h"
#include "engine/core/files/paths.h"
#include "engine/input/memory_image.h"
#include "engine/input/reader_state.h"
#include "platform/ini/profile.h"
#include "platform/registry/registry.h"
#include "platform/win/module_loader.h"

namespace kelm {

namespace {

constexpr int32_t kMaxRecordText = 16 << 20;  // a record larger than this is not read
constexpr size_t kTitleField = 150;
constexpr size_t kUnidBytes = 256;

std::string Cut(std::string s, size_t width) {
  if (s.size() > width) s.resize(width);
  return s;
}

// Instance state: the module handle and its entry points (plain values, as
// state structs are copied between instances).
struct NotesState {
  plat::HMODULE module = nullptr;
  KelmLnPrepareForWep prepare_for_wep = nullptr;
  NotesBridge fn;
};
NotesState& St() { return State<NotesState>(); }

// "%", and the characters that end a part of the address, are written as
// %XX, so that every name comes back from the address as it went in.
std::string Escape(std::string_view s, std::string_view specials) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    // "%" itself is escaped too, or a name containing "%41" would come back as "A".
    if (c == '%' || specials.find(c) != std::string_view::npos) {
      out += '%';
      // The cast keeps bytes above 127 from being negative, which would index outside the table.
      // "-" is 0x2D and becomes "%2D".
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 15];
    } else {
      out += c;
    }
  }
  return out;
}

int Hex_Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must exist: in "%2D" the test is 0 + 2 < 3. A "%" without two hex digits after
    // it is copied as it stands.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = Hex_Digit(s[i + 1]), lo = Hex_Digit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

template <class T>
bool Bind(plat::HMODULE m, const char* name, T* out) {
  *out = reinterpret_cast<T>(plat::GetProcAddress(m, name));
  return *out != nullptr;
}

}  // namespace

Tnotesini::Tnotesini(const std::string& path) {
  if (plat::ProfileSectionExists(path, "Options")) {
    const std::string v = plat::ProfileGetString(path, "Options", "WithUNIDs", "0");
    with_unids_ = v == "1" || v == "-1" || strcasecmp(v.c_str(), "true") == 0;
  }
  // Rules are numbered from 0 without gaps; the first missing section ends the list.
  for (int n = 0;; ++n) {
    const std::string section = "NotesRule" + std::to_string(n);
    if (!plat::ProfileSectionExists(path, section)) break;
    NotesSource s;
    s.server = Cut(plat::ProfileGetString(path, section, "Server"), 255);
    s.port = Cut(plat::ProfileGetString(path, section, "Port"), 50);
    s.path = Cut(plat::ProfileGetString(path, section, "Path"), 255);
    s.recurse = plat::ProfileGetString(path, section, "Recurse", "0") == "1";
    s.doc_title = Cut(plat::ProfileGetString(path, section, "DocTitle"), 255);
    std::vector<std::string> files;
    const int32_t count = plat::ProfileGetInt(path, section, "NSFfilescount", 0);
    // Counts down, so a count of 3 reads NSFfile2, NSFfile1, NSFfile0 and the list comes out in
    // reverse order. The cap bounds the loop for a huge count, and a count of zero or less reads
    // nothing.
    for (int32_t i = (count > 10000 ? 10000 : count) - 1; i >= 0; --i) {
      std::string f = plat::ProfileGetString(path, section, "NSFfile" + std::to_string(i));
      if (!f.empty()) files.push_back(std::move(f));
    }
    // sources_ and files_ are parallel: entry n of one belongs to entry n of the other, so both
    // must grow together.
    sources_.push_back(std::move(s));
    files_.push_back(std::move(files));
  }
}

// An index out of range returns false and leaves both outputs untouched.
bool Tnotesini::GetSource(int index, NotesSource* source, std::vector<std::string>* files) const {
  if (index < 0 || index >= GetSourceCount()) return false;
  *source = sources_[static_cast<size_t>(index)];
  *files = files_[static_cast<size_t>(index)];
  return true;
}

// An empty result stands for a missing key, a missing or empty value, or one over 250 characters.
// Notes_Bind_Bridge then gives up before loading anything.
ShortString Notes_Path() {
  plat::RegKey key;
  std::string path;
  if (key.Open(plat::RegRoot::kLocalMachine, "SOFTWARE\\Lotus\\Notes\\5.0", plat::kRegRead) != plat::kRegOk ||
      !key.ReadString("Path", &path) || path.empty() || path.size() > 250)
    return {};
  if (path.back() != '\\' && path.back() != '/') path += '\\';
  return ShortString(path);
}

// Does its work once: with a module already bound it returns true at once. Both DLLs must exist in
// the Notes folder before the bridge is loaded.
bool Notes_Bind_Bridge() {
  NotesState& s = St();
  if (s.module) return true;
  const ShortString folder = Notes_Path();
  if (folder.empty() || !Path_File_Exists((folder + "nnotes.dll").view()) ||
      !Path_File_Exists((folder + "js32.dll").view()))
    return false;
  // The bridge comes from the engine's folder only (never the current one).
  plat::HMODULE m = plat::LoadLibrary("kelmln.dll");
  if (!m) return false;
  // Bound into a local table and stored only when complete, so the shared state never holds half a
  // set of functions.
  NotesBridge fn;
  const bool all = Bind(m, "OpenDatabaseByServer", &fn.OpenDatabaseByServer) &&
                   Bind(m, "GetNumRecords", &fn.GetNumRecords) && Bind(m, "OpenRecordByIndex", &fn.OpenRecordByIndex) &&
                   Bind(m, "OpenRecordByID", &fn.OpenRecordByID) &&
                   Bind(m, "GetRecordLastModifiedDate", &fn.GetRecordLastModifiedDate) &&
                   Bind(m, "GetRecordTextSize", &fn.GetRecordTextSize) &&
                   Bind(m, "GetRecordContent", &fn.GetRecordContent) && Bind(m, "GetRecordField", &fn.GetRecordField) &&
                   Bind(m, "GetUNIDURLByID", &fn.GetUNIDURLByID) && Bind(m, "CloseRecord", &fn.CloseRecord) &&
                   Bind(m, "CloseDatabase", &fn.CloseDatabase);
  if (!all) {
    // A module without an entry the engine calls is not the bridge.
    plat::FreeLibrary(m);
    return false;
  }
  s.module = m;
  s.fn = fn;
  // This entry and Call_OpenSession are optional: a bridge without them is still accepted, and the
  // calls are left out.
  Bind(m, "Ext_Prepare_For_WEP", &s.prepare_for_wep);
  KelmLnCallOpenSession open_session = nullptr;
  if (Bind(m, "Call_OpenSession", &open_session)) open_session();
  return true;
}

void Notes_Unload_Bridge() {
  NotesState& s = St();
  if (!s.module) return;
  // Must run before FreeLibrary, as the function lives in the module being released.
  if (s.prepare_for_wep) s.prepare_for_wep();
  plat::FreeLibrary(s.module);
  // Clears the function pointers, which lead into released code, and lets a later
  // Notes_Bind_Bridge load the module again.
  s = NotesState{};
}

const NotesBridge& Notes_Functions() { return St().fn; }

std::string Notes_Make_Address(bool with_unid, int32_t database, int32_t id, const std::string& title,
                               const std::string& file, const std::string& port, const std::string& server) {
  // Escaping comes before the swap of "/" for "-", so a real "-" stays distinct: "Srv-1/Org"
  // becomes "Srv%2D1-Org".
  std::string host = Escape(server, "-:?[");
  for (char& c : host)
    if (c == '/') c = '-';
  // "?" is escaped so that the first one in the address starts the query. Backslashes become "/"
  // and are not turned back by Notes_Parse_Address.
  std::string db = Escape(file, "?&[");
  for (char& c : db)
    if (c == '\\') c = '/';
  std::string a = "notes://" + host;
  if (!port.empty()) a += ":" + Escape(port, "/?[");
  a += "/" + db + "?id=" + std::to_string(id);
  // The title comes last in the query, so "&" and "?" in it need no escape; only "[" would cut it
  // short.
  if (!title.empty()) a += "&title=" + Escape(title, "[");
  if (with_unid && St().module) {
    char unid[kUnidBytes + 1] = {};
    int32_t err = 0;
    St().fn.GetUNIDURLByID(database, id, unid, &err);
    // Ends the text inside the buffer whatever length the module wrote.
    unid[kUnidBytes - 1] = '\0';
    a += "[" + std::string(unid) + "]";
  }
  return a;
}

NotesAddress Notes_Parse_Address(std::string_view address) {
  NotesAddress out;
  // Drops the UNID part. Names have their own "[" escaped, so the first one found is the one that
  // opens this part.
  address = address.substr(0, address.find('['));
  constexpr std::string_view kScheme = "notes://";
  if (address.size() < kScheme.size() || strncasecmp(address.data(), kScheme.data(), kScheme.size()) != 0) return out;
  std::string_view rest = address.substr(kScheme.size());
  const size_t end = rest.find_first_of("/:");
  std::string host(rest.substr(0, end));
  // Has to come before Unescape: "Srv%2D1-Org" first becomes "Srv%2D1/Org", then "Srv-1/Org". The
  // other order would turn the real "-" into a slash.
  for (char& c : host)
    if (c == '-') c = '/';
  out.server = Unescape(host);
  if (end == std::string_view::npos) return out;
  rest = rest.substr(end);
  // With a port the text here looks like ":TCP/mail/a.nsf?id=12"; the port runs up to the first
  // slash, which is why Escape covers "/" in port names.
  if (rest[0] == ':') {
    const size_t slash = rest.find('/');
    out.port = Unescape(rest.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1));
    if (slash == std::string_view::npos) return out;
    rest = rest.substr(slash);
  }
  rest = rest.substr(1);
  const size_t q = rest.find('?');
  out.database = Unescape(rest.substr(0, q));
  if (q == std::string_view::npos) return out;
  const std::string_view query = rest.substr(q);
  const size_t id = query.find("?id=");
  if (id != std::string_view::npos) {
    const std::string_view after = query.substr(id + 4);
    out.id = std::string(after.substr(0, after.find('&')));
  }
  const size_t title = query.find("&title=");
  if (title != std::string_view::npos) out.title = Unescape(query.substr(title + 7));
  return out;
}

bool Notes_Convert() {
  ReaderState& r = Rdr();
  const NotesAddress a = Notes_Parse_Address(r.DocumentPath.view());
  // Ten digits are enough for INT32_MAX and cannot overflow stoll. Larger values of that length,
  // such as 9999999999, are turned away by the range check below.
  if (a.id.empty() || a.id.size() > 10 || a.id.find_first_not_of("0123456789") != std::string::npos) return false;
  const long long id = std::stoll(a.id);
  if (id < 1 || id > INT32_MAX || !Notes_Bind_Bridge()) return false;
  const NotesBridge& fn = St().fn;
  MemImage_Set_Valid(r.image);
  int32_t err = 0;
  const int32_t db = fn.OpenDatabaseByServer(a.database.c_str(), a.server.c_str(), a.port.c_str(), &err);
  // Handles start at 1, so anything lower is a failure. From here on each path has to reach
  // CloseDatabase.
  if (db < 1) return false;
  bool ok = false;
  const int32_t rec = fn.OpenRecordByID(db, static_cast<int32_t>(id), &err);
  if (rec >= 1) {
    r.DocumentTitle.clear();
    if (!a.title.empty()) {
      char field[kTitleField + 1] = {};
      if (fn.GetRecordField(rec, a.title.c_str(), field, kTitleField) == 0) {
        field[kTitleField] = '\0';
        // The title ends at the first zero byte or at 150 characters. If the field cannot be read,
        // the title stays empty.
        r.DocumentTitle = ShortString(std::string_view(field, strnlen(field, kTitleField)));
      }
    }
    r.DocumentTimeStamp = static_cast<int32_t>(fn.GetRecordLastModifiedDate(rec));
    int32_t size = 0;
    std::unique_ptr<char[]> text;
    // The size comes from the module, so it is checked before it decides an allocation: a negative
    // one, or one above 16 MB, means no text is read.
    bool have = fn.GetRecordTextSize(rec, &size) == 0 && size >= 0 && size <= kMaxRecordText;
    if (have) {
      text = std::make_unique<char[]>(static_cast<size_t>(size) + 1);
      std::memset(text.get(), 0, static_cast<size_t>(size) + 1);
      have = fn.GetRecordContent(rec, text.get(), size) == 0;
      text[static_cast<size_t>(size)] = '\0';  // the module's zero is not trusted
    }
    fn.CloseRecord(rec);
    // Only the text up to the first zero byte is added, even if the reported size is larger.
    if (have) MemImage_Append_String(r.image, std::string_view(text.get(), strnlen(text.get(), static_cast<size_t>(size))));
    // Opening the record is what counts as success: when its text cannot be read, the result is
    // still true with nothing added to the image.
    ok = true;
  }
  fn.CloseDatabase(db);
  return ok;
}

const FormatReaderEntry& Notes_Reader_Entry() {
  static const FormatReaderEntry kNotes{MemImage_Next_Char, Notes_Convert, 1, nullptr, nullptr, true};
  return kNotes;
}

}  // namespace kelm
