/*
 * Opens indexed documents and files named by the caller in slots, and answers questions about
 * their lines, hits, pages and time stamps. An open sets format and options in the reader state,
 * opens the file, builds the hit list, resets the line cache, hands it the hits and then loads or
 * scans checkpoints. The scan comes last because it builds lines with their hits marked. Document
 * object, hit list and base record belong to the current slot, so a handle must be selected before
 * Doc() means its document. A failed open keeps its object until the outputs are copied.
 */
#include "engine/retrieval/browse/browsing.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/audit_log.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/core/dos_date.h"
#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/config/option_keywords.h"
#include "engine/core/files/temp_files.h"
#include "engine/index/database/database.h"
#include "engine/index/database/document_record.h"
#include "engine/index/chains/tag_chain.h"
#include "engine/input/doc_paths.h"
#include "engine/input/doc_slots.h"
#include "engine/input/dispatch/document_time_stamp.h"
#include "engine/input/format_detect.h"
#include "engine/input/line_layer.h"
#include "engine/input/reader_state.h"
#include "engine/retrieval/results/current_list.h"
#include "engine/retrieval/browse/display_line_cache.h"
#include "engine/retrieval/browse/hit_views.h"
#include "engine/retrieval/results/result_records.h"
#include "engine/retrieval/results/result_seams.h"

