#include "engine/input/dispatch/doc_dispatch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/files/path_forms.h"
#include "engine/core/files/temp_files.h"
#include "engine/core/instance_state.h"
#include "engine/core/config/index_config.h"
#include "engine/input/byte_source.h"
#include "engine/input/bridges/dms_bridge.h"
#include "engine/input/doc_paths.h"
#include "engine/input/doc_slots.h"
#include "engine/input/mail/eml_documents.h"
#include "engine/input/bridges/external_bridge.h"
#include "engine/input/format_detect.h"
#include "engine/input/sources/ftp_documents.h"
#include "engine/input/input_convert.h"
#include "engine/input/input_settings.h"
#include "engine/input/line_layer.h"
#include "engine/input/bridges/mail_bridge.h"
#include "engine/input/memory_image.h"
#include "engine/input/mail/msg_attachment.h"
#include "engine/input/bridges/pdf_bridge.h"
#include "engine/input/sources/notes_source.h"
#include "engine/input/readers/data/dbase_reader.h"
#include "engine/input/reader_registry.h"
#include "engine/input/readers/data/module_converters.h"
#include "engine/input/dispatch/office_readers.h"
#include "engine/input/readers/text/text_readers.h"
#include "engine/input/rich_html.h"
#include "engine/input/bridges/viewer_formats.h"
#include "engine/input/sources/web_documents.h"
#include "engine/input/bridges/sql_bridge.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {

// A temporary copy is erased with its name: one of the engine's own names
// is given out again, not held until the names run out.
void Delete_Copy(const ShortString& copy) {
  if (!Path_Temp_File_Remove(copy.view())) plat::DeleteFile(copy.view());
}

}  // namespace

