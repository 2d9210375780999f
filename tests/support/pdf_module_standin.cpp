// A stand-in PDF filter module: gives the text and title a test adds for a
// path, answers multiplex code 30 as the test says, and logs its calls. Built
// twice: whole, and without Ext_Get_Document_Meta (KELM_STANDIN_NO_META).
// Tests copy it beside the engine as libKELMPDF3.so.
#include <cstring>
#include <string>
#include <vector>

#include "kelm_modules.h"

#define STANDIN_API extern "C" __attribute__((visibility("default")))

namespace {

struct Doc {
  std::string path, text, title;
};
std::vector<Doc> g_docs;
std::string g_log;
int g_takes_path = 0;

void Log(const std::string& s) { g_log += s + ";"; }
// The first byte is the length and the characters follow it, so a path holds at most 255 bytes and
// needs no terminator.
std::string Get(const unsigned char* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }
// A handle is an index into g_docs, so the order of standin_add calls numbers the documents from
// 0. A negative or too large handle gives null, which callers check. The pointer lasts only until
// g_docs next changes.
const Doc* At(int16_t h) { return h >= 0 && static_cast<size_t>(h) < g_docs.size() ? &g_docs[h] : nullptr; }

}  // namespace

STANDIN_API void standin_reset() {
  g_docs.clear();
  g_log.clear();
  g_takes_path = 0;
}
// `path` matches the end of the path the engine opens (its folder varies).
STANDIN_API void standin_add(const char* path, const char* text, const char* title) {
  g_docs.push_back({path, text, title});
}
STANDIN_API void standin_takes_path(int on) { g_takes_path = on; }
// Points into g_log itself, so copy the text before the next logged call or standin_reset.
STANDIN_API const char* standin_log() { return g_log.c_str(); }

STANDIN_API int32_t PDF_Multiplex(int32_t code, intptr_t* p, intptr_t* q, char* err) {
  err[0] = 0;
  std::string line = "mux " + std::to_string(code);
  if (code == KELM_PDF_MUX_TAKES_PATH) {
    line += std::string(" ") + reinterpret_cast<const char*>(*p) + " " + std::to_string(*q);
    // *q carries a value in and the answer out, so it has to be logged before this overwrites it.
    // With the switch off it keeps the caller's value.
    if (g_takes_path) *q = 1;
  } else if (code == KELM_PDF_MUX_VERSION || code == KELM_PDF_MUX_LANGUAGE) {
    line += " " + std::to_string(static_cast<int32_t>(*p));
  }
  Log(line);
  return 0;
}
STANDIN_API int16_t Ext_Open_Document(const unsigned char* path) {
  const std::string p = Get(path);
  Log("open");
  for (size_t i = 0; i < g_docs.size(); ++i) {
    const std::string& want = g_docs[i].path;
    // Compares only the tail, and the first match in order of adding wins: "a.pdf" matches
    // "/tmp/x/a.pdf" but also "/tmp/data.pdf".
    if (p.size() >= want.size() && p.compare(p.size() - want.size(), want.size(), want) == 0)
      return static_cast<int16_t>(i);
  }
  return -1;
}
STANDIN_API uint32_t Ext_Get_Time_Stamp(int16_t) { return 0x34674A00; }
STANDIN_API int32_t Ext_Get_File_Size(int16_t h) { return At(h) ? static_cast<int32_t>(At(h)->text.size()) : 0; }
STANDIN_API uint8_t Ext_Read_Character(int16_t h, KelmPosTriple* t) {
  const Doc* d = At(h);
  // 26 is the answer for an unknown handle and for a position outside the text, and the position
  // then stays put. A successful read moves it on by one.
  if (!d || t->absolute_position < 0 || static_cast<size_t>(t->absolute_position) >= d->text.size()) return 26;
  return static_cast<uint8_t>(d->text[t->absolute_position++]);
}
STANDIN_API void Ext_Seek(int16_t, const KelmPosTriple* t) { Log("seek " + std::to_string(t->absolute_position)); }
STANDIN_API void Ext_Close_Document(int16_t h) { Log("close " + std::to_string(h)); }

#ifndef KELM_STANDIN_NO_META
STANDIN_API int32_t Ext_Get_Document_Meta(int16_t h, const char* item, char* buf, int32_t size) {
  Log(std::string("meta ") + item + " " + std::to_string(size));
  const Doc* d = At(h);
  const std::string v = d ? d->title : std::string();
  // One byte is kept for the terminator: with size 5 the title "Report" is cut to "Repo" and 4 is
  // returned.
  const size_t n = v.size() < static_cast<size_t>(size) - 1 ? v.size() : static_cast<size_t>(size) - 1;
  std::memcpy(buf, v.data(), n);
  buf[n] = 0;
  return static_cast<int32_t>(n);
}
#endif
