/*
 * Converts a document to HTML through a separately loaded server module and later removes the
 * result. Kvhtml_Convert makes a fresh folder, copies an archive member out if need be, finds the
 * settings file and has Kvhtml_Run_Conversion drive the server. The module handle and its
 * functions are kept in per-instance state, which Kvhtml_Available must fill before a conversion
 * can run. Kvhtml_Delete_Output relies on the folder and file names chosen by Kvhtml_Convert, so
 * the two have to change together.
 */
#include "engine/input/rich_html.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/core/engine_settings.h"
#include "engine/core/instance_state.h"
#include "engine/core/files/path_forms.h"
#include "engine/core/files/paths.h"
#include "engine/core/files/temp_files.h"
#include "engine/input/doc_paths.h"
#include "engine/input/doc_slots.h"
#include "engine/input/input_settings.h"
#include "engine/input/reader_state.h"
#include "kelm_modules.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/path_resolve.h"
#include "platform/win/module_loader.h"

namespace kelm {
namespace {

constexpr char kUtilityModuleName[] = "KELMU632.DLL";
constexpr char kMarkedPrefix[] = "K~L";  // the one conversion after KELM_Multiplex 102
constexpr char kPlainPrefix[] = "KLH";

// The utility library's WYSHTML: mode 2 writes the default settings file
// into the home folder (length-prefixed text) without showing anything.
using TWysHtml = void (*)(int16_t mode, const unsigned char* home_folder, void* application, void* screen);

// The server module of the instance.
struct RichServerState {
  // Non-null only while the five functions below are bound too, so testing this field is enough.
  plat::HMODULE module = nullptr;
  KelmHtmCreate create = nullptr;
  KelmHtmSetProperty set_property = nullptr;
  KelmHtmUpdateFromIniFile update_from_ini = nullptr;
  KelmHtmConvertFileToFile convert = nullptr;
  KelmHtmRelease release = nullptr;
};

// Gives an empty string when the path cannot be resolved; callers test for that.
std::string Native_Of(std::string_view win_path) {
  std::string native;
  if (plat::ResolvePath(win_path, plat::ResolveMode::kCreate, &native) != 0) return {};
  return native;
}

// The settings file: in the index folder, else in the engine's folder, which
// the utility library fills when neither holds one. Empty when none exists.
std::string Settings_File() {
  const ShortString index = Input_Index_Folder();
  if (!index.empty() && Path_File_Exists(index.str() + kRichSettingsFileName)) return Native_Of(index.str() + kRichSettingsFileName);
  const ShortString engine = Path_Engine_Folder();
  if (engine.empty()) return {};
  const std::string in_engine = engine.str() + kRichSettingsFileName;
  if (!Path_File_Exists(in_engine)) {
    if (plat::HMODULE u = plat::LoadLibrary(kUtilityModuleName)) {
      if (auto wys = reinterpret_cast<TWysHtml>(plat::GetProcAddress(u, "WYSHTML"))) {
        unsigned char home[256];
        // Byte 0 holds the length and the text follows without a terminator: a folder of ten
        // characters gives 10 and then ten bytes. The buffer has room for 255 characters.
        home[0] = static_cast<unsigned char>(engine.size());
        std::memcpy(home + 1, engine.view().data(), engine.size());
        wys(2, home, nullptr, nullptr);
      }
      plat::FreeLibrary(u);
    }
  }
  // WYSHTML returns nothing, so the disk is checked again to learn whether it wrote the file.
  return Path_File_Exists(in_engine) ? Native_Of(in_engine) : std::string();
}

// Removes a conversion folder and the files in it (never following a link).
void Remove_Output_Folder(const std::string& folder) {
  if (folder.empty()) return;
  if (DIR* d = opendir(folder.c_str())) {
    const int fd = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      // Names are resolved against the open folder, and a link is removed itself, not its target.
      // With flags 0 a subfolder is not removed, and the rmdir below then fails and leaves the
      // folder standing.
      unlinkat(fd, e->d_name, 0);
    }
    closedir(d);
  }
  rmdir(folder.c_str());
}

// A conversion folder is a direct child of the engine's private folder whose
// name begins with one of the two prefixes and "-".
bool Is_Output_Folder(const std::string& folder) {
  const std::string priv = Temp_Private_Folder_Native();
  // The name must have at least one character after the slash, and the slash itself is compared so
  // that a sibling folder whose name merely starts like the private one is not accepted.
  if (priv.empty() || folder.size() <= priv.size() + 1 || folder.compare(0, priv.size(), priv) != 0 ||
      folder[priv.size()] != '/')
    return false;
  const std::string name = folder.substr(priv.size() + 1);
  if (name.find('/') != std::string::npos) return false;
  return name.starts_with(std::string(kPlainPrefix) + "-") || name.starts_with(std::string(kMarkedPrefix) + "-");
}

}  // namespace

bool Kvhtml_Available() {
  RichServerState& s = State<RichServerState>();
  if (s.module) return true;
  plat::HMODULE m = plat::LoadLibrary(kRichServerModuleName);
  if (!m) return false;
  // Binding goes into a local copy first, so a module that lacks a function never leaves the
  // shared state half filled.
  RichServerState b;
  b.create = reinterpret_cast<KelmHtmCreate>(plat::GetProcAddress(m, "HtmServ_Create"));
  b.set_property = reinterpret_cast<KelmHtmSetProperty>(plat::GetProcAddress(m, "HtmServ_Set_Property"));
  b.update_from_ini = reinterpret_cast<KelmHtmUpdateFromIniFile>(plat::GetProcAddress(m, "HtmServ_UpdateFromIniFile"));
  b.convert = reinterpret_cast<KelmHtmConvertFileToFile>(plat::GetProcAddress(m, "HtmServ_ConvertFileToFile"));
  b.release = reinterpret_cast<KelmHtmRelease>(plat::GetProcAddress(m, "HtmServ_Release"));
  if (!b.create || !b.set_property || !b.update_from_ini || !b.convert || !b.release) {
    plat::FreeLibrary(m);
    // This returns false, so a failed binding counts as no server, and the next call tries to load
    // the module again.
    return Kvhtml_Register_Server();
  }
  b.module = m;
  s = b;
  return true;
}

