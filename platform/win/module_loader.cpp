/*
 * Turns a Windows module name into a list of candidate file names and hands them to dlopen, first
 * as full paths in one folder and then, for LoadLibrary alone, as bare names along the library
 * path. The entry points check their input, build the candidates and share OpenFromFolder. The
 * chosen folder is process-wide and guarded by g_mu, while the error text belongs to the calling
 * thread and needs no lock. During a search an empty t_error means that no candidate has failed to
 * load so far, and this decides whether a "not found" text is filled in.
 */
#include "platform/win/module_loader.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace kelm::plat {

namespace {

std::mutex g_mu;
std::string g_folder;  // set by the caller; empty for the default
thread_local std::string t_error;

// "/opt/x/a.so" gives "/opt/x", and "/a.so" gives "/": cutting at position 0 would leave an empty
// text, which callers read as no folder.
std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The folder of the loaded object that holds address, as an absolute path.
std::string FolderOfAddress(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
  std::string file = info.dli_fname;
  // The main program can be reported under the relative name it was started with; realpath
  // resolves that against the current folder at the time of this call.
  if (file[0] != '/') {
    char resolved[PATH_MAX];
    if (!realpath(file.c_str(), resolved)) return {};
    file = resolved;
  }
  return ParentOf(file);
}

// The function's own address identifies the object this code is linked into. The static is filled
// once, on the first call, so a later change of the current folder does not alter the answer.
const std::string& DefaultFolder() {
  static const std::string folder = FolderOfAddress(reinterpret_cast<const void*>(&DefaultFolder));
  return folder;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Only s is lowered, so tail must be given in lower case. The size is tested first because the
// subtraction would wrap for an s shorter than tail.
bool EndsWithNoCase(const std::string& s, const char* tail) {
  std::string t = tail;
  return s.size() >= t.size() && Lower(s.substr(s.size() - t.size())) == t;
}

// File names to try for a module name: libNAME.so, NAME.so, then both in
// lower case. A name given with ".so" is tried as it stands.
std::vector<std::string> Candidates(const char* name) {
  std::string base = name;
  size_t cut = base.find_last_of("/\\");
  if (cut != std::string::npos) base.erase(0, cut + 1);
  if (base.size() > 2 && base[1] == ':') base.erase(0, 2);  // "C:NAME.DLL"
  std::vector<std::string> names;
  if (EndsWithNoCase(base, ".so")) {
    names = {base, Lower(base)};
  } else {
    if (EndsWithNoCase(base, ".dll")) base.resize(base.size() - 4);
    // ".DLL" is cut to nothing here, and "C:\" was already emptied by the separator cut; both
    // yield no candidates.
    if (base.empty() || base == "." || base == "..") return {};
    // "FakeLower" gives libFakeLower.so, FakeLower.so, libfakelower.so and fakelower.so, in that
    // order of preference.
    names = {"lib" + base + ".so", base + ".so", "lib" + Lower(base) + ".so", Lower(base) + ".so"};
  }
  std::vector<std::string> unique;
  // A name already in lower case produces its pair twice; dropping repeats while keeping the order
  // avoids trying the same file again.
  for (auto& n : names)
    if (n != "." && n != ".." && std::find(unique.begin(), unique.end(), n) == unique.end())
      unique.push_back(n);
  return unique;
}

void NoteError(const std::string& fallback) {
  // dlerror hands out its text once and then resets, so it must be read straight after the failed
  // dlopen.
  const char* e = dlerror();
  t_error = e ? e : fallback;
}

HMODULE OpenQuietly(const std::string& file) {
  // Clears an error left by an earlier call, so that NoteError reports this dlopen.
  dlerror();
  return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// A library-path search may pass through "." or an empty entry of
// LD_LIBRARY_PATH, which glibc reads as the current folder; such a load comes
// back with a relative name and is refused.
bool CameFromAbsoluteFolder(HMODULE module) {
  link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return false;
  return map->l_name[0] == '/';
}

// The first candidate that exists in the folder and loads.
HMODULE OpenFromFolder(const std::string& folder, const std::vector<std::string>& files) {
  if (folder.empty()) return nullptr;
  for (const std::string& f : files) {
    std::string path = folder + (folder.back() == '/' ? "" : "/") + f;
    // A file that does not exist is skipped without touching t_error, so callers can tell "not
    // found" from "found but failed to load".
    if (access(path.c_str(), F_OK) != 0) continue;
    if (HMODULE m = OpenQuietly(path)) {
      t_error.clear();
      return m;
    }
    NoteError("cannot load " + path);
  }
  return nullptr;
}

}  // namespace

HMODULE LoadLibrary(const char* name) {
  t_error.clear();
  if (!name || !*name) {
    t_error = "empty module name";
    return nullptr;
  }
  std::vector<std::string> files = Candidates(name);
  if (files.empty()) {
    t_error = "no module name in \"" + std::string(name) + "\"";
    return nullptr;
  }
  if (HMODULE m = OpenFromFolder(GetModuleFolder(), files)) return m;
  for (const std::string& f : files) {
    // The candidates hold no slash, so dlopen searches the library path instead of opening a path
    // relative to the current folder.
    HMODULE m = OpenQuietly(f);
    if (!m) {
      // Keeps an earlier failure, such as a broken file in the module folder, rather than
      // replacing it with a plain miss on the library path.
      if (t_error.empty()) NoteError("cannot load " + f);
      continue;
    }
    if (CameFromAbsoluteFolder(m)) {
      t_error.clear();
      return m;
    }
    // The refused load still counts as one, so it is released before the next candidate is tried.
    dlclose(m);
    t_error = f + " found only through a relative library path";
  }
  if (t_error.empty()) t_error = "module " + std::string(name) + " not found";
  return nullptr;
}

HMODULE LoadLibraryFromModuleFolder(const char* name, const char* subfolder) {
  t_error.clear();
  const std::vector<std::string> files = name && *name ? Candidates(name) : std::vector<std::string>{};
  if (files.empty()) {
    t_error = "no module name";
    return nullptr;
  }
  std::string folder = GetModuleFolder();
  if (subfolder && *subfolder) {
    const std::string sub = subfolder;
    if (sub == "." || sub == ".." || sub.find_first_of("/\\") != std::string::npos) {
      t_error = "not a plain folder name: " + sub;
      return nullptr;
    }
    if (folder.empty()) return nullptr;
    folder += (folder.back() == '/' ? "" : "/") + sub;
  }
  HMODULE m = OpenFromFolder(folder, files);
  if (!m && t_error.empty()) t_error = "module " + std::string(name) + " not found in " + folder;
  return m;
}

HMODULE LoadLibraryFromSubfolder(const char* subfolder, const char* name) {
  const std::string sub = subfolder ? subfolder : "";
  // An empty name must stop here, because LoadLibraryFromModuleFolder would take it to mean the
  // module folder itself.
  if (sub.empty() || sub.find(':') != std::string::npos) {
    t_error = "not a plain folder name: \"" + sub + "\"";
    return nullptr;
  }
  if (HMODULE m = LoadLibraryFromModuleFolder(name, sub.c_str())) return m;
  // "LOW" is tried again as "low"; a name already in lower case is not searched twice.
  return Lower(sub) != sub ? LoadLibraryFromModuleFolder(name, Lower(sub).c_str()) : nullptr;
}

HMODULE LoadLibraryFromFolder(const std::string& folder, const char* name) {
  t_error.clear();
  const std::vector<std::string> files = name && *name ? Candidates(name) : std::vector<std::string>{};
  if (files.empty() || folder.empty() || folder[0] != '/') {
    t_error = files.empty() ? "no module name" : "not an absolute folder: \"" + folder + "\"";
    return nullptr;
  }
  HMODULE m = OpenFromFolder(folder, files);
  if (!m && t_error.empty()) t_error = "module " + std::string(name) + " not found in " + folder;
  return m;
}

void* GetProcAddress(HMODULE module, const char* symbol) {
  if (!module || !symbol) return nullptr;
  dlerror();
  void* address = dlsym(module, symbol);
  if (!address) return nullptr;
  // dlsym also searches the module's dependencies; only the module's own
  // exports count, as a module's export table would have it.
  link_map* own = nullptr;
  link_map* found = nullptr;
  Dl_info info{};
  if (dlinfo(module, RTLD_DI_LINKMAP, &own) != 0 ||
      !dladdr1(address, &info, reinterpret_cast<void**>(&found), RTLD_DL_LINKMAP) ||
      found != own)
    return nullptr;
  return address;
}

bool FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

std::string GetModuleFolder() {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    // Returned by value while the lock is held, so a concurrent SetModuleFolder cannot change the
    // text the caller reads.
    if (!g_folder.empty()) return g_folder;
  }
  return DefaultFolder();
}

std::string GetPlatformFolder() { return DefaultFolder(); }

void SetModuleFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_folder = folder;
}

bool SetModuleFolderFromAddress(const void* address) {
  std::string folder = FolderOfAddress(address);
  // Storing an empty text would restore the default instead of leaving the folder as it was.
  if (folder.empty()) return false;
  SetModuleFolder(folder);
  return true;
}

std::string LastModuleError() { return t_error; }

}  // namespace kelm::plat
