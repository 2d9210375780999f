// A stand-in external access module: lists the documents a test adds, gives
// their text through the position triple (the absolute position is the
// offset), hands out local copies when the test names one, and logs its
// calls. Built twice: whole, and without Ext_Get_Names and Ext_Seek
// (KELM_STANDIN_BARE). Tests copy it beside the engine under the LOAD name.
#include <cstring>
#include <string>
#include <vector>

#include "kelm_modules.h"

// Answers the module calls from one in-memory list, g_docs, which the standin_ functions fill and
// clear. A handle is a document's index in that list, so it stays good until standin_reset. Scans
// share the single cursor g_cursor, while a reader's place travels in the caller's triple and not
// here. Strings of the Ext_ calls carry their length in the first byte; Get and Put convert them.
#define STANDIN_API extern "C" __attribute__((visibility("default")))

namespace {

struct Doc {
  std::string path, text;
  uint32_t stamp = 0;
};
std::vector<Doc> g_docs;
size_t g_cursor = 0;
std::string g_log;
std::string g_copy;  // the answer to Ext_Request_Document
std::string g_module_name = "Stand-in Docs";

void Log(const std::string& s) { g_log += s + ";"; }
std::string Get(const unsigned char* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }
// Cuts s to max characters and writes no terminator. The buffer needs max + 1 bytes, and max may
// not pass 255 because the length is one byte.
void Put(const std::string& s, unsigned char* out, size_t max) {
  const size_t n = s.size() < max ? s.size() : max;
  out[0] = static_cast<unsigned char>(n);
  std::memcpy(out + 1, s.data(), n);
}
// The pointer leads into g_docs, so a later standin_add can invalidate it.
const Doc* At(int16_t h) { return h >= 0 && static_cast<size_t>(h) < g_docs.size() ? &g_docs[h] : nullptr; }

// At the end of the list it returns 0 and leaves the outputs as they were.
int16_t Next(unsigned char* path, uint32_t* stamp, int32_t* size) {
  if (g_cursor >= g_docs.size()) return 0;
  const Doc& d = g_docs[g_cursor++];
  Put(d.path, path, 255);
  *stamp = d.stamp;
  *size = static_cast<int32_t>(d.text.size());
  return 1;
}

}  // namespace

STANDIN_API void standin_reset() {
  g_docs.clear();
  g_log.clear();
  g_copy.clear();
  g_cursor = 0;
}
STANDIN_API void standin_add(const char* path, const char* text, uint32_t stamp) {
  g_docs.push_back({path, text, stamp});
}
STANDIN_API void standin_set_copy(const char* path) { g_copy = path; }
STANDIN_API const char* standin_log() { return g_log.c_str(); }

STANDIN_API int16_t Ext_Scan_First_Directory(unsigned char* path, uint32_t* stamp, int32_t* size) {
  Log("first");
  g_cursor = 0;
  return Next(path, stamp, size);
}
STANDIN_API int16_t Ext_Scan_Next_Directory(unsigned char* path, uint32_t* stamp, int32_t* size) {
  return Next(path, stamp, size);
}
// Paths must match exactly; of duplicates the first added wins. The -1 for an unknown path is a
// handle At turns into null.
STANDIN_API int16_t Ext_Open_Document(const unsigned char* path) {
  const std::string p = Get(path);
  Log("open " + p);
  for (size_t i = 0; i < g_docs.size(); ++i)
    if (g_docs[i].path == p) return static_cast<int16_t>(i);
  return -1;
}
STANDIN_API uint32_t Ext_Get_Time_Stamp(int16_t h) { return At(h) ? At(h)->stamp : 0; }
STANDIN_API int32_t Ext_Get_File_Size(int16_t h) { return At(h) ? static_cast<int32_t>(At(h)->text.size()) : 0; }
// For the text "ab", position 0 gives 'a' and moves to 1; at position 2 the answer is 26 and the
// position stays.
STANDIN_API uint8_t Ext_Read_Character(int16_t h, KelmPosTriple* t) {
  const Doc* d = At(h);
  if (!d || t->absolute_position < 0 || static_cast<size_t>(t->absolute_position) >= d->text.size()) return 26;
  return static_cast<uint8_t>(d->text[t->absolute_position++]);
}
STANDIN_API void Ext_Close_Document(int16_t h) { Log("close " + std::to_string(h)); }
STANDIN_API void Ext_Request_Document(const unsigned char* path, unsigned char* copy) {
  Log("request " + Get(path));
  Put(g_copy, copy, 255);
}
STANDIN_API void Ext_Release_Document(const unsigned char* copy) { Log("release " + Get(copy)); }
STANDIN_API void Ext_Initialize(void* engine, int16_t instance) {
  Log(std::string("initialize ") + (engine ? "engine " : "null ") + std::to_string(instance));
}
STANDIN_API void Ext_Finalize(int16_t instance) { Log("finalize " + std::to_string(instance)); }
STANDIN_API void Ext_Prepare_For_WEP() { Log("wep"); }

#ifndef KELM_STANDIN_BARE
STANDIN_API void Ext_Seek(int16_t h, const KelmPosTriple* t) { Log("seek " + std::to_string(h) + " " + std::to_string(t->absolute_position)); }
// names[0] is also input: it must be logged before Put overwrites it. Its 12 bytes hold the length
// and 11 characters.
STANDIN_API void Ext_Get_Names(unsigned char* display, unsigned char (*names)[12]) {
  Log("names " + Get(names[0]));
  Put(g_module_name, display, 30);
  Put("Standin", names[0], 11);
}
#endif
