// A stand-in document-management module: lists the items a test adds and
// writes each item's text to a local file when asked for it (a temporary
// copy when the item says so), logging its calls. Tests copy it beside the
// engine (or into its "DMS" sub-folder) as libKELMDMS.so.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kelm_modules.h"

#define STANDIN_API extern "C" __attribute__((visibility("default")))

namespace {

struct Item {
  std::string ref, text;
  uint8_t format = 33;
  int32_t temporary = 0;
  uint32_t stamp = 0;
};
std::vector<Item> g_items;
size_t g_cursor = 0;
std::string g_log;
std::string g_folder = "/tmp";  // where local files are written

void Log(const std::string& s) { g_log += s + ";"; }

int32_t Next(char* ref, int32_t* size, uint32_t* stamp, uint8_t* format) {
  if (g_cursor >= g_items.size()) return 1;
  const Item& i = g_items[g_cursor++];
  std::snprintf(ref, 256, "%s", i.ref.c_str());
  *size = static_cast<int32_t>(i.text.size());
  *stamp = i.stamp;
  *format = i.format;
  return 0;
}

}  // namespace

STANDIN_API void standin_reset(const char* folder) {
  g_items.clear();
  g_log.clear();
  g_cursor = 0;
  g_folder = folder;
}
STANDIN_API void standin_add(const char* ref, const char* text, int32_t format, int32_t temporary, uint32_t stamp) {
  g_items.push_back({ref, text, static_cast<uint8_t>(format), temporary, stamp});
}
STANDIN_API const char* standin_log() { return g_log.c_str(); }

STANDIN_API void DMSInitialize(const char* settings) { Log(std::string("init ") + settings); }
STANDIN_API void DMSUninitialize() { Log("uninit"); }
STANDIN_API int32_t DMSFindFirst(char* ref, int32_t* size, uint32_t* stamp, uint8_t* format) {
  Log("first");
  g_cursor = 0;
  return Next(ref, size, stamp, format);
}
STANDIN_API int32_t DMSFindNext(char* ref, int32_t* size, uint32_t* stamp, uint8_t* format) {
  return Next(ref, size, stamp, format);
}
STANDIN_API void DMSFindClose() { Log("close"); }
STANDIN_API int32_t DMSGetFile(const char* ref, char* path, int32_t* flags, uint32_t* stamp) {
  Log(std::string("get ") + ref);
  for (size_t n = 0; n < g_items.size(); ++n) {
    const Item& i = g_items[n];
    if (i.ref != ref) continue;
    const std::string file = g_folder + "/item" + std::to_string(n) + (i.temporary ? "-copy" : "") + ".txt";
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
      std::fwrite(i.text.data(), 1, i.text.size(), f);
      std::fclose(f);
    } else {
      return 5;
    }
    std::snprintf(path, 256, "%s", file.c_str());
    *flags = i.temporary ? KELM_DMS_TEMPORARY_COPY : 0;
    *stamp = i.stamp;
    return 0;
  }
  return 2;
}
