// A stand-in for the mail-store library: the eleven functions over a list of
// items the test adds, and a log of the calls that set the store up and open
// items. Tests copy it beside the engine as libKELMU632.so.
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "kelmu632.h"

namespace {

struct Item {
  std::string folder, name, text;
  int32_t date = 0, size = 0, attachment = 0;
};

std::vector<Item> g_items;
std::string g_log;
std::string g_calls;  // every open, read and close, with the item's name
std::vector<std::string> g_folders;
size_t g_folder_cursor = 0;
std::string g_listing;
size_t g_header_cursor = 0;
std::string g_open;
size_t g_open_pos = 0;
bool g_is_open = false;

// Calls made while another was under way, or an item opened while one was
// open: the library takes one call, and one item's open to its close, at a time.
std::atomic<int> g_inside{0};
std::atomic<int> g_overlaps{0};
struct OneCall {
  OneCall() {
    if (g_inside.fetch_add(1) != 0) ++g_overlaps;
  }
  ~OneCall() { --g_inside; }
};

void Put(std::string_view s, unsigned char* buf, int32_t max) {
  const size_t n = std::min<size_t>(s.size(), static_cast<size_t>(max));
  buf[0] = static_cast<unsigned char>(n);
  std::memcpy(buf + 1, s.data(), n);
}
std::string Get(const unsigned char* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// Items are found by their key, the text from the last "[", as the real
// library finds them (the display text before it may have been edited).
std::string Key(const std::string& name) {
  const size_t at = name.rfind('[');
  return at == std::string::npos ? std::string() : name.substr(at);
}
const Item* Find(const std::string& name) {
  for (const Item& i : g_items)
    if (!Key(name).empty() && Key(i.name) == Key(name)) return &i;
  return nullptr;
}

int32_t Header(unsigned char* buf, int32_t max, int32_t* date, int32_t* size, int32_t* att) {
  for (; g_header_cursor < g_items.size(); ++g_header_cursor) {
    const Item& i = g_items[g_header_cursor];
    if (i.folder != g_listing) continue;
    Put(i.name, buf, max);
    *date = i.date;
    *size = i.size;
    *att = i.attachment & 1;
    ++g_header_cursor;
    return 1;
  }
  return 0;
}

}  // namespace

extern "C" {

KELMU_API void standin_reset() {
  g_items.clear();
  g_log.clear();
  g_calls.clear();
  g_folders.clear();
  g_overlaps = 0;
}
KELMU_API void standin_add(const char* folder, const char* name, int32_t date, int32_t size, const char* text,
                           int32_t attachment) {
  g_items.push_back({folder, name, text, date, size, attachment});
  bool known = false;
  for (const auto& f : g_folders) known = known || f == folder;
  if (!known) g_folders.push_back(folder);
}
// An item whose text may hold any byte.
KELMU_API void standin_add_bytes(const char* folder, const char* name, int32_t date, int32_t size, const char* data,
                                 int32_t length, int32_t attachment) {
  standin_add(folder, name, date, size, "", attachment);
  g_items.back().text.assign(data, static_cast<size_t>(length));
}
KELMU_API const char* standin_log() { return g_log.c_str(); }
KELMU_API const char* standin_calls() { return g_calls.c_str(); }
KELMU_API int standin_overlaps() { return g_overlaps.load(); }

void emInit(void) { g_log += "init;"; }
void emDiscard(void) { g_log += "discard;"; }
void emReadIni(const unsigned char* path) { g_log += "readini:" + Get(path) + ";"; }
int32_t emGetFirstFolder(unsigned char* buf, int32_t max) {
  g_folder_cursor = 0;
  return emGetNextFolder(buf, max);
}
int32_t emGetNextFolder(unsigned char* buf, int32_t max) {
  if (g_folder_cursor >= g_folders.size()) return 0;
  Put(g_folders[g_folder_cursor] + "\xB6" + g_folders[g_folder_cursor], buf, max);
  ++g_folder_cursor;
  return 1;
}
int32_t emGetFirstHeader(const unsigned char* spec, unsigned char* buf, int32_t max, int32_t* date, int32_t* size,
                         int32_t* att) {
  const std::string s = Get(spec);
  g_listing = s.substr(0, s.find('\xB6'));
  g_header_cursor = 0;
  return Header(buf, max, date, size, att);
}
int32_t emGetNextHeader(unsigned char* buf, int32_t max, int32_t* date, int32_t* size, int32_t* att) {
  const OneCall one;
  return Header(buf, max, date, size, att);
}
int32_t emOpen(const unsigned char* name, int32_t* size, int32_t* date) {
  const OneCall one;
  if (g_is_open) ++g_overlaps;
  g_log += "open;";
  g_calls += "open " + Get(name) + ";";
  const Item* i = Find(Get(name));
  // Attachment flag 2: listed, but gone when opened.
  if (!i || (i->attachment & 2)) return 0;
  g_open = i->text;
  g_open_pos = 0;
  g_is_open = true;
  *size = i->size;
  *date = i->date;
  return 1;
}
int32_t emOpenAttach(const unsigned char* name, unsigned char* temp, int32_t max) {
  const OneCall one;
  if (g_is_open) ++g_overlaps;
  g_log += "attach;";
  g_calls += "attach " + Get(name) + ";";
  const Item* i = Find(Get(name));
  if (!i || (i->attachment & 2)) return 0;
  const char* dir = getenv("TMPDIR");
  // An attachment named as text or an archive keeps the extension, as the
  // real library's copies do.
  const char* ext = i->name.find(".txt)") != std::string::npos   ? ".TXT"
                    : i->name.find(".zip)") != std::string::npos ? ".ZIP"
                                                                   : "";
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/standin-XXXXXX" + ext;
  const int fd = mkstemps(path.data(), static_cast<int>(std::strlen(ext)));
  if (fd < 0) return 0;
  if (write(fd, i->text.data(), i->text.size()) < 0) {
  }
  close(fd);
  // The copy carries its item's date (a packed DOS date), as the real
  // library's do.
  if (i->date != 0) {
    struct tm t {};
    t.tm_year = ((i->date >> 25) & 0x7F) + 80;
    t.tm_mon = ((i->date >> 21) & 0x0F) - 1;
    t.tm_mday = (i->date >> 16) & 0x1F;
    t.tm_hour = (i->date >> 11) & 0x1F;
    t.tm_min = (i->date >> 5) & 0x3F;
    t.tm_sec = (i->date & 0x1F) * 2;
    const struct timeval tv[2] = {{timegm(&t), 0}, {timegm(&t), 0}};
    utimes(path.c_str(), tv);
  }
  std::string win = "C:" + path;
  for (char& c : win)
    if (c == '/') c = '\\';
  Put(win, temp, max);
  return 1;
}
int32_t emGet(TMailReadState*) {
  const OneCall one;
  if (!g_is_open || g_open_pos >= g_open.size()) return KELMU_CODE_END;
  if (g_open_pos == 0) g_calls += "get;";
  return static_cast<unsigned char>(g_open[g_open_pos++]);
}
void emClose(void) {
  const OneCall one;
  g_calls += "close;";
  g_is_open = false;
}

}  // extern "C"
