// The scan's comparison of one document with the index: new documents and
// changed ones are queued in KELM.$$$, unchanged ones are unmarked in the
// document bit set.
#include <cstring>
#include <ctime>
#include <string>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/files/derived_paths.h"
#include "engine/core/dos_date.h"
#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/config/format_registry.h"
#include "engine/core/config/index_config.h"
#include "engine/core/files/path_forms.h"
#include "engine/index/command_words.h"
#include "engine/index/store/block_store.h"
#include "engine/index/database/database.h"
#include "engine/index/database/doc_bitmap.h"
#include "engine/index/vocabulary/vocabulary_tree.h"
#include "engine/index/scan/update_scanner.h"
#include "engine/index/scan/update_scanner_state.h"
#include "engine/input/format_detect.h"
#include "engine/input/bridges/viewer_bridge.h"
#include "engine/input/bridges/viewer_formats.h"
#include "engine/input/reader_state.h"
#include "platform/fs/errors.h"
#include "platform/fs/file.h"

namespace kelm {

namespace {

constexpr TDocumentFormat kFmtAnnotation = 44;
constexpr TDocumentFormat kFmtMail = 53;
constexpr TDocumentFormat kFmtWordPro = 57;

// Seconds since 1970 of a stamp read as a calendar date (any zone: only
// differences are used); false for a stamp that is not a date.
bool StampSeconds(int32_t stamp, int64_t* out) {
  const TDosDateTime t = Dos_Unpack_Time(stamp);
  if (t.year == 0) return false;
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  *out = static_cast<int64_t>(timegm(&tm));
  return true;
}

// The document's minute number of the latency test (no leap days).
int64_t MinuteNumber(const TDosDateTime& t) {
  static const int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int m = t.month >= 1 && t.month <= 12 ? t.month - 1 : 0;
  return int64_t{t.year} * 525600 + (int64_t{t.day} + kBefore[m]) * 1440 + int64_t{t.hour} * 60 + t.minute;
}

bool Starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool RefusedByFormatHook(TDocumentFormat format, const ShortString& name) {
  ScanFormatHook hook = Engine_Settings().scan_format_hook;
  if (!hook) return false;
  uint8_t buf[256];
  buf[0] = static_cast<uint8_t>(name.size());
  std::memcpy(buf + 1, name.data(), name.size());
  return hook(1, format, buf) == 0;
}

// Whether an annotation of that name is already queued in the same folder:
// the queue is walked backwards while its records lie in that folder.
bool AnnotationQueued(const ShortString& name) {
  ScanWorkFile& f = Scan_Work_File();
  const std::string_view n = name.view();
  const size_t slash = n.rfind('\\');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : n.substr(0, slash + 1);
  TScanRecord r;
  for (int64_t i = f.Records() - 1; i >= 0; --i) {
    if (!f.Read_At(i, r)) break;
    const ShortString rname = r.Name();
    const std::string_view rn = rname.view();
    const size_t rs = rn.rfind('\\');
    const std::string_view rf = rs == std::string_view::npos ? std::string_view() : rn.substr(0, rs + 1);
    if (rf != folder) break;
    if (rn == n) return true;
  }
  return false;
}

// The fields of a record being queued.
struct Queued {
  ShortString name;
  int32_t time = 0;
  int32_t size = 0;
  TDocumentFormat format = 0;
  ShortString ident;
  uint16_t options = 0;
};

bool Append(const Queued& q) {
  TScanRecord r;
  r.SetName(q.name.view());
  r.SetTimeStamp(q.time);
  r.SetFileSize(q.size);
  r.SetClassText(q.ident.view());
  r.SetOptions(q.options);
  r.SetFormat(q.format);
  if (const int rc = Scan_Work_File().Append(r); rc != 0) {
    // Said in plain words: a full disk is the usual cause, and the user can mend it.
    if (rc == plat::kFsDiskFull)
      Err_Report(kErrWrite, Scan_Work_File_Path().str() + " - the disk is full");
    else
      Err_Report(kErrIO, "cannot write file " + Scan_Work_File_Path().str() + " Rc=" + std::to_string(rc));
    return false;
  }
  return true;
}

// Detection of a file whose rule asks for it; 0 becomes ByPass.
TDocumentFormat Detect(std::string_view path) {
  TDocumentFormat f = Fmt_Detect(ShortString(path), ShortString());
  return f == 0 ? kFmtByPass : f;
}

// A viewer format: one that the rich viewer shows, while its module is there
// to show it.
bool ViewerFormat(TDocumentFormat f) {
  if (!Wys_Is_Viewer_Format(f)) return false;
  int8_t& present = Scan_State().viewer_present;
  if (present < 0) present = Wys_Viewer_Present() ? 1 : 0;
  return present == 1;
}

void AnnotationCompanion(const ShortString& name);

}  // namespace

bool Scan_Date_Changed(int32_t stored, int32_t new_stamp, TDocumentFormat format, std::string_view name) {
  if (stored == new_stamp) return false;
  const bool exact = format == kFmtDbase || format == kFmtExternal || format == 43 || format == 45 || format == kFmtMail;
  // A stamp rounded up by 2 seconds on another file system.
  if (!exact && (stored & 1) && stored == new_stamp + 1) return false;
  if (format == kFmtMail && (Starts(name, "Mapi:") || Starts(name, "Public:"))) {
    int64_t a = 0, b = 0;
    if (!StampSeconds(stored, &a) || !StampSeconds(new_stamp, &b)) return false;
    const int64_t d = a > b ? a - b : b - a;
    return d >= 3 * 3600;
  }
  return true;
}

bool Scan_Latency_Passes(int32_t stamp, TDocumentFormat format, int32_t latency_minutes, int32_t now_stamp) {
  if (format == kFmtDbase || latency_minutes == 0) return true;
  const int64_t t = MinuteNumber(Dos_Unpack_Time(stamp));
  const int64_t now = MinuteNumber(Dos_Unpack_Time(now_stamp));
  if (t > now) return false;
  return now - t >= latency_minutes;
}

namespace {

bool LatencyPasses(int32_t stamp) {
  return Scan_Latency_Passes(stamp, Scan_State().format, Cfg().latency, Date_Now_Dos());
}

// The stored form of a name: relative to the index folder when it lies there.
ShortString StoredName(std::string_view name) {
  const ShortString& prefix = Scan_State().index_prefix;
  if (!prefix.empty() && name.size() > prefix.size() && Str_Upper(name.substr(0, prefix.size())) == prefix)
    return ShortString(name.substr(prefix.size()));
  return ShortString(name);
}

// The index's document of that stored name; 0 when it holds none.
int32_t StoredDocument(const ShortString& name) {
  int32_t document = 0, field = 0;
  Vtree_Find_Key(Db_Name_Tree(), name.view(), document, field);
  return Err_Flag() || !Vtree_Found() ? 0 : document;
}

}  // namespace

void Scan_Add_Document(std::string_view path, const TDosSearchRec& search, std::string_view document_name) {
  ScanState& s = Scan_State();
  const ShortString name = StoredName(document_name);
  if (s.filter) {
    uint8_t buf[256];
    buf[0] = static_cast<uint8_t>(name.size());
    std::memcpy(buf + 1, name.data(), name.size());
    if (s.filter(1, buf) == 0) return;
  }
  if (s.format == kFmtHtmlRaw) s.options = static_cast<uint16_t>((s.options & ~kRuleHtml) | kRuleWideLines);

  Queued rec;
  rec.name = name;
  rec.time = search.time;
  rec.size = search.size;
  rec.format = s.format;
  rec.ident = s.ident;
  rec.options = s.options;

  int32_t document = 0, field = 0;
  Vtree_Find_Key(Db_Name_Tree(), name.view(), document, field);
  if (Err_Flag()) return;
  const bool known = Vtree_Found();

  if (!known) {
    if (!LatencyPasses(rec.time)) return;
    if (rec.format == kFmtAutomatic) {
      rec.format = Detect(path);
      if (rec.format == kFmtByPass) {
        Scan_Report_Not_Indexed(name.view(), "format not recognised");
        s.last_unrecognised = name;
        return;
      }
    } else if ((rec.options & kRuleWysiwyg) && !s.zip_automatic) {
      if (Detect(path) != rec.format) rec.options &= static_cast<uint16_t>(~kRuleWysiwyg);
    }
    if (rec.format == kFmtWordPro) rec.options |= kRuleWysiwyg;
    if ((rec.options & kRuleWysiwyg) && ViewerFormat(rec.format)) rec.format = kFmtWysiwyg;
    if (rec.format == kFmtAnnotation && AnnotationQueued(rec.name)) return;
    if (RefusedByFormatHook(rec.format, rec.name)) return;
    if (!Append(rec)) return;
    Scan_Count(kScanExamined, 1);
    Scan_Count(kScanNew, 1);
    AnnotationCompanion(name);
    return;
  }

  TDocumentRecord stored;
  Db_Read_Doc_Record(stored, document);
  if (Err_Flag()) {
    Err_Report(kErrIxcRead, {});
    return;
  }
  uint16_t current_options = s.options;
  const TDocumentFormat stored_format = stored.Format();
  const bool date_changed = Scan_Date_Changed(stored.TimeStamp(), rec.time, s.format, name.view());
  if (rec.format == kFmtAutomatic) {
    const TDbOpenSettings& db = Db_Settings();
    if ((db.cfg_time > db.ixc_time || date_changed) && !Path_Is_Zip_Member(path)) {
      rec.format = Detect(path);
      if (rec.format == kFmtByPass) {
        Scan_Report_Not_Indexed(name.view(), "format not recognised");
        return;
      }
    } else {
      rec.format = stored_format;
    }
  } else if ((current_options & kRuleWysiwyg) && !s.zip_automatic) {
    if (Detect(path) != rec.format) current_options &= static_cast<uint16_t>(~kRuleWysiwyg);
  }
  if (rec.format == kFmtWordPro) rec.options |= kRuleWysiwyg;
  if ((current_options & kRuleWysiwyg) && ViewerFormat(rec.format)) rec.format = kFmtWysiwyg;
  Scan_Count(kScanExamined, 1);

  bool format_differs = stored_format != rec.format;
  if (format_differs) {
    const TDocumentFormat n = rec.format, o = stored_format;
    if ((n == 10 && o == 6) || (n == 25 && o == 42) || (n == 34 && o == 48) ||
        (o == kFmtWysiwyg && (current_options & kRuleWysiwyg)) || (o == kFmtHtmlRaw && (current_options & kRuleHtml)))
      format_differs = false;
  }
  if (rec.format == kFmtHtmlRaw) current_options = static_cast<uint16_t>(stored.Options());
  const bool latency = LatencyPasses(rec.time);
  if (!latency) format_differs = false;
  const uint16_t stored_options = static_cast<uint16_t>(stored.Options());
  const bool changed = latency && (date_changed || format_differs || stored.ClassText() != s.ident ||
                                   (current_options & ~stored_options) != 0 || !stored.Complete());
  if (!changed) {
    if (Zud_Test_Doc_Bit(document)) Scan_Count(kScanKept, 1);
    Zud_Clear_Doc_Bit(document);
    AnnotationCompanion(name);
    return;
  }
  // Changed: its bit stays set, so the old version is de-indexed.
  if (Zud_Add_Flag()) {
    AnnotationCompanion(name);
    return;
  }
  if (rec.format == kFmtAnnotation && AnnotationQueued(rec.name)) return;
  if (RefusedByFormatHook(rec.format, rec.name)) return;
  if (!Append(rec)) return;
  Scan_Count(kScanChanged, 1);
  AnnotationCompanion(name);
}

bool Scan_Known_Unchanged(std::string_view document_name, int32_t time, TDocumentFormat format) {
  const ShortString name = StoredName(document_name);
  const int32_t document = StoredDocument(name);
  if (document == 0) return false;
  TDocumentRecord stored;
  Db_Read_Doc_Record(stored, document);
  if (Err_Flag()) return false;
  if (Scan_Date_Changed(stored.TimeStamp(), time, format, name.view())) return false;
  if (Zud_Test_Doc_Bit(document)) Scan_Count(kScanKept, 1);
  Zud_Clear_Doc_Bit(document);
  return true;
}

bool Scan_Parts_Kept(std::string_view path, const TDosSearchRec& search, std::string_view message_name,
                     TDocumentFormat format, int32_t& counter) {
  ScanState& s = Scan_State();
  // A host that filters names sees every one; changed options (a format
  // switched on or off) may change what the parts give.
  if (s.filter || Db_Settings().cfg_time > Db_Settings().ixc_time) return false;
  const ShortString name = StoredName(message_name);
  const int32_t document = StoredDocument(name);
  if (document == 0) return false;
  TDocumentRecord stored;
  Db_Read_Doc_Record(stored, document);
  if (Err_Flag() || stored.Format() != format || !stored.Complete() || !LatencyPasses(search.time) ||
      Scan_Date_Changed(stored.TimeStamp(), search.time, format, name.view()))
    return false;
  s.format = format;
  ++counter;
  Scan_Add_Document(path, search, message_name);
  // Its parts are the documents named after it: "name (part)   [n]", and
  // what lies inside them after that.
  const std::string prefix = name.str() + " (";
  if (prefix.size() > ShortString::kMax) return true;
  Vtree_Walk_Keys(Db_Name_Tree(), ShortString(prefix), [&](const ShortString& key, int32_t part, int32_t) {
    if (key.size() < prefix.size() || key.view().substr(0, prefix.size()) != prefix) return false;
    Scan_Count(kScanFound, 1);
    Scan_Count(kScanExamined, 1);
    ++counter;
    if (Zud_Test_Doc_Bit(part)) Scan_Count(kScanKept, 1);
    Zud_Clear_Doc_Bit(part);
    return true;
  });
  return true;
}

bool Scan_Kept_As_Text(std::string_view document_name, const TDosSearchRec& search) {
  ScanState& s = Scan_State();
  if (s.filter) return false;
  const ShortString name = StoredName(document_name);
  const int32_t document = StoredDocument(name);
  if (document == 0) return false;
  TDocumentRecord stored;
  Db_Read_Doc_Record(stored, document);
  if (Err_Flag()) return false;
  // What Scan_Add_Document compares, with the document read as text: the
  // bytes matter only to a new or changed document, or under a newer KELM.CFG.
  if (stored.Format() != kFmtText || Db_Settings().cfg_time > Db_Settings().ixc_time) return false;
  if (Scan_Date_Changed(stored.TimeStamp(), search.time, kFmtText, name.view())) return false;
  const bool latency = Scan_Latency_Passes(search.time, kFmtText, Cfg().latency, Date_Now_Dos());
  return !latency || (stored.ClassText() == s.ident && (s.options & ~static_cast<uint16_t>(stored.Options())) == 0 &&
                      stored.Complete());
}

bool Scan_Unrecognised_Again(std::string_view document_name, const TDosSearchRec& search, int32_t& counter) {
  ScanState& s = Scan_State();
  if (s.filter) return false;
  const ShortString name = StoredName(document_name);
  int32_t document = 0, field = 0;
  Vtree_Find_Key(Db_Name_Tree(), name.view(), document, field);
  if (Err_Flag() || Vtree_Found() || !Scan_Latency_Passes(search.time, kFmtAutomatic, Cfg().latency, Date_Now_Dos()))
    return false;
  // Scan_File of a copy that no container takes, then Scan_Add_Document of a
  // new document whose detection gives no format.
  s.format = kFmtAutomatic;
  Scan_Count(kScanFound, 1);
  Scan_Debug_Log(std::string("    ") + Fmt_Short_Name(kFmtAutomatic).str() + " " + std::string(document_name));
  Msg_Send_Busy();
  ++counter;
  Scan_Report_Not_Indexed(name.view(), "format not recognised");
  s.last_unrecognised = name;
  return true;
}

void Scan_Keep_Document(std::string_view document_name) {
  ScanState& s = Scan_State();
  const int32_t document = StoredDocument(StoredName(document_name));
  if (document == 0 || !Zud_Test_Doc_Bit(document)) return;
  Zud_Clear_Doc_Bit(document);
  Scan_Count(kScanKept, 1);
  ++s.kept_unread;
}

namespace {

// An annotation file beside a document is indexed with it when annotation
// indexing is on and the file holds a note.
void AnnotationCompanion(const ShortString& name) {
  ScanState& s = Scan_State();
  if (!Cfg().annotation_indexing || s.format == kFmtDbase) return;
  const ShortString up = Str_Upper(name.view());
  if (up.size() >= 4 && up.view().substr(up.size() - 4) == ".ANN") return;
  ShortString ann = Path_Annotation_File(name.view());
  if (ann.empty()) return;
  const ShortString stored = StoredName(ann.view());
  plat::File f;
  plat::FileOptions o;
  if (f.Open(ann.view(), o) != 0) return;
  uint32_t stamp = 0;
  f.GetDosTime(&stamp);
  std::string text;
  char buf[4096];
  size_t done = 0;
  while (text.size() < (1 << 20) && f.Read(buf, sizeof buf, &done) == 0 && done > 0) text.append(buf, done);
  f.Close();
  int64_t size = 0;
  bool qualifies = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 80) line.resize(80);
    size += static_cast<int64_t>(line.size()) + 2;
    if (line.size() < 18 && line.find(" NOTE ") != std::string::npos) qualifies = true;
    at = end + 1;
  }
  if (!qualifies) return;
  TDosSearchRec rec;
  rec.time = static_cast<int32_t>(stamp);
  rec.size = static_cast<int32_t>(size > INT32_MAX ? INT32_MAX : size);
  const TDocumentFormat saved = s.format;
  s.format = kFmtAnnotation;
  Scan_Add_Document(ann.view(), rec, stored.view());
  s.format = saved;
}

}  // namespace

}  // namespace kelm
