/*
 * Carries the reading of a PDF document over to an outside filter module. Pdf_Bridge_Open loads
 * and binds the module if needed, asks whether it takes the path, passes the settings and stores
 * the module's handle in the reader state; the read, seek, close and time stamp calls work from
 * that handle. A handle below 0 means the module has no document open, and those calls then leave
 * it alone. The bound pointers sit in a per-instance record that starts out filled with stubs.
 */
#include "engine/input/bridges/pdf_bridge.h"

#include <cstring>

#include "engine/core/error.h"
#include "engine/core/error_codes.h"
#include "engine/core/config/index_config.h"
#include "engine/input/reader_registry.h"
#include "engine/input/bridges/external_bridge.h"
#include "engine/input/input_settings.h"
#include "engine/input/line_layer.h"
#include "engine/input/bridges/module_binding.h"
#include "engine/input/bridges/module_bridges.h"
#include "engine/input/reader_state.h"
#include "kelm_modules.h"
#include "platform/win/module_loader.h"

namespace kelm {

namespace {

constexpr size_t kTitleMax = 150;
constexpr int32_t kMetaBuffer = 255;

void Missing() { Err_Report(kErrFailure, kPdfModuleMissing); }
// Each stub reports the error through the comma operator, then yields a value its caller can end
// on: -1 makes Pdf_Bridge_Open fail, and kRcEnd ends the text.
int16_t Stub_Open(const unsigned char*) { return Missing(), -1; }
uint32_t Stub_Stamp(int16_t) { return Missing(), 0; }
int32_t Stub_Size(int16_t) { return Missing(), 0; }
uint8_t Stub_Read(int16_t, KelmPosTriple*) { return Missing(), kRcEnd; }
void Stub_Seek(int16_t, const KelmPosTriple*) { Missing(); }
void Stub_Close(int16_t) { Missing(); }
int32_t Stub_Multiplex(int32_t, intptr_t*, intptr_t*, char*) { return Missing(), 0; }

struct PdfFunctions {
  KelmExtOpenDocument Ext_Open_Document = Stub_Open;
  KelmExtGetTimeStamp Ext_Get_Time_Stamp = Stub_Stamp;
  KelmExtGetFileSize Ext_Get_File_Size = Stub_Size;
  KelmExtReadCharacter Ext_Read_Character = Stub_Read;
  KelmExtSeek Ext_Seek = Stub_Seek;
  KelmExtCloseDocument Ext_Close_Document = Stub_Close;
  KelmPdfMultiplex PDF_Multiplex = Stub_Multiplex;
  KelmExtGetDocumentMeta Ext_Get_Document_Meta = nullptr;  // optional: no titles
};

// Instance state; the owner keeps a copy in a new instance from freeing the
// module of the instance it was copied from.
struct PdfBridgeState {
  const StateSet* owner = nullptr;
  bool loaded = false;
  plat::HMODULE library = nullptr;
  PdfFunctions fn;
};

PdfBridgeState& Bridge() { return Module_Instance_State<PdfBridgeState>(); }

// Sends one command to the module. The second argument goes both ways: the caller's value is
// handed over and the answer copied back, or 0 is sent and the answer dropped when q_out is null.
// The module's error text is not passed on.
int32_t Multiplex(int32_t code, intptr_t p = 0, intptr_t* q_out = nullptr) {
  char err[240] = {};
  intptr_t q = q_out ? *q_out : 0;
  const int32_t result = Bridge().fn.PDF_Multiplex(code, &p, &q, err);
  if (q_out) *q_out = q;
  return result;
}

}  // namespace

bool Pdf_Bridge_Load() {
  PdfBridgeState& b = Bridge();
  if (b.loaded) return true;
  plat::HMODULE m = plat::LoadLibraryFromModuleFolder(kPdfModuleName);
  if (!m) return false;
  PdfFunctions f;
  // The single | runs each bind even after one has succeeded; || would stop at the first and leave
  // the rest as stubs.
  const bool any = Module_Bind(m, "Ext_Open_Document", f.Ext_Open_Document) |
                   Module_Bind(m, "Ext_Get_Time_Stamp", f.Ext_Get_Time_Stamp) |
                   Module_Bind(m, "Ext_Get_File_Size", f.Ext_Get_File_Size) |
                   Module_Bind(m, "Ext_Read_Character", f.Ext_Read_Character) | Module_Bind(m, "Ext_Seek", f.Ext_Seek) |
                   Module_Bind(m, "Ext_Close_Document", f.Ext_Close_Document) | Module_Bind(m, "PDF_Multiplex", f.PDF_Multiplex);
  if (!any) {
    // Exports none of the filter's entry points: not the filter.
    plat::FreeLibrary(m);
    return false;
  }
  // Bound after the test, so a module with this export alone does not count as the filter.
  Module_Bind(m, "Ext_Get_Document_Meta", f.Ext_Get_Document_Meta);
  b.library = m;
  // Multiplex calls through the record, so the pointers must be in place before the two start-up
  // commands.
  b.fn = f;
  b.loaded = true;
  Multiplex(KELM_PDF_MUX_START);
  Multiplex(KELM_PDF_MUX_VERSION, kPdfInterfaceVersion);
  return true;
}

void Pdf_Bridge_Unload() {
  PdfBridgeState& b = Bridge();
  if (!b.loaded) return;
  plat::FreeLibrary(b.library);
  // Puts the stubs back, so that no pointer into the freed module stays behind.
  b = PdfBridgeState();
  b.owner = &CurrentStateSet();
}

bool Pdf_Bridge_Loaded() { return Bridge().loaded; }

bool Pdf_Takes_Path(const ShortString& path) {
  const std::string text = path.str();  // zero-terminated
  // Starts at -1, so a module without PDF_Multiplex, whose stub leaves q alone, counts as not
  // taking the path.
  intptr_t q = -1;
  Multiplex(KELM_PDF_MUX_TAKES_PATH, reinterpret_cast<intptr_t>(text.c_str()), &q);
  return static_cast<int32_t>(q) == 1;
}

ShortString Pdf_Document_Title() {
  PdfBridgeState& b = Bridge();
  const ReaderState& r = Rdr();
  if (!b.loaded || !b.fn.Ext_Get_Document_Meta || r.module_handle < 0) return {};
  char buf[kMetaBuffer + 1] = {};
  b.fn.Ext_Get_Document_Meta(r.module_handle, "TITLE", buf, kMetaBuffer);
  buf[kMetaBuffer] = 0;
  // The module may fill 255 characters, but a title of 200 is cut to 150 here.
  const size_t n = strnlen(buf, kTitleMax);
  return ShortString(std::string_view(buf, n));
}

int16_t Pdf_Bridge_Open(const ShortString& path) {
  ReaderState& r = Rdr();
  // Cleared first, so that a return before the module's open leaves no earlier handle to close.
  r.module_handle = -1;
  if (!Pdf_Bridge_Load()) return kOpenCannot;
  if (!Pdf_Takes_Path(path)) {
    const int16_t opened = Doc_Open_File(path);
    if (opened != kOpenOk) return opened;
  }
  if (Err_Flag()) return kOpenCannot;
  // Only the low seven bits go to the module: 0x83 is sent as 3.
  Multiplex(KELM_PDF_MUX_LANGUAGE, Cfg().language & 0x7F);
  Multiplex(Input_Settings().document_properties ? KELM_PDF_MUX_PROPERTIES : KELM_PDF_MUX_NO_PROPERTIES);
  // The file the engine opened may be a copy (an archive member): the
  // module opens the document path, which names it.
  const ShortString& doc = r.DocumentPath.empty() ? path : r.DocumentPath;
  unsigned char in[256];
  Ext_To_Short(doc.view(), in);
  const int16_t h = Bridge().fn.Ext_Open_Document(in);
  if (h < 0) {
    r.Format = 0;  // the dispatcher's close leaves the module alone
    return kOpenCannot;
  }
  // Stored before the title is asked for, since Pdf_Document_Title takes the handle from the
  // reader state.
  r.module_handle = h;
  if (Input_Meta_Titles()) r.DocumentTitle = Pdf_Document_Title();
  r.DocumentSize = Bridge().fn.Ext_Get_File_Size(h);
  return kOpenOk;
}

void Pdf_Next_Char() {
  ReaderState& r = Rdr();
  if (!Pdf_Bridge_Loaded() || r.module_handle < 0) {
    r.CurrentChar = kRcEnd;
    return;
  }
  Module_Read_Char(Bridge().fn.Ext_Read_Character, r.module_handle);
}

bool Pdf_Seek() {
  const ReaderState& r = Rdr();
  if (Pdf_Bridge_Loaded() && r.module_handle >= 0) Module_Seek(Bridge().fn.Ext_Seek, r.module_handle);
  return true;
}

void Pdf_Close() {
  ReaderState& r = Rdr();
  if (Pdf_Bridge_Loaded() && r.module_handle >= 0) Bridge().fn.Ext_Close_Document(r.module_handle);
  // A second close finds no handle and does not reach the module.
  r.module_handle = -1;
}

int32_t Pdf_Time_Stamp() {
  const ReaderState& r = Rdr();
  if (!Pdf_Bridge_Loaded() || r.module_handle < 0) return 0;
  return static_cast<int32_t>(Bridge().fn.Ext_Get_Time_Stamp(r.module_handle));
}

}  // namespace kelm
