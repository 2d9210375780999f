#include "engine/instance/multiplex.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/paged_memory.h"
#include "engine/core/strings/short_string.h"
#include "engine/input/bridges/viewer_formats.h"
#include "engine/input/reader_context.h"
#include "engine/instance/doc_text_file.h"
#include "engine/instance/export_frame.h"
#include "engine/instance/instances.h"
#include "engine/retrieval/browse/browsing.h"
#include "engine/retrieval/browse/document_data_codes.h"
#include "engine/retrieval/browse/hit_views.h"
#include "platform/win/module_loader.h"

namespace kelm {

namespace {

int32_t Low32(intptr_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uintptr_t>(v))); }
int16_t Low16(intptr_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uintptr_t>(v))); }
bool Switch(intptr_t v) { return Low32(v) != 0; }

// A cell holding the address of a caller's NUL-terminated text.
ShortString TextAt(intptr_t cell) { return ShortString::FromPChar(reinterpret_cast<const char*>(cell)); }

// Whether the HTML export module is there: looked for once an instance
// (0 not yet, 1 present, 2 absent).
struct HtmlExportModule {
  int8_t state = 0;
};

// The codes trust their cells in the original interface; here a missing cell
// is refused with an error instead of being followed.
bool NeedCell(const intptr_t* cell, int16_t code) {
  if (cell) return true;
  Err_Report(kErrFailure, "KELM_Multiplex code " + std::to_string(code) + ": parameter cell missing");
  return false;
}

// The codes that set or read one of the engine's settings, or call one
// routine with a value: false for any other code.
bool SettingCode(int16_t code, intptr_t* p, intptr_t* o) {
  EngineSettings& s = Engine_Settings();
  switch (code) {
    case 1:
      if (NeedCell(p, code)) s.common_word_threshold = Low32(*p);
      return true;
    case 2:
      if (NeedCell(p, code)) s.accept_other_index_version = Switch(*p);
      return true;
    case 3:
      if (!NeedCell(p, code)) return true;
      // The display line width the line layer breaks the open document's
      // lines at; the next document open sets it again.
      if (Low32(*p) == 0)
        *p = Rdr().LineWidth;
      else
        Rdr().LineWidth = static_cast<int16_t>(Low16(*p));
      return true;
    case 4:
      if (NeedCell(p, code)) Msg_Set_Message_Number(Low32(*p));
      return true;
    case 8: {
      if (!NeedCell(p, code) || !NeedCell(o, code)) return true;
      ShortString uid = TextAt(*p);
      uid += ' ';
      uid += TextAt(*o).view();
      if (uid.size() > kAuditUidMax) uid.resize(kAuditUidMax);
      s.audit_uid = uid;
      return true;
    }
    case 9:
      if (NeedCell(p, code)) *p = Vm_Blocks_In_Use();
      return true;
    case 10:
      if (NeedCell(p, code)) Err_Set_Message_Boxes(Switch(*p));
      return true;
    case 11:
      if (NeedCell(p, code)) s.sql_bridge_at_open = Switch(*p);
      return true;
    case 12:
      if (NeedCell(p, code)) {
        const int32_t v = Low32(*p);
        s.conflation_mode = v == 0 ? 0 : v == 2 ? 2 : 1;
      }
      return true;
    case 14:
      if (NeedCell(p, code)) s.keep_tabs = Switch(*p);
      return true;
    case 21:
      if (NeedCell(p, code)) {
        ShortString t = TextAt(*p);
        if (!t.empty()) s.synonym_request_char = t[0];
      }
      return true;
    case 25:
      if (NeedCell(p, code)) s.scan_date_limit = Low32(*p);
      return true;
    case 26:
      if (NeedCell(p, code)) s.result_template_once = Switch(*p);
      return true;
    case 27:
      if (NeedCell(p, code)) s.link_growth_correction = Switch(*p);
      return true;
    case 29:
      if (NeedCell(p, code)) s.scan_format_hook = reinterpret_cast<ScanFormatHook>(*p);
      return true;
    case 31:
      if (NeedCell(p, code)) s.next_unfound_format = Low16(*p);
      return true;
    case 34:
      if (NeedCell(p, code)) Err_Set_Date_Prefix(Switch(*p));
      return true;
    case 35:
      if (NeedCell(p, code)) s.alternative_snippets = Switch(*p);
      return true;
    case 36:
      if (NeedCell(p, code)) Err_Set_Callback(reinterpret_cast<ErrorCallback>(*p));
      return true;
    case 39:
      Htmlview_Build_Hit_Snippets();
      return true;
    case 40:
      if (NeedCell(p, code)) *p = Inst_Current_Handle();
      return true;
    case 102:
      s.next_rich_conversion_marked = true;
      return true;
    case 104:
      if (NeedCell(o, code)) *o = 0;
      return true;
    case 107:
      if (NeedCell(p, code)) s.next_unfound_open_options = Low16(*p);
      return true;
    case 109:
      if (NeedCell(p, code)) {
        ShortString folder = TextAt(*p);
        if (folder.empty() || folder.back() != '\\') folder += '\\';
        s.agent_folder = folder;
      }
      return true;
    case 110:
      if (NeedCell(p, code)) s.close_index_every_default = Low32(*p);
      return true;
    case 112:
      if (NeedCell(p, code)) s.caller_value = Low32(*p);
      return true;
    case 113:
      if (NeedCell(p, code)) *p = s.caller_value;
      return true;
    case 114:
      if (NeedCell(p, code)) s.strict_deindexing = Switch(*p);
      return true;
    case 121:
      if (NeedCell(p, code)) s.whole_list_subfind_sizing = Switch(*p);
      return true;

    default:
      return false;
  }
}

