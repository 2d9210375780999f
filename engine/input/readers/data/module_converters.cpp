/*
 * Turns two document formats into something the engine can read by calling entry points in modules
 * loaded at run time. Both converters resolve the document to a native path, call the module and
 * treat a zero return as failure. The Hangul path copies the module's output into the memory image
 * and deletes it, while the Flash path redirects the reader state to a temporary page. Handles and
 * entry points stay in per-instance state until the unload functions reset them.
 */
#include "engine/input/readers/data/module_converters.h"

#include <unistd.h>

#include <string>

#include "engine/core/instance_state.h"
#include "engine/core/files/temp_files.h"
#include "engine/input/memory_image.h"
#include "engine/input/reader_state.h"
#include "kelm_modules.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/path_resolve.h"
#include "platform/win/module_loader.h"

namespace kelm {

namespace {

// Per instance: the handles are this instance's own loads.
struct ConverterModules {
  plat::HMODULE hangul = nullptr;
  // Set before the load is tried, so a failure is remembered until Hwp_Unload_Converter clears it.
  bool hangul_tried = false;
  KelmHwp2Txt hwp2txt = nullptr;
  plat::HMODULE flash = nullptr;
  KelmConvertSwfToHtml convert_swf = nullptr;
};
ConverterModules& Modules() { return State<ConverterModules>(); }

// Loads `name` and binds `symbol`; a module without it counts as not loaded.
template <class F>
plat::HMODULE Load(const char* name, const char* symbol, F* entry) {
  plat::HMODULE m = plat::LoadLibrary(name);
  *entry = m ? reinterpret_cast<F>(plat::GetProcAddress(m, symbol)) : nullptr;
  // Callers test only the handle, so it must be null whenever the entry point is.
  if (m && !*entry) {
    plat::FreeLibrary(m);
    m = nullptr;
  }
  return m;
}

// An empty result stands for a path that could not be resolved.
std::string Native(std::string_view path) {
  std::string native;
  return plat::ResolvePath(path, plat::ResolveMode::kExisting, &native) == 0 ? native : std::string();
}

// Appends the whole file to the image; false when it cannot be read.
bool AppendFile(const std::string& native, TMemoryImageOfDocument& image) {
  plat::File f;
  plat::FileOptions o;  // read, deny none
  if (f.OpenNative(native, o) != 0) return false;
  char piece[64 * 1024];
  for (;;) {
    size_t got = 0;
    // Pieces appended before a failed read stay in the image; the caller then does not mark it
    // valid.
    if (f.Read(piece, sizeof piece, &got) != 0) return false;
    if (got == 0) return true;
    MemImage_Append_String(image, std::string_view(piece, got));
  }
}

}  // namespace

bool Hwp_Convert() {
  ConverterModules& m = Modules();
  if (!m.hangul) {
    if (m.hangul_tried) return false;
    m.hangul_tried = true;
    m.hangul = Load("KELMhangul.DLL", "hwp2txt", &m.hwp2txt);
    if (!m.hangul) return false;
  }
  ReaderState& r = Rdr();
  const std::string document = Native(r.DocumentPath.view());
  if (document.empty()) return false;
  char text_path[KELM_HWP_TEXT_PATH_SIZE] = {};
  if (m.hwp2txt(document.c_str(), text_path) == 0) return false;
  // The module fills this buffer, so the last byte is forced to zero to end the string within it.
  text_path[sizeof text_path - 1] = '\0';
  if (text_path[0] == '\0') return false;
  const bool read = AppendFile(text_path, r.image);
  // The text file is deleted even when reading it failed.
  unlink(text_path);
  if (read) MemImage_Set_Valid(r.image);
  return read;
}

bool Swf_Convert(ShortString& path, size_t max_length) {
  ConverterModules& m = Modules();
  if (!m.flash) m.flash = Load("KELMWF.DLL", "ConvertSwfToHtml", &m.convert_swf);
  if (!m.flash) return false;
  const std::string movie = Native(path.view());
  if (movie.empty()) return false;
  const ShortString html = Path_Temp_File_Name();
  if (html.empty()) return false;
  const std::string html_native = Native(html.view());
  if (html_native.empty() || m.convert_swf(movie.c_str(), html_native.c_str()) == 0) {
    Path_Temp_File_Remove(html.view());
    return false;
  }
  ReaderState& r = Rdr();
  plat::FileInfo info;
  // Must come before `path` is replaced: the time stamp is the movie's, or 0 if it cannot be read,
  // not the page's.
  r.DocumentTimeStamp = plat::GetFileInfo(path.view(), &info) == 0 ? static_cast<int32_t>(info.dos_time) : 0;
  path = ShortString(html.view().substr(0, max_length));
  r.DocumentPath = path;
  r.temporary_copy = true;
  return true;
}

void Hwp_Unload_Converter() {
  ConverterModules& m = Modules();
  if (m.hangul) plat::FreeLibrary(m.hangul);
  m.hangul = nullptr;
  m.hwp2txt = nullptr;
  m.hangul_tried = false;
}

void Swf_Unload_Converter() {
  ConverterModules& m = Modules();
  if (m.flash) plat::FreeLibrary(m.flash);
  m.flash = nullptr;
  m.convert_swf = nullptr;
}

}  // namespace kelm
