/*
 * Serves the annotation exports from an AnnoState held in the current document slot. The first
 * request for the index page locates the companion image and reads the annotation file; later
 * reads and edits work on the store in memory. Edits set a changed flag, and Anno_Write_Back saves
 * a loaded, changed store before releasing it. Entries cross the interface as flat 528-byte
 * records, while note texts stay in the store's pages and are reached through page numbers in the
 * record. Two lookups stand apart from the open document: the image of another document, and the
 * indexed document behind an annotation file.
 */
#include "engine/retrieval/browse/annotations.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/core/audit_log.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/core/files/derived_paths.h"
#include "engine/core/error.h"
#include "engine/core/config/index_config.h"
#include "engine/core/config/option_keywords.h"
#include "engine/core/files/path_forms.h"
#include "engine/core/files/paths.h"
#include "engine/core/config/setting_file.h"
#include "engine/core/strings/string_utils.h"
#include "engine/index/database/database.h"
#include "engine/input/doc_paths.h"
#include "engine/input/doc_slots.h"
#include "engine/retrieval/browse/browsing.h"
#include "engine/retrieval/query/finds_index.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {
constexpr int64_t kAnnoFileMax = int64_t{64} << 20;  // far beyond 850 full notes

// The slot's store: a handle, so that a slot switch copies one pointer. The
// base slot never has one (annotations need an open document).
struct AnnoSlot {
  std::shared_ptr<AnnoState> store;
};
// Initialising this constant registers the slot type during static initialisation; the value
// itself is not read here.
const bool kAnnoSlotRegistered = Doc_Slot_Register_State<AnnoSlot>();

AnnoState& Store() {
  AnnoSlot& slot = State<AnnoSlot>();
  if (!slot.store) slot.store = std::make_shared<AnnoState>();
  return *slot.store;
}

// Cuts the last four characters without looking at them, so C:\DOCS\REPORT.ANN gives
// C:\DOCS\REPORT; a shorter name comes back unchanged.
ShortString Without_Ann(const ShortString& file) {
  return file.size() >= 4 ? ShortString(file.view().substr(0, file.size() - 4)) : file;
}

ShortString Base_Of(std::string_view stored_name) { return Without_Ann(Path_Annotation_File(stored_name)); }
// The annotation base of the open document: its stored name's annotation file.
ShortString Annotation_Base() { return Base_Of(Browse_Current_Stored_Name().view()); }

// Starts an empty store that counts as loaded. A base that is already set stays, because Locate
// may have set it for a document other than the open one.
void Init_Store(AnnoState& s) {
  s.entries.clear();
  s.text_pages.clear();
  s.loaded = true;
  s.changed = false;
  if (s.base.empty()) s.base = Annotation_Base();
}

// Shrinks the vectors as well, since clear() alone would keep their memory for the life of the
// slot. The base, the image and the located flag stay.
void Free_Store(AnnoState& s) {
  s.entries.clear();
  s.entries.shrink_to_fit();
  s.text_pages.clear();
  s.text_pages.shrink_to_fit();
  s.loaded = false;
  s.changed = false;
}

bool Read_File(std::string_view path, std::string& text) {
  plat::File f;
  if (f.Open(path, plat::FileOptions{}) != 0) return false;
  int64_t size = 0;
  if (f.Size(&size) != 0 || size < 0) return false;
  // A longer file is read only up to the limit, and the final resize drops whatever a short or
  // failed read left unfilled.
  text.resize(static_cast<size_t>(std::min(size, kAnnoFileMax)));
  size_t done = 0, at = 0;
  while (at < text.size() && f.Read(text.data() + at, text.size() - at, &done) == 0 && done > 0) at += done;
  text.resize(at);
  f.Close();
  return true;
}

void Load_File(AnnoState& s) {
  const ShortString file = s.base + ".ANN";
  std::string text;
  if (!Read_File(file.view(), text)) return;
  // The match is exact in case and happens before Init_Store, so a foreign file leaves the store
  // unloaded and the index page reports 0 entries.
  if (text.compare(0, std::strlen(kAnnoHeader), kAnnoHeader) != 0) return;  // not ours: no annotations
  Init_Store(s);
  std::string bad;
  if (!Anno_Parse_File(text, s, &bad))
    Err_Report(kErrNotice, ShortString("Invalid entry in ") + s.base.view() + ".ANN: " + bad);
}