bool Kvhtml_Register_Server() { return false; }

void Kvhtml_Unload_Server() {
  RichServerState& s = State<RichServerState>();
  if (s.module) plat::FreeLibrary(s.module);
  // The function pointers go with the module; clearing them makes the next Kvhtml_Available load
  // it afresh.
  s = RichServerState{};
}

// Does not load the module itself: without an earlier successful Kvhtml_Available it fails. Once a
// server object exists, each path runs down to the single release at the end, and a failed step
// only skips the steps after it.
int32_t Kvhtml_Run_Conversion(const std::string& settings_file, const std::string& input, const std::string& output) {
  RichServerState& s = State<RichServerState>();
  if (!s.module) return kRichConversionFailed;
  void* server = s.create();
  if (!server) return kRichConversionFailed;
  const std::string viewer = Native_Of(Path_Engine_Folder().str() + "viewer32");
  // Keeps the final slash: an output of /p/KLH-ab/KLH.htm gives /p/KLH-ab/.
  std::string pictures = output.substr(0, output.rfind('/') + 1);
  // Pictures go beside the HTML file, into the conversion's own folder.
  int32_t result = 0;
  if (s.set_property(server, "pszKeyViewDir", viewer.c_str()) != 0 ||
      s.set_property(server, "pszInputFile", input.c_str()) != 0 ||
      s.set_property(server, "pszPicURL", pictures.c_str()) != 0)
    result = kRichConversionFailed;
  if (result == 0 && !settings_file.empty() && s.update_from_ini(server, settings_file.c_str()) != 0)
    result = kRichConversionFailed;
  if (result == 0) result = s.convert(server, output.c_str());
  s.release(server);
  return result;
}

// On failure output is empty, the conversion folder is gone and DocumentPath is as it was. The
// marked request is used up once a conversion has been tried; returns before that leave it set.
bool Kvhtml_Convert(const ShortString& path, ShortString& output) {
  output.clear();
  EngineSettings& settings = Engine_Settings();
  const bool marked = settings.next_rich_conversion_marked;
  if (!Kvhtml_Available()) return false;
  const std::string priv = Temp_Private_Folder_Native();
  if (priv.empty()) return false;
  const char* prefix = marked ? kMarkedPrefix : kPlainPrefix;
  // mkdtemp overwrites the six X characters in place, giving a name such as KLH-a1B2c3. The prefix
  // and dash are what Is_Output_Folder later looks for.
  std::string folder = priv + "/" + prefix + "-XXXXXX";
  if (!mkdtemp(folder.data())) return false;
  const std::string out_native = folder + "/" + prefix + ".htm";
  const auto out_win = plat::NativeToWin(out_native);

  ReaderState& r = Rdr();
  // Saved by value, because Doc_Member_Copy puts the path of the extracted copy into DocumentPath.
  const ShortString document_path = r.DocumentPath;
  ShortString input = path;
  bool member_copy = false;
  if (Path_Is_Zip_Member(path.view()) || Path_Is_Chm_Member(path.view())) {
    if (!Doc_Member_Copy(path)) {
      Remove_Output_Folder(folder);
      r.DocumentPath = document_path;
      return false;
    }
    member_copy = true;
    input = r.DocumentPath;
  }
  input = Doc_Qualify_Path(input);
  const std::string in_native = Native_Of(input.view());
  // The Windows form of the output path must fit a ShortString, since that is how it is returned.
  bool ok = out_win && out_win->size() <= ShortString::kMax && !in_native.empty();
  if (ok) ok = Kvhtml_Run_Conversion(Settings_File(), in_native, out_native) == 0;
  // A server that claims success and wrote nothing has not converted.
  struct stat st{};
  // lstat looks at the entry itself, so a link in place of the HTML file does not count as output.
  if (ok) ok = lstat(out_native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    plat::FileInfo info;
    // The HTML file takes over the write time of its input. If that time cannot be read, the
    // conversion still counts.
    if (plat::GetFileInfo(input.view(), &info) == 0) plat::SetWriteTime(*out_win, info.write_ns);
  }
  // Comes after the write time is read, since input may be the extracted copy that is erased here.
  if (member_copy) Doc_Member_Erase();
  settings.next_rich_conversion_marked = false;
  if (!ok) {
    Remove_Output_Folder(folder);
    r.DocumentPath = document_path;
    return false;
  }
  output = ShortString(*out_win);
  return true;
}

void Kvhtml_Delete_Output() {
  const std::string file = Native_Of(Rdr().DocumentPath.view());
  const size_t slash = file.rfind('/');
  if (file.empty() || slash == std::string::npos) return;
  const std::string folder = file.substr(0, slash);
  // DocumentPath may name an ordinary document, so nothing is deleted unless its folder is a
  // conversion folder.
  if (!Is_Output_Folder(folder)) return;
  // The marked conversion's pictures stay for its caller; its HTML file goes.
  if (file.compare(slash + 1, std::strlen(kMarkedPrefix), kMarkedPrefix) == 0) {
    unlink(file.c_str());
    return;
  }
  Remove_Output_Folder(folder);
}

}  // namespace kelm
