// Lotus Notes source: the sources of the index folder's KELM.NOT, the address
// of a record ("notes://server[:port]/database?id=n[&title=field][[unid]]"),
// the bridge module kelmln that reaches the Notes client, and the open step of
// format 63, which copies a record's text into the memory image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/strings/short_string.h"
#include "engine/input/reader_registry.h"
#include "kelm_modules.h"

namespace kelm {

constexpr TDocumentFormat kFmtNotes = 63;
constexpr char kNotesSettingsFile[] = "KELM.NOT";
constexpr int32_t kNotesListedSize = 256000;  // the size the scan gives every record

// One "NotesRule<n>" section. The user name and password are not kept: the
// engine passes neither to the bridge.
struct NotesSource {
  std::string server;     // 255
  std::string port;       // 50
  std::string path;       // 255
  bool recurse = false;
  std::string doc_title;  // the field that gives the title, 255
};

// The settings file KELM.NOT (native path).
class Tnotesini {
 public:
  explicit Tnotesini(const std::string& path);
  int GetSourceCount() const { return static_cast<int>(sources_.size()); }
  // False for an index outside 0 .. count - 1.
  bool GetSource(int index, NotesSource* source, std::vector<std::string>* files) const;
  bool WithUNIDs() const { return with_unids_; }

 private:
  bool with_unids_ = false;
  std::vector<NotesSource> sources_;
  std::vector<std::vector<std::string>> files_;
};

// The bridge's entry points (bound while it is loaded).
struct NotesBridge {
  KelmLnOpenDatabaseByServer OpenDatabaseByServer = nullptr;
  KelmLnGetNumRecords GetNumRecords = nullptr;
  KelmLnOpenRecordByIndex OpenRecordByIndex = nullptr;
  KelmLnOpenRecordByID OpenRecordByID = nullptr;
  KelmLnGetRecordLastModifiedDate GetRecordLastModifiedDate = nullptr;
  KelmLnGetRecordTextSize GetRecordTextSize = nullptr;
  KelmLnGetRecordContent GetRecordContent = nullptr;
  KelmLnGetRecordField GetRecordField = nullptr;
  KelmLnGetUNIDURLByID GetUNIDURLByID = nullptr;
  KelmLnCloseRecord CloseRecord = nullptr;
  KelmLnCloseDatabase CloseDatabase = nullptr;
};

// The Notes client's folder (Windows form, ending in "\"), empty when none.
ShortString Notes_Path();
bool Notes_Bind_Bridge();
void Notes_Unload_Bridge();
const NotesBridge& Notes_Functions();

struct NotesAddress {
  std::string server, port, database, title;
  std::string id;  // the record identifier's text
};
// The record's UNID address is asked of the bridge when `with_unid`.
std::string Notes_Make_Address(bool with_unid, int32_t database, int32_t id, const std::string& title,
                               const std::string& file, const std::string& port, const std::string& server);
NotesAddress Notes_Parse_Address(std::string_view address);

// The open step of format 63 for the current document path.
bool Notes_Convert();
const FormatReaderEntry& Notes_Reader_Entry();

}  // namespace kelm