namespace {

struct DispatchTables {
  PreOpenHook steps[static_cast<int>(PreOpenStep::kCount)] = {};
  FormatReaderEntry readers[256] = {};
  // The readers and steps of the families built into the engine.
  DispatchTables() {
    readers[kFmtEml] = readers[kFmtMht] = Eml_Reader_Entry();
    steps[static_cast<int>(PreOpenStep::kEmlPart)] = Eml_Pre_Open_Step;
    steps[static_cast<int>(PreOpenStep::kMailItem)] = Mal_Pre_Open_Step;
    steps[static_cast<int>(PreOpenStep::kMsgAttachment)] = Msg_Attachment_Pre_Open_Step;
    steps[static_cast<int>(PreOpenStep::kRemote)] = Web_Pre_Open_Step;
    steps[static_cast<int>(PreOpenStep::kDms)] = Dms_Pre_Open_Step;
    readers[kFmtExternal] = {Ext_Bridge_Next_Char, nullptr, kOpenCannot, Ext_Bridge_Seek, Ext_Bridge_Close};
    readers[kFmtPdf] = {Pdf_Next_Char, nullptr, kOpenCannot, Pdf_Seek, Pdf_Close};
  }
};
DispatchTables& Tables() { return State<DispatchTables>(); }

// A registered entry of the format, else the one of the readers built in.
const FormatReaderEntry& Reader_Entry(TDocumentFormat f) {
  const FormatReaderEntry& e = Tables().readers[f];
  return e.reader || e.open_step ? e : Office_Reader_Entry(f);
}

bool Is_Memory_Image_Format(TDocumentFormat f) {
  switch (f) {
    case 52: case 54: case 55: case 56: case 60: case 61: case 62: case 63: case 64: case 65:
      return true;
    default:
      return false;
  }
}

// The reader of the formats built here; registered readers of the other
// families come from Doc_Register_Reader.
TReaderProc Builtin_Reader(TDocumentFormat f) {
  switch (f) {
    case 2: return Text_Next_Char;
    case 8: return Source_Next_Char;
    case 39: return Transcript_Next_Char;
    case 40: return Sgml_Next_Char;
    case 49: return Html_Next_Char;
    case 50: case 66: return Html_Raw_Next_Char;
    case kFmtMail: return Mal_Next_Char;
    default: return nullptr;
  }
}

// Releases the compound-file references of the source.
void Release_Ole() {
  ReaderState& r = Rdr();
  Stg_Release(r.ole_stream);
  Stg_Release(r.ole_sub_storage);
  Stg_Release(r.ole_storage);
}

void Close_File() {
  ReaderState& r = Rdr();
  if (r.file) {
    r.file->Close();
    delete r.file;
    r.file = nullptr;
  }
  std::free(r.converted);
  r.converted = nullptr;
  r.converted_length = 0;
  r.converted_position = 0;
}

bool Has_Ole_Magic() {
  const ReaderState& r = Rdr();
  return r.block_count >= 4 && r.block[0] == 0xD0 && r.block[1] == 0xCF && r.block[2] == 0x11 &&
         r.block[3] == 0xE0;
}

// Chooses the stream to read from a compound file. Returns 0 to go on, or an
// open result.
int16_t Open_Ole_Source(const ShortString& path) {
  ReaderState& r = Rdr();
  if (Path_Is_Obd_Member(path.view())) {
    Stg_Open_Storage(Doc_Container_File(path).str().c_str(), kStgmRead | kStgmShareDenyWrite, r.ole_storage);
    if (r.ole_storage) Stg_Open_Sub_Storage(r.ole_storage, Doc_Member_Name(path), r.ole_sub_storage);
  } else if (Stg_Is_Storage_File(path.str().c_str()) == plat::kS_OK) {
    Stg_Open_Storage(path.str().c_str(), kStgmRead | kStgmShareDenyWrite, r.ole_storage);
  }
  TStgStorage root = r.ole_sub_storage ? r.ole_sub_storage : r.ole_storage;
  if (!root) {
    Release_Ole();
    return kOpenCannot;
  }
  const auto open = [&](std::string_view name) {
    if (!r.ole_stream) Stg_Open_Stream(root, r.ole_stream, ShortString(name));
  };
  switch (r.Format) {
    case 25: case 42: open("WordDocument"); break;
    case 6: case 10: open("PerfectOffice_Main"); break;
    case 47: open("Text_Content"); open("PP40"); open("PowerPoint Document"); break;
    case 32: case 52: open("WorkBook"); open("Workbook"); open("Book"); break;
    // Works files name their text stream "MN0"; the control-prefixed form
    // is tried after it.
    case 34: case 48: open("MN0"); open(std::string_view("\x03MN0", 4)); break;
    default: break;
  }
  if (!r.ole_stream) {
    // A registered open step may read the storage itself (message files).
    if (Reader_Entry(r.Format).open_step && r.Format == 54) return 0;
    Release_Ole();
    if (r.Format == 32) {
      Rdr_Position(0);
      return 0;
    }
    return kOpenCannot;
  }
  r.block_size = kBlockBytes;
  r.block_count = kBlockBytes;
  r.block_index = kBlockBytes + 1;
  return 0;
}

// The header tests and title scan of the formats read here.
int16_t Builtin_Open_Step() {
  ReaderState& r = Rdr();
  switch (r.Format) {
    case 49: case 50: case 66:
      if (Input_Meta_Titles()) Html_Title();
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace

bool Doc_Can_Read_Apart(const ShortString& path, TDocumentFormat format) {
  const std::string_view p = path.view();
  if (format <= 1 || format == kFmtAutomatic || format == kFmtMail || format == kFmtExternal ||
      format == kFmtSql || format == 61 || format == kFmtNotes)  // 61: ACT! contacts; SQL and Notes records through their modules
    return false;
  if (format == kFmtHangul || format == kFmtFlash) return false;  // converted by an outside module
  if (Doc_Is_Url(path) || Path_Is_Dms_Item(p) || Doc_Is_Mail_Item(p) || Path_Is_Zip_Member(p) ||
      Path_Is_Chm_Member(p) || Path_Is_Obd_Member(p) || Doc_Has_Msg_Part(p))
    return false;
  const DispatchTables& t = Tables();
  if (Doc_Has_Eml_Part(p) && t.steps[static_cast<int>(PreOpenStep::kEmlPart)] != Eml_Pre_Open_Step) return false;
  const FormatReaderEntry& e = t.readers[format];
  if (format == kFmtEml || format == kFmtMht) return e.open_step == Eml_Reader_Entry().open_step && e.reader == Eml_Reader_Entry().reader;
  if (e.reader || e.open_step) return false;  // registered: an outside module's
  if (Builtin_Reader(format)) return true;
  const FormatReaderEntry& office = Office_Reader_Entry(format);
  return office.reader || office.open_step;
}

MailFetch Doc_Mail_Fetch(const ShortString& path, TDocumentFormat format) {
  const std::string_view p = path.view();
  if (!Doc_Is_Mail_Item(p) || Doc_Is_Url(path) || Path_Is_Dms_Item(p)) return MailFetch::kAtTurn;
  const DispatchTables& t = Tables();
  if (t.steps[static_cast<int>(PreOpenStep::kMailItem)] != Mal_Pre_Open_Step) return MailFetch::kAtTurn;
  const bool attachment = Mal_Is_Attachment_Name(p);
  if (format == kFmtMail) {
    // A message: its text is the open's whole source.
    const FormatReaderEntry& e = t.readers[kFmtMail];
    if (attachment || e.reader || e.open_step || e.close) return MailFetch::kAtTurn;
  } else if (!attachment || format <= 1 || format == kFmtAutomatic || format == kFmtExternal) {
    // Detection (the automatic format) reads before the mail step.
    return MailFetch::kAtTurn;
  }
  if (!Mal_Bridge_Load()) return MailFetch::kAtTurn;  // the open then fails alone
  return Mal_Is_Archive_Member_Name(p) ? MailFetch::kHere : MailFetch::kApart;
}

DocMailPreload Doc_Preload_Mail(const ShortString& path, TDocumentFormat format) {
  DocMailPreload out;
  auto pre = std::make_unique<MailPreload>();
  Mal_Fetch(path, *pre);
  out.apart = true;
  // An attachment's copy is what the rest of the open reads (a member of it
  // is extracted at the open's turn).
  if (pre->attachment && pre->fetched) out.apart = path.view().back() != ')' && Doc_Can_Read_Apart(pre->temp, format);
  out.preload = std::move(pre);
  return out;
}

void Doc_Set_Pre_Open_Step(PreOpenStep step, PreOpenHook hook) {
  Tables().steps[static_cast<int>(step)] = hook;
}

void Doc_Register_Reader(TDocumentFormat format, const FormatReaderEntry& entry) {
  Tables().readers[format] = entry;
}

bool Doc_Seek_Hook(TDocumentFormat format) {
  const FormatReaderEntry& e = Reader_Entry(format);
  return e.seek && e.seek();
}

namespace {
bool Run_Step(PreOpenStep step, ShortString& path) {
  PreOpenHook h = Tables().steps[static_cast<int>(step)];
  return h ? h(path) : true;
}
}  // namespace

bool Doc_Fetch_Remote(ShortString& path) {
  if (!Doc_Is_Url(path)) return true;
  bool ftp_site = false;
  const bool ok = Ftp_Pre_Open_Step(path, &ftp_site);
  if (ftp_site) return ok;
  return Run_Step(PreOpenStep::kRemote, path);
}

bool Doc_Fetch_Dms_Item(ShortString& path) {
  if (!Path_Is_Dms_Item(path.view())) return true;
  return Run_Step(PreOpenStep::kDms, path);
}

bool Doc_Fetch_Mail_Item(ShortString& path) {
  if (!Doc_Is_Mail_Item(path.view())) return true;
  return Run_Step(PreOpenStep::kMailItem, path);
}

// A mail-store message keeps its name through the mail step: ".MSG" or
// ".EML" in its subject names no part of a file.
bool Doc_Extract_Msg_Attachment(ShortString& path) {
  if (!Doc_Has_Msg_Part(path.view()) || Doc_Is_Mail_Item(path.view())) return true;
  return Run_Step(PreOpenStep::kMsgAttachment, path);
}

bool Doc_Extract_Eml_Part(ShortString& path) {
  if (!Doc_Has_Eml_Part(path.view()) || Doc_Is_Mail_Item(path.view())) return true;
  return Run_Step(PreOpenStep::kEmlPart, path);
}

int16_t Doc_Open_File(const ShortString& path) {
  ReaderState& r = Rdr();
  r.block_size = kBlockBytes;
  r.block_index = kBlockBytes + 1;
  r.block_count = kBlockBytes;
  ShortString file_path = path;
  if (r.Format == kFmtDbase) {
    // A record of a table: the table is opened by the record's name, and the
    // table file is the document file.
    if (!Dbf_Open_Record(path)) return kOpenCannot;
    file_path = Dbf_Table_Path();
  } else if (Path_Is_Zip_Member(path.view()) || Path_Is_Chm_Member(path.view())) {
    if (!Doc_Member_Copy(path)) return kOpenCannot;
    r.temporary_copy = true;
    file_path = r.DocumentPath;
  } else if (Path_Is_Obd_Member(path.view())) {
    file_path = Doc_Container_File(path);
  }
  auto* f = new plat::File;
  plat::FileOptions o;
  o.access = plat::FileAccess::kRead;
  o.share = plat::FileShare::kDenyNone;
  const int io = f->Open(file_path.view(), o);
  if (io != 0) {
    delete f;
    if (r.Format == kFmtDbase) Dbf_Close_Table();
    // "In use" (3) is what another's open gives: here a sharing or lock
    // violation (32, 33), which the file layer reports where Windows file
    // calls of old reported 5. A 5 here is a file this process may not read
    // (its permissions), which no wait will open: it cannot be opened (1).
    return (io == 32 || io == 33) ? kOpenInUse : kOpenCannot;
  }
  r.file = f;
  return kOpenOk;
}

namespace {
// The state a document left behind.
void Reset_For_Open(ReaderState& r) {
  r.original_format = 0;
  r.rich_converted = false;
  r.delete_at_close.clear();
  r.external_converted.clear();
  MemImage_Init(r.image);
  r.DocumentTitle.clear();
  if (!r.keep_path) r.temporary_copy = false;
  r.file = nullptr;
  r.converted = nullptr;
  r.ole_stream = nullptr;
  r.ole_storage = nullptr;
  r.ole_sub_storage = nullptr;
  r.ReaderProc = nullptr;
}

// The format (detected when automatic) and the local file the path stands
// for. 0 to go on, or an open result.
int16_t Resolve_Source(ShortString& path) {
  ReaderState& r = Rdr();
  if (r.Format == kFmtAutomatic && Doc_Has_Msg_Part(path.view())) {
    // A message attachment is detected from its copy: the path names no
    // file until the copy exists.
    if (!Doc_Extract_Msg_Attachment(path)) return kOpenCannot;
  }
  if (r.Format == kFmtAutomatic && Doc_Is_Url(path)) {
    // A web document is detected from its fetched copy.
    if (!Doc_Fetch_Remote(path)) return kOpenCannot;
  }
  if (r.Format == kFmtAutomatic) {
    r.Format = 0;
    const TDocumentFormat f = Fmt_Detect(path);
    if (f < 2 || f == kFmtCannotOpen) return kOpenWrongFormat;
    r.Format = f;
  }
  if (r.Format <= 1) return kOpenWrongFormat;

  // A record of a table is named by the table, the record and a title taken
  // from the record: no path form of another source.
  if (r.Format != kFmtDbase && (!Doc_Fetch_Remote(path) || !Doc_Fetch_Dms_Item(path) || !Doc_Fetch_Mail_Item(path) ||
      !Doc_Extract_Msg_Attachment(path) || !Doc_Extract_Eml_Part(path)))
    return kOpenCannot;
  if (r.Format == kFmtExternal && Cfg().foreign_file_system) {
    // The module hands out a local copy, read in its own format. This comes
    // before the rich conversion: the module's name is no file the converter
    // could read, while the copy, in a viewer format, can be converted.
    const int16_t copied = Ext_Bridge_Request_Copy(path);
    if (copied != kOpenOk) return copied;
  }
  return kOpenOk;
}

// Rich conversion: the document is read as the HTML file made of it.
void Rich_Convert(ShortString& path) {
  ReaderState& r = Rdr();
  if (!(r.Options & kOptHtml) || !(Wys_Is_Viewer_Format(r.Format) || r.Format == 50) || r.Format == 2 ||
      r.Format == 8)
    return;
  const bool source_is_copy = r.temporary_copy;
  const ShortString source = r.DocumentPath;
  ShortString html;
  if (!Kvhtml_Convert(path, html)) {
    r.Options &= static_cast<uint16_t>(~kOptHtml);
    return;
  }
  r.original_format = r.Format;
  if (source_is_copy) {
    plat::DeleteFile(source.view());
    r.temporary_copy = false;
  }
  path = html;
  r.DocumentPath = html;
  r.Format = 50;
  r.Options |= kOptWideLines;
  r.LineWidth = static_cast<int16_t>(std::clamp(Input_Wide_Width() - 2, 8, 226));
  r.rich_converted = true;
}

// The positions and counters every reader starts from.
void Common_Start(ReaderState& r) {
  Rdr_Reset_Line_State();
  r.AbsolutePosition = r.SecondaryPosition = r.ExtraPosition = 0;
  r.block_size = kBlockBytes;  // readers of 512-byte blocks set theirs at open
  r.ParagraphNumber = Input_Settings().paragraphs_from_2 ? 2 : 1;
  r.WordNumber = 0;
  r.CurrentChar = 14;
  r.PageNumber = 1;
  r.WordCount = 0;
  r.codes_since_seek = 0;
  r.words_since_seek = 0;
  r.stalled_calls = 0;
  r.aborted = false;
}

// The sources that are no file read here: a mail item, an outside module's
// document, a data source's record, a converter's whole source. True when
// the format is one of them, with its open result.
bool Open_Whole_Source(const ShortString& path, const FormatReaderEntry& reg, int16_t* result) {
  ReaderState& r = Rdr();
  *result = kOpenOk;
  if (r.Format == kFmtMail) {
    // A mail item has no file: the mail store gives it whole.
    if (!Mal_Open_Item(path)) {
      *result = kOpenCannot;
      return true;
    }
  } else if (r.Format == kFmtExternal || r.Format == kFmtPdf) {
    // The outside module reads the document.
    const int16_t through = r.Format == kFmtExternal ? Ext_Bridge_Open(path) : Pdf_Bridge_Open(path);
    if (through != kOpenOk) {
      Doc_Close_Reader();
      *result = through;
      return true;
    }
  } else if (r.Format == kFmtSql) {
    // A record of a data source: the SQL module opens and reads it.
    if (!Sql_Open_Record(path)) {
      *result = kOpenCannot;
      return true;
    }
  } else if (reg.opens_source) {
    MemImage_Reset(r.image);
    if (!reg.open_step()) {
      Doc_Close_Reader();
      *result = reg.fail_result;
      return true;
    }
    MemImage_Set_Valid(r.image);
    r.DocumentSize = r.image.length;
    r.AbsolutePosition = r.SecondaryPosition = r.ExtraPosition = 0;
  } else {
    return false;
  }
  Line_Next_Char();
  return true;
}

// The document file: opened, its compound-file stream chosen, then the
// format's open step and header test.
int16_t Open_File_Source(ShortString& path, const FormatReaderEntry& reg) {
  ReaderState& r = Rdr();
  if (r.Format == kFmtWysiwyg) {
    // The viewer gives plain text: no markup to filter.
    r.markup_filter = false;
    r.Options &= static_cast<uint16_t>(~kOptVentura);
  }
  // A Flash movie is read as the HTML page its module makes of it.
  const bool caller_copy = r.temporary_copy;
  if (r.Format == kFmtFlash && !Swf_Convert(path, ShortString::kMax)) return kOpenCannot;
  const int16_t opened = Doc_Open_File(path);
  if (opened != kOpenOk) {
    // A copy made by this open (a member's, a converted movie's) goes now:
    // no close follows a failed open.
    if (r.temporary_copy && !caller_copy) {
      Doc_Member_Erase();
      r.temporary_copy = false;
    }
    return opened;
  }
  int64_t size = 0;
  r.file->Size(&size);
  r.DocumentSize = static_cast<int32_t>(size > INT32_MAX ? INT32_MAX : size);
  Rdr_Fill_Buffer();

  int16_t result = 0;
  // The viewer reads a compound file itself: no stream of it is chosen here.
  if (r.Format != kFmtDbase && r.Format != kFmtWysiwyg && Has_Ole_Magic()) {
    result = Open_Ole_Source(path);
  } else {
    Rdr_Position(0);
  }
  if (result == 0 && Builtin_Reader(r.Format)) {
    // Text of the plain-text family arrives in UTF-8 or a declared charset:
    // it is read as converted into the engine's code page.
    if (Input_Convert_Source()) r.DocumentSize = r.converted_length;
    r.block_size = kBlockBytes;
    r.block_count = kBlockBytes;
    r.block_index = kBlockBytes + 1;
    result = Builtin_Open_Step();
    Rdr_Position(0);
  } else if (result == 0 && reg.open_step) {
    if (Is_Memory_Image_Format(r.Format)) MemImage_Reset(r.image);
    if (!reg.open_step()) {
      result = reg.fail_result;
    } else if (Is_Memory_Image_Format(r.Format)) {
      MemImage_Set_Valid(r.image);
      r.DocumentSize = r.image.length;
      // The image is read from its first byte, whatever the converter's own
      // reading did to the positions.
      r.AbsolutePosition = r.SecondaryPosition = r.ExtraPosition = 0;
    }
  }
  if (result != 0) {
    Doc_Close_Reader();
    return result;
  }
  Line_Next_Char();
  return kOpenOk;
}

int16_t Open_Reader(const ShortString& in_path) {
  ReaderState& r = Rdr();
  ShortString path = in_path;
  Reset_For_Open(r);
  if (const int16_t resolved = Resolve_Source(path); resolved != kOpenOk) return resolved;
  Rich_Convert(path);

  const FormatReaderEntry& reg = Reader_Entry(r.Format);
  TReaderProc reader = Builtin_Reader(r.Format);
  if (!reader && Is_Memory_Image_Format(r.Format) && reg.open_step) reader = MemImage_Next_Char;
  if (!reader) reader = reg.reader;
  if (!reader) return kOpenWrongFormat;
  r.ReaderProc = reader;

  Common_Start(r);
  int16_t result = kOpenOk;
  if (Open_Whole_Source(path, reg, &result)) return result;
  return Open_File_Source(path, reg);
}
}  // namespace

int16_t Doc_Open_Reader(const ShortString& path) {
  const int16_t result = Open_Reader(path);
  ReaderState& r = Rdr();
  // A failure before the source was opened leaves the pre-open step's copy.
  if (result != kOpenOk && !r.delete_at_close.empty()) {
    Delete_Copy(r.delete_at_close);
    r.delete_at_close.clear();
  }
  if (result != kOpenOk && r.rich_converted) {
    Kvhtml_Delete_Output();
    r.rich_converted = false;
  }
  if (result != kOpenOk) Ext_Bridge_Release_Copy();
  return result;
}

void Doc_Close_Reader() {
  ReaderState& r = Rdr();
  r.DocumentTimeStamp = 0;
  r.part_time_stamp = false;
  if (r.image.valid || r.image.bytes) MemImage_Clear(r.image);
  const FormatReaderEntry& reg = Reader_Entry(r.Format);
  if (reg.close) reg.close();
  Release_Ole();
  Close_File();
  Ext_Bridge_Release_Copy();
  if (r.temporary_copy) {
    Doc_Member_Erase();
    r.temporary_copy = false;
  }
  if (r.rich_converted) {
    Kvhtml_Delete_Output();
    r.rich_converted = false;
  }
  if (!r.delete_at_close.empty()) {
    Delete_Copy(r.delete_at_close);
    r.delete_at_close.clear();
  }
  r.ReaderProc = nullptr;
  r.ident.clear();
}

}  // namespace kelm