namespace kelm {

namespace {

constexpr uint8_t kFmtPdf = 51;

BrowseRecordNoteHook g_record_note_hook = nullptr;  // set once at start-up

void Note_Record(const TDocumentRecord& record) {
  if (g_record_note_hook) g_record_note_hook(record);
}


// What one open document keeps besides its reader state and hit list.
struct BrowseDocument {
  bool open = false;
  TDocumentRecord record;  // for a document opened by name: its name is the path
  ShortString path;        // qualified path handed back to the caller
  uint8_t format = 0;
  ShortString class_text;
  int16_t option_word = 0;
  int32_t hit_first = 1, hit_last = 0;
  bool has_hits = false;
  DisplayLineCache cache;
};

// The slot's browse state: a handle to the document's heap object, so that a
// slot switch copies one pointer. The open makes it, the close frees it.
struct BrowseSlotState {
  BrowseDocument* doc = nullptr;
};

const bool kBrowseStateRegistered = Doc_Slot_Register_State<BrowseSlotState>();

// The current document record of a slot without an open document: what
// Get_Base_Dir_For_Document_Record makes current in the base slot. A value,
// so that the slots opened from the base slot start from a copy of it.
struct BrowseBaseRecord {
  TDocumentRecord record;
  ShortString path;  // qualified under the record's format
};
const bool kBaseRecordRegistered = Doc_Slot_Register_State<BrowseBaseRecord>();

// DocumentHitList belongs to the document's slot as well.
const bool kHitListRegistered = Doc_Slot_Register(DocSlotStateOps{
    []() -> void* { return new TRlist(DocumentHitList()); },
    [](void* c) { *static_cast<TRlist*>(c) = DocumentHitList(); },
    [](const void* c) { DocumentHitList() = *static_cast<const TRlist*>(c); },
    [](void* c) { delete static_cast<TRlist*>(c); },
});

// Null for a slot without a document object. During an open the object exists before its open flag
// is set, so a caller that needs lines tests the flag as well.
BrowseDocument* Doc() { return State<BrowseSlotState>().doc; }
BrowseBaseRecord& St() { return State<BrowseBaseRecord>(); }

// The result exports hand their document record over here.
void Take_Current_Record(const TDocumentRecord& record) {
  // The note goes out first, so the hook hears of a record even when an open document makes the
  // rest of this routine stop.
  Note_Record(record);
  BrowseDocument* d = Doc();
  if (d && d->open) return;  // an open document keeps the record it was opened with
  BrowseBaseRecord& b = St();
  b.record = record;
  b.path = Doc_Qualify_Path(record.Name());
}
const bool kCurrentRecordHookInstalled = (Res_Set_Current_Record_Hook(Take_Current_Record), true);

BrowseDocument& Take_Doc() {
  BrowseSlotState& s = State<BrowseSlotState>();
  // An object left by an earlier attempt in this slot is reused with its old values, which is why
  // the opens set the fields again themselves.
  if (!s.doc) s.doc = new BrowseDocument;
  return *s.doc;
}

void Free_Hit_List() {
  Rlist_Free(DocumentHitList());
  // The same variable serves the slot's later opens, so it is made a valid empty list again right
  // after being freed.
  Rlist_Init(DocumentHitList());
}

// Frees what an open took (after a failed open, or at the close).
void Free_Doc() {
  BrowseSlotState& s = State<BrowseSlotState>();
  delete s.doc;
  s.doc = nullptr;
  Free_Hit_List();
  // Without this the next document opened in the slot would report the preset stamp of the one
  // before it.
  Browse_Set_Preset_Time_Stamp(0);
}

void Audit_Browse(const ShortString& name) {
  if (Def_Options().audit_browses) Audit_Log("BROWSE\",\"" + name.str() + "\"");
}

void Audit_Open_Error() {
  if (Def_Options().audit_errors) Audit_Log("ERROR\",\" Document cannot be opened\"");
}

// A failed reader open: the reader is closed; the caller frees the browse
// state after handing out what the attempt found.
int16_t Fail_Open(int16_t code) {
  Line_Close_Document();
  Audit_Open_Error();
  // Reader code 3 comes back as -3, the value that Browse_Api_Open_Document turns into
  // kBrowseUndetectable for the front page.
  return static_cast<int16_t>(-code);
}

// The hit list from references first..last of CurrentRlist.
void Build_Hit_List(BrowseDocument& d) {
  TRlist& hits = DocumentHitList();
  Rlist_Free(hits);
  Rlist_Init(hits);
  const TRlist& current = CurrentRlist();
  const int32_t available = Rlist_Is_Freed(current) ? 0 : current.count;
  // The range is cut to what CurrentRlist holds: 0..5 with 3 references copies 1..3, and a range
  // with last below first copies nothing.
  for (int32_t i = std::max(d.hit_first, 1); i <= d.hit_last && i <= available; ++i)
    Rlist_Append_Entry(hits, Rlist_Entry(current, i));
  hits.terms = available > 0 ? current.terms : 0;
  Rlist_End_Append(hits);
  // The copied references now count from 1 in the document's own list, so the range is renumbered:
  // references 5..9 become 1..5.
  d.hit_first = 1;
  d.hit_last = hits.count;
  d.has_hits = hits.count > 0;
}

void Set_Cache_Hits(BrowseDocument& d) {
  // Browse_Reset_Line_Cache leaves the cache's hits alone, so this call is what replaces those of
  // an earlier use. An empty list is passed as null with count 0.
  const TRlist& hits = DocumentHitList();
  Docline_Set_Hits(d.cache, hits.count > 0 ? Rlist_Data(hits) : nullptr, hits.count);
}

// Days since 1 January 1 of a calendar date (proleptic Gregorian).
int64_t Days_Of(int y, int m, int d) {
  // The year is counted from March, which puts the leap day at its end. For 10 March 2024 era is
  // 5, yoe 24, doy 9 and doe 8775, giving 739260. Browse_Document_Changed uses differences of such
  // results, so the day that counts as 0 does not matter.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

bool Stamp_To_Days(int32_t stamp, double& out) {
  const TDosDateTime t = Dos_Unpack_Time(stamp);
  // A stamp whose year unpacks to 0 has no usable date; out is then left as it was.
  if (t.year == 0) return false;
  out = static_cast<double>(Days_Of(t.year, t.month, t.day)) + (t.hour * 3600.0 + t.minute * 60.0 + t.second) / 86400.0;
  return true;
}

void Outputs(int32_t* lines, int16_t* format, char* path) {
  // Works on the current slot's object and must run before Release_Slot deletes it. After a
  // refused or failed open the caller can thus still get the format and path that the attempt
  // found.
  const BrowseDocument* d = Doc();
  if (lines) *lines = d ? d->cache.line_count : 0;
  if (format) *format = d ? d->format : 0;
  if (path) (d ? d->path : ShortString()).CopyTo(path, 256);
}

// The slot of a failed open is freed again.
void Release_Slot(int16_t slot) {
  // Doc() refers to the current slot, so the object is deleted while the slot is still taken.
  if (Doc()) Free_Doc();
  Doc_Slot_Close(slot);
}

}  // namespace

bool Browse_Document_Changed(int32_t stored, int32_t current, uint8_t format) {
  // The subtraction is done in 64 bits, because two 32-bit stamps of opposite sign can differ by
  // more than 32 bits hold.
  if (std::llabs(static_cast<int64_t>(stored) - current) <= 2) return false;
  if (format == kFmtPdf && current <= 0) return false;
  double a = 0, b = 0;
  // If either stamp has no date the shift cannot be measured, and the file counts as changed.
  if (!Stamp_To_Days(stored, a) || !Stamp_To_Days(current, b)) return true;
  // A day has 48 half-hours. From 12:00 to 23:30 is 23.0, whole and under 24, so unchanged; 13:10
  // gives 2.33, which is not whole, and midnight gives 24.0, which is too far. The 0.0001 absorbs
  // floating-point rounding and equals 0.18 seconds.
  const double half_hours = std::fabs(a - b) * 48.0;
  return !(half_hours < 24.0 && std::fabs(half_hours - std::round(half_hours)) < 0.0001);
}

bool Browse_Select_Document(int32_t handle) {
  // Handle 1, the base slot, passes without a document, so the exports also ask
  // Browse_Document_Is_Open. A higher slot needs a document entry of 0 or more. A refused handle
  // leaves the current slot as it was.
  if (handle < 1 || handle > kDocSlots || !Doc_Slot_Valid(handle) ||
      (handle > 1 && Doc_Slot_Document(static_cast<int16_t>(handle)) < 0)) {
    Err_Report(kErrFailure, "Invalid document handle");
    return false;
  }
  Doc_Slot_Switch(handle);
  return true;
}

int16_t Browse_Open_Document(int32_t n, bool force) {
  const TResultRecord rec = Res_Get_Record(n, true);
  if (rec.document == 0) {
    Err_Report(kErrFailure, "Invalid document number");
    return kBrowseUndetectable;
  }
  return Browse_Open_Document_Number(rec.document, force, rec.first_reference, rec.last_reference);
}

namespace {

// A data source's record shown through its template: the rendered page is
// opened in its place as raw HTML, without hits, and goes at the close.
int16_t Open_Rendered_Page(BrowseDocument& d) {
  HitViewSource source;
  source.path = d.record.Name();
  source.title = d.record.Title();
  source.line_count = d.cache.line_count;
  // Lines are read through the cache of the document that is still open, so the rendering has to
  // finish before the reader is closed below.
  source.line = [&d](int32_t n) { return Docline_Get_Line(d.cache, n); };
  ShortString page;
  // When no page is made, 0 leaves the original document open and readable as it is.
  if (!Htmlview_Render_Document(source, d.format, page)) return 0;
  // Taken while the data file is still open and preset again at the end, so that callers see its
  // stamp and not that of the temporary page.
  const int32_t stamp = Browse_Document_Time_Stamp();
  Line_Close_Document();
  // The hits are word positions in the data file and mean nothing in the rendered page; the stored
  // checkpoints are dropped below for the same reason.
  Free_Hit_List();
  d.format = 50;
  d.class_text.clear();
  d.option_word = 64;
  d.hit_first = 1;
  d.hit_last = 0;
  d.record.SetTagHead(0);
  d.path = page;
  ReaderState& r = Rdr();
  r.Format = d.format;
  r.Options = static_cast<uint16_t>(d.option_word);
  r.ident.clear();
  const int16_t code = Line_Open_Document(page);
  if (code != 0) {
    // The reader takes charge of the temporary file further down through delete_at_close. Until
    // then a failure has to remove it here, and the open flag set by the caller has to be taken
    // back.
    Path_Temp_File_Remove(page.view());
    d.open = false;
    return Fail_Open(code);
  }
  Rdr().delete_at_close = page;
  Browse_Reset_Line_Cache(d.cache);
  Set_Cache_Hits(d);
  Browse_Scan_Checkpoints(d.cache);
  Browse_Set_Preset_Time_Stamp(stamp);
  return 0;
}

}  // namespace

int16_t Browse_Open_Document_Number(int32_t document, bool force, int32_t first, int32_t last) {
  // A negated number means the same document: -17 opens 17.
  document = std::abs(document);
  BrowseDocument& d = Take_Doc();
  Db_Read_Doc_Record(d.record, document);
  Note_Record(d.record);
  // The object stays in the slot here; Release_Slot frees it once the outputs have been copied.
  if (Err_Flag()) return kBrowseUndetectable;
  Audit_Browse(d.record.Name());
  d.format = d.record.Format();
  d.class_text = d.record.ClassText();
  d.option_word = d.record.Options();
  d.has_hits = false;
  d.hit_first = first;
  d.hit_last = last;
  // Cleared before the file is opened, so that a stamp preset during the opening survives.
  Browse_Set_Preset_Time_Stamp(0);

  ReaderState& r = Rdr();
  // The reader state has to hold format, options and ident before Line_Open_Document is called.
  r.Format = d.format;
  r.Options = static_cast<uint16_t>(d.option_word);
  r.ident = d.class_text;
  d.path = Doc_Qualify_Path(d.record.Name());
  const int16_t code = Line_Open_Document(d.path);
  if (code != 0) return Fail_Open(code);

  // The stamps are compared only in a database whose record size differs from
  // kDocRecordPackedSize.
  if (Db_Record_Size() != kDocRecordPackedSize &&
      Browse_Document_Changed(d.record.TimeStamp(), Browse_Document_Time_Stamp(), d.format)) {
    if (!force) {
      Line_Close_Document();
      return kBrowseChanged;
    }
    // Opened all the same: its stored checkpoints and hits no longer fit.
    d.record.SetTagHead(0);
    // Makes the range empty, so Build_Hit_List copies nothing: 5..9 becomes 10..9.
    d.hit_first = d.hit_last + 1;
  }
  Build_Hit_List(d);
  Browse_Reset_Line_Cache(d.cache);
  Set_Cache_Hits(d);

  std::vector<uint8_t> tags;
  // Stored checkpoints spare reading the whole document at the open. The line count then comes
  // from the record, and the cache lowers it if the text turns out shorter.
  if (d.record.TagHead() != 0 && Tag_Read_Chain(d.record.TagHead(), tags) && !tags.empty()) {
    Browse_Load_Stored_Checkpoints(d.cache, tags, d.record.Lines());
  } else {
    Browse_Scan_Checkpoints(d.cache);
  }
  // Set before the rendering, which may return 0 without making a page and then leaves this
  // document to be read.
  d.open = true;
  if (d.format == 45 || d.format == 62 || d.format == 63) return Open_Rendered_Page(d);
  return 0;
}

int16_t Browse_Open_Unfound_Document(const ShortString& path) {
  // The format and options for the next open by name are settings used once. They are cleared on
  // the failing path too, or they would apply to a later, unrelated file.
  EngineSettings& s = Engine_Settings();
  BrowseDocument& d = Take_Doc();
  Audit_Browse(path);
  d.record.Clear();
  d.record.SetName(path.view());
  d.class_text.clear();
  d.option_word = s.next_unfound_open_options;
  d.hit_first = 1;
  d.hit_last = 0;
  d.has_hits = false;
  Browse_Set_Preset_Time_Stamp(0);

  TDocumentFormat format = 0;
  if (s.next_unfound_format != 0) {
    format = static_cast<TDocumentFormat>(s.next_unfound_format);
    s.next_unfound_format = 0;
  } else {
    format = Fmt_Detect_All_Enabled(path);
  }
  // No reader has been opened yet, so this path returns directly instead of going through
  // Fail_Open.
  if (format < 2 || format == kFmtCannotOpen) {
    s.next_unfound_open_options = 0;
    return kBrowseUndetectable;
  }
  // No outside viewer here: a viewer document is read as text.
  d.option_word = static_cast<int16_t>(d.option_word & ~kOptWysiwyg);
  d.format = format;
  d.record.SetFormat(format);
  ReaderState& r = Rdr();
  r.Format = format;
  r.Options = static_cast<uint16_t>(d.option_word);
  r.ident.clear();
  d.path = Doc_Qualify_Path(path);
  const int16_t code = Line_Open_Document(d.path);
  s.next_unfound_open_options = 0;
  if (code != 0) return Fail_Open(code);

  // The range 1..0 copies nothing, but the call is still needed to empty the slot's hit list.
  Build_Hit_List(d);
  Browse_Reset_Line_Cache(d.cache);
  Set_Cache_Hits(d);
  Browse_Scan_Checkpoints(d.cache);
  d.open = true;
  return 0;
}

void Browse_Close_Document() {
  if (!Doc()) return;
  Line_Close_Document();
  Free_Doc();
}

void Browse_Close_Slot(int16_t slot) {
  if (slot < 2 || !Doc_Slot_Valid(slot)) return;
  Doc_Slot_Switch(slot);
  if (BrowseDocument* d = Doc()) {
    d->open = false;
    Browse_Close_Document();
  }
  Doc_Slot_Close(slot);
}

bool Browse_Document_Is_Open() { return Doc() && Doc()->open; }
// Without a document object the answer comes from the slot's base record. The line and hit counts
// below need a finished open and are otherwise 0.
ShortString Browse_Current_Path() { return Doc() ? Doc()->path : St().path; }
ShortString Browse_Current_Stored_Name() { return (Doc() ? Doc()->record : St().record).Name(); }
uint8_t Browse_Current_Format() { return Doc() ? Doc()->format : St().record.Format(); }
int32_t Browse_Current_Stored_Time_Stamp() { return (Doc() ? Doc()->record : St().record).TimeStamp(); }
int32_t Browse_Line_Count() { return Browse_Document_Is_Open() ? Doc()->cache.line_count : 0; }
int32_t Browse_Hit_Count() { return Browse_Document_Is_Open() ? static_cast<int32_t>(Doc()->cache.hits.size()) : 0; }

ShortString Browse_Get_Line(int32_t n) {
  if (!Browse_Document_Is_Open()) return {};
  return Docline_Get_Line(Doc()->cache, n);
}

// ---- The exports' work ----

int16_t Browse_Api_Open_Document(int32_t n, int16_t force, int32_t* lines, int16_t* format, char* path) {
  if (n == 0) {
    // The index's front page, opened by name.
    const int16_t r = Browse_Api_Open_Unfound_Document(Db_Settings().front_page, lines, format, path);
    return r == -3 ? kBrowseUndetectable : r;
  }
  const int16_t slot = Doc_Slot_Open(n);
  // Without a slot nothing was attempted, so the outputs keep the caller's values.
  if (slot == 0) return kBrowseNoSlot;
  const int16_t r = Browse_Open_Document(n, force != 0);
  Outputs(lines, format, path);
  if (r != 0) {
    Release_Slot(slot);
    return r;
  }
  return slot;
}

int16_t Browse_Api_Open_Unfound_Document(const ShortString& name, int32_t* lines, int16_t* format, char* path) {
  int32_t document = 0;
  if (Db_Is_Open() && !name.empty()) {
    const size_t prefix = Db_Folder().size();
    const bool drive = name.size() > 1 && name[1] == ':';
    const ShortString bare = drive && name.size() > prefix ? ShortString(name.view().substr(prefix)) : ShortString();
    const ShortString forms[] = {name, bare, Str_Upper(name.view()), Str_Upper(bare.view())};
    for (const ShortString& f : forms) {
      if (f.empty()) continue;
      document = Browse_Find_Document_Number(f.view());
      if (document != 0 || Err_Flag()) break;
    }
  }
  const int16_t slot = Doc_Slot_Open(1);
  if (slot == 0) return kBrowseNoSlot;
  // An indexed file asked for by name is opened even if it has changed, and the range 1..0 gives
  // it no hits.
  const int16_t r = document != 0 ? Browse_Open_Document_Number(document, true, 1, 0)
                                  : Browse_Open_Unfound_Document(name);
  Outputs(lines, format, path);
  if (r != 0) {
    Release_Slot(slot);
    return r;
  }
  return slot;
}

void Browse_Api_Close_Document(int32_t handle) {
  if (!Browse_Select_Document(handle)) return;
  // Handle 1 passes the selection but is not closed.
  if (handle > 1) Browse_Close_Slot(static_cast<int16_t>(handle));
}

int32_t Browse_Api_Time_Stamp(int32_t handle) {
  if (!Browse_Select_Document(handle) || !Browse_Document_Is_Open()) return 0;
  return Browse_Document_Time_Stamp();
}

int32_t Browse_Api_Line_With_Hit_After(int32_t handle, int32_t line) {
  if (!Browse_Select_Document(handle) || !Browse_Document_Is_Open() || !Doc()->has_hits) return 0;
  return Browse_Line_With_Hit_After(Doc()->cache, line);
}

int32_t Browse_Api_Line_With_Hit_Before(int32_t handle, int32_t line) {
  if (!Browse_Select_Document(handle) || !Browse_Document_Is_Open() || !Doc()->has_hits) return 0;
  return Browse_Line_With_Hit_Before(Doc()->cache, line);
}

void Browse_Api_Get_Document_Line(int32_t handle, int32_t n, char* text) {
  ShortString line;
  // The handle is checked before the null test, so a bad handle is reported even when no buffer
  // was given.
  if (Browse_Select_Document(handle)) line = Browse_Get_Line(n);
  if (!text) return;
  // Bytes 0 would end the caller's text: they are shown as 1.
  size_t i = 0;
  for (; i < line.size() && i < static_cast<size_t>(kDisplayLineMax); ++i) text[i] = line[i] == 0 ? '\x01' : line[i];
  text[i] = '\0';
}

int16_t Browse_Api_Line_Page_No(int32_t handle, int32_t n) {
  if (!Browse_Select_Document(handle) || !Browse_Document_Is_Open()) return 0;
  return Docline_Page_Of_Line(Doc()->cache, n);
}

void Browse_Api_Hit_Context(int32_t handle, int32_t hit, int32_t* info) {
  // Zeros go back for a bad handle or a hit number out of range.
  int32_t out[3] = {0, 0, 0};
  if (Browse_Select_Document(handle) && Browse_Document_Is_Open()) Docline_Hit_Context(Doc()->cache, hit, out);
  if (info)
    for (int i = 0; i < 3; ++i) info[i] = out[i];
}

void Browse_Set_Record_Note_Hook(BrowseRecordNoteHook hook) { g_record_note_hook = hook; }

}  // namespace kelm