// The companion image of a document and its annotations (when its file
// exists), for the document of `path` stored as `stored_name`.
void Locate(AnnoState& s, std::string_view path, std::string_view stored_name) {
  s.located = true;
  s.image.clear();
  // With images kept beside the documents the annotation drive does not
  // apply to the image search.
  const ShortString drive = Path_Annotation_Drive();
  // The drive is a shared path setting, so it is cleared just for this one call and put back
  // before Base_Of, which must still see it for the annotation file.
  if (Cfg().images_with_docs) Path_Set_Annotation_Drive("");
  const ShortString image_base = Without_Ann(Path_Annotation_File(path));
  if (Cfg().images_with_docs) Path_Set_Annotation_Drive(drive.view());
  // The first extension with an existing file wins, so the list's order decides between several
  // pictures of the same name.
  for (const ShortString& ext : Docimage_Extensions()) {
    const ShortString candidate = image_base + "." + ext.view();
    if (Setting_File_Exists(candidate.view())) {
      s.image = candidate;
      break;
    }
  }
  s.base = Base_Of(stored_name);
  if (Setting_File_Exists((s.base + ".ANN").view())) Load_File(s);
}

// Entry numbers count from 1. Callers pass low = 1 to require an existing entry, or 0 where 0
// means append.
bool Check_Entry(const AnnoState& s, int32_t n, int32_t low) {
  if (n >= low && n <= static_cast<int32_t>(s.entries.size())) return true;
  Err_Report(kErrFailure, "Invalid annotation entry number");
  return false;
}

// Writes the record in the machine's own byte order: three 4-byte numbers, then the body from byte
// 12. The buffer must hold all 528 bytes; Get_Entry reads the same layout back.
void Put_Entry(const TAnnoEntry& e, uint8_t* out) {
  std::memcpy(out, &e.line, 4);
  std::memcpy(out + 4, &e.column, 4);
  std::memcpy(out + 8, &e.kind, 4);
  std::memcpy(out + kAnnoIndexEntrySize, e.body.data(), kAnnoBodySize);
}

TAnnoEntry Get_Entry(const uint8_t* in) {
  TAnnoEntry e;
  std::memcpy(&e.line, in, 4);
  std::memcpy(&e.column, in + 4, 4);
  std::memcpy(&e.kind, in + 8, 4);
  std::memcpy(e.body.data(), in + kAnnoIndexEntrySize, kAnnoBodySize);
  return e;
}

void Save_File(AnnoState& s) {
  const ShortString file = s.base + ".ANN";
  const ShortString folder = Path_Directory(file.view());
  if (!folder.empty() && !Anno_Ensure_Directory(folder.view())) {
    Err_Report(kErrNotice, ShortString("Cannot create directory ") + folder.view());
    return;
  }
  // Logged before the file is touched, so a deletion leaves the same audit line as a save.
  if (Def_Options().audit_annotates) Audit_Log((ShortString("ANNOTATE\",\"") + file.view() + "\"").view());
  const std::vector<std::string> lines = Anno_File_Lines(s);
  // No lines means no entry is left to write, so an existing file is removed rather than rewritten
  // with a bare header.
  if (lines.empty()) {
    if (Setting_File_Exists(file.view()) && plat::DeleteFile(file.view()) != 0)
      Err_Report(kErrNotice, ShortString("Cannot save file ") + file.view());
    return;
  }
  if (Setting_File_Write(file.view(), lines) != 0) Err_Report(kErrNotice, ShortString("Cannot open file ") + file.view());
}

}  // namespace

AnnoState& Anno_State() { return Store(); }

bool Anno_Ensure_Directory(std::string_view folder_in) {
  std::string folder(folder_in);
  while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  if (folder.empty() || Setting_Folder_Exists(folder)) return true;
  const size_t slash = folder.rfind('\\');
  if (slash != std::string::npos && slash > 0 && !Anno_Ensure_Directory(std::string_view(folder).substr(0, slash + 1)))
    return false;
  const int rc = plat::CreateDirectory(folder);
  // A failed create still counts as success when the folder exists by now, for instance because
  // another process made it in between.
  return rc == 0 || Setting_Folder_Exists(folder);
}

// A null page asks only for the count and the image. Otherwise the page must hold 10200 bytes and
// gets the first 12 bytes of each record, so entry 3 starts at byte 24. With nothing loaded the
// page is left untouched.
int16_t Anno_Get_Index_Page(uint8_t* page, ShortString& image) {
  AnnoState& s = Store();
  if (!s.located) Locate(s, Browse_Current_Path().view(), Browse_Current_Stored_Name().view());
  image = s.image;
  if (!s.loaded) return 0;
  if (page) {
    std::memset(page, 0, kAnnoIndexPageSize);
    for (size_t i = 0; i < s.entries.size(); ++i) {
      uint8_t entry[kAnnoEntrySize];
      Put_Entry(s.entries[i], entry);
      std::memcpy(page + i * kAnnoIndexEntrySize, entry, kAnnoIndexEntrySize);
    }
  }
  return static_cast<int16_t>(s.entries.size());
}

void Anno_Get_Entry(int32_t n, uint8_t out[kAnnoEntrySize]) {
  const AnnoState& s = Store();
  if (!Check_Entry(s, n, 1)) return;
  Put_Entry(s.entries[n - 1], out);
}