// The hit navigation snippets into the caller's buffer: 0..5, or the
// linked pair 6 and 7, 256 bytes each.
void HitSnippetsInto(int16_t code, intptr_t* p, intptr_t* o) {
  if (!NeedCell(p, code) || !NeedCell(o, code) || *o == 0) return;
  const int32_t which = Low32(*p);
  if (which != 0 && which != 1) return;
  char* out = reinterpret_cast<char*>(*o);
  const int first = which == 0 ? 0 : 6, count = which == 0 ? 6 : 2;
  for (int i = 0; i < count; ++i) {
    std::memset(out + i * kHitSnippetBytes, 0, kHitSnippetBytes);
    const std::string& t = Htmlview_Snippet(first + i);
    std::memcpy(out + i * kHitSnippetBytes, t.data(), std::min(t.size(), kHitSnippetBytes - 1));
  }
}

// The open document as a temporary hit page; its path at P.
void HitPageInto(int16_t code, intptr_t* p) {
  if (!NeedCell(p, code) || *p == 0 || !Browse_Document_Is_Open()) return;
  HitViewSource doc;
  doc.path = Browse_Current_Path();
  doc.format = Browse_Current_Format();
  doc.line_count = Browse_Line_Count();
  doc.line = [](int32_t n) { return Browse_Get_Line(n); };
  const ShortString page = Hithtml_Make_Temp_Page(doc);
  char* out = reinterpret_cast<char*>(*p);
  std::memcpy(out, page.data(), page.size());
  out[page.size()] = '\0';
}

// Whether the outside viewer's HTML export module can export the format.
void HtmlExportCanExport(int16_t code, intptr_t* p, intptr_t* o) {
  if (!NeedCell(p, code) || !NeedCell(o, code)) return;
  *o = 0;
  int8_t& state = State<HtmlExportModule>().state;
  if (state == 0) {
    plat::HMODULE m = plat::LoadLibraryFromModuleFolder("KVHTML", "VIEWER32");
    if (!m) m = plat::LoadLibraryFromModuleFolder("KVHTML");
    state = m ? 1 : 2;
    if (m) plat::FreeLibrary(m);
  }
  const int format = static_cast<uint8_t>(*p & 0xFF);
  if (state == 1 && Wys_Is_Viewer_Format(format) && format != 2 && format != 8 && format != 49) *o = -1;
}

// The document at P's text, read as the format at O, into a text
// file whose name replaces the text (empty when it cannot be read).
void TextFileInto(int16_t code, intptr_t* p, intptr_t* o) {
  if (!NeedCell(p, code) || !NeedCell(o, code) || *p == 0) return;
  char* text = reinterpret_cast<char*>(*p);
  const ShortString name = Doc_Convert_To_Text_File(TextAt(*p), static_cast<TDocumentFormat>(*o & 0xFF));
  std::memcpy(text, name.data(), name.size());
  text[name.size()] = '\0';
}

void Dispatch(int16_t code, intptr_t* p, intptr_t* o) {
  if (Multiplex_Is_Data_Code(code)) {
    const int cells = Multiplex_Data_Cells(code);
    if ((cells & 1) && !NeedCell(p, code)) return;
    if ((cells & 2) && !NeedCell(o, code)) return;
    Multiplex_Data_Code(code, p, o);
    return;
  }
  if (SettingCode(code, p, o)) return;
  switch (code) {
    case 38:
      HitSnippetsInto(code, p, o);
      return;
    case 105:
      HitPageInto(code, p);
      return;
    case 108:
      HtmlExportCanExport(code, p, o);
      return;
    case 119:
      TextFileInto(code, p, o);
      return;
    default:
      return;  // 0, 7, 13, 42..100, out of range, unlisted: the frame only
  }
}

}  // namespace

void Multiplex_Call(int32_t code32, intptr_t* p, intptr_t* o, char* err_text) {
  const int16_t code = static_cast<int16_t>(code32 & 0xFFFF);
  if (code == kMultiplexBoxesNoFrame) {
    // No frame at all: the error text is kept and the buffer (maybe nil) untouched.
    if (p) Err_Set_Message_Boxes(Switch(*p));
    return;
  }
  Api_Run(err_text, FrameKind::kFull, [&](ApiFrame&) { Dispatch(code, p, o); });
}

}  // namespace kelm