void Anno_Set_Entry(int32_t n, const uint8_t in[kAnnoEntrySize]) {
  AnnoState& s = Store();
  // Must come before the number check: in a fresh store 0 can append, while any other number is
  // refused.
  if (!s.loaded) Init_Store(s);
  if (!Check_Entry(s, n, 0)) return;
  if (n == 0) {
    if (s.entries.size() >= static_cast<size_t>(kAnnoMaxEntries)) return;  // beyond 850: ignored
    s.entries.push_back(Get_Entry(in));
  } else {
    s.entries[n - 1] = Get_Entry(in);
  }
  s.changed = true;
}

void Anno_Get_Entry_Text(const uint8_t entry[kAnnoEntrySize], char* out) {
  const std::string text = Anno_Get_Text(Store(), Get_Entry(entry));
  // The caller's first byte is left alone. The text "a", CR, "b" fills bytes 1 to 4 as a, CR, LF,
  // b, with the NUL at byte 5.
  size_t at = 1;
  for (char c : text) {
    out[at++] = c;
    if (c == '\r') out[at++] = '\n';
  }
  out[at] = '\0';
}

// Puts the text into the store's pages and the page numbers into the caller's record only. The
// entry list changes once that record is handed to Anno_Set_Entry.
void Anno_Set_Entry_Text(uint8_t entry[kAnnoEntrySize], std::string_view text) {
  AnnoState& s = Store();
  // Initialising clears the text pages, so it has to happen before the new text takes any.
  if (!s.loaded) Init_Store(s);
  TAnnoEntry e = Get_Entry(entry);
  if (!Anno_Set_Text(s, e, text)) Err_Report(kErrNotice, "Annotation text cut to fit");
  Put_Entry(e, entry);
  s.changed = true;
}

int32_t Anno_Changed_Status(ShortString& path) {
  AnnoState& s = Store();
  if (s.base.empty()) s.base = Annotation_Base();
  path = s.base + ".ANN";
  return s.changed ? -1 : 0;
}

void Anno_Write_Back() {
  AnnoState& s = Store();
  if (s.loaded && s.changed) Save_File(s);
  Free_Store(s);
}

ShortString Docimage_Locate_For(std::string_view path, std::string_view stored_name) {
  // A store of its own, loaded and released again: nothing is changed, so
  // nothing is written.
  AnnoState s;
  // An invalid line in that document's annotation file is still reported, although only the image
  // is returned.
  Locate(s, path, stored_name);
  return s.image;
}

ShortString Anno_Find_Document(std::string_view annotation_file) {
  const ShortString n(annotation_file);
  const size_t dot = n.view().rfind('.');
  // The dot stays in the prefix, so REPORT.ANN leads to REPORT.TXT but not to REPORTS.TXT.
  const ShortString prefix = dot == std::string_view::npos ? n : ShortString(n.view().substr(0, dot + 1));
  const ShortString folder = Path_Directory(n.view());
  const ShortString qualified = Str_Upper(Doc_Qualify_Path(n).view());
  ShortString found;
  auto walk = [&](const ShortString& from, auto&& take) {
    bool taken = false;
    Vtree_Walk_Keys(Db_Name_Tree(), from, [&](const ShortString& key, int32_t, int32_t) {
      // Ends the walk at the first key without the prefix, which relies on matching keys standing
      // together in the tree.
      if (key.view().substr(0, from.size()) != from.view()) return false;
      taken = take(key);
      return !taken;
    });
    return taken;
  };
  auto in_link = [&]() {
    // 1. The document named like the annotation file, of another extension.
    if (walk(prefix, [&](const ShortString& key) {
          if (Str_Upper(Path_Extension(key.view()).view()) == std::string_view("ANN")) return false;
          found = key;
          return true;
        }))
      return true;
    // 2. An archive member of the folder whose annotation file it is.
    if (folder.empty()) return false;
    return walk(folder, [&](const ShortString& key) {
      // Both names are upper-cased, so the comparison ignores case.
      if (!Path_Is_Zip_Member(key.view()) || Str_Upper(Path_Annotation_File(key.view()).view()) != qualified.view())
        return false;
      found = key;
      return true;
    });
  };
  if (!Qry_Database_Open()) return {};
  const int16_t links = Qry_Link_Count();
  if (links == 0) {
    in_link();
  } else {
    // Stops at the first link with a match or once an error is flagged.
    for (int16_t l = 1; l <= links && found.empty() && !Err_Flag(); ++l) {
      Qry_Select_Link(l);
      in_link();
    }
    // Leaves link 1 selected, whichever link the search ended on.
    if (Qry_Current_Link() != 1) Qry_Select_Link(1);
  }
  return found;
}

}  // namespace kelm
