// A stand-in for the SQL module: data sources and records that the test adds,
// the entry points over them, and a log of the calls. Tests copy it beside
// the engine (or into its "SQL" subfolder) as libKELMSQL.so.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kelmsql.h"

namespace {

struct Record {
  std::string id, text;
  int32_t stamp = 0;
};
struct Source {
  std::string name;
  std::vector<Record> records;
  std::string error;  // the last error once this source's listing ends
};

constexpr int32_t kHandle = 4711;

std::vector<Source> g_sources;
std::string g_log;
std::string g_ensure_error;  // the last error right after the bridge opens
std::string g_error;
size_t g_source = 0, g_record = 0;
std::string g_open;  // the open record's text

void Put(const std::string& s, char* buf, int32_t size) {
  if (size <= 0) return;
  const size_t n = std::min(s.size(), static_cast<size_t>(size - 1));
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
}

const Record* Find(const std::string& reference) {
  for (const Source& s : g_sources)
    for (const Record& r : s.records)
      if (s.name + ":" + r.id == reference) return &r;
  return nullptr;
}

// A process that cannot feed the stand-in (a command-line tool) names a file
// in KELMSQL_STANDIN_FILE: one record a line, "source|id|stamp|text", the
// text's "\r" written as "~".
void Load_Standin_File() {
  const char* name = std::getenv("KELMSQL_STANDIN_FILE");
  if (!name || !g_sources.empty()) return;
  std::ifstream in(name);
  std::string line;
  while (std::getline(in, line)) {
    const size_t a = line.find('|'), b = line.find('|', a + 1), c = line.find('|', b + 1);
    if (c == std::string::npos) continue;
    const std::string source = line.substr(0, a);
    if (g_sources.empty() || g_sources.back().name != source) g_sources.push_back({source, {}, ""});
    std::string text = line.substr(c + 1);
    for (char& ch : text)
      if (ch == '~') ch = '\r';
    g_sources.back().records.push_back(
        {line.substr(a + 1, b - a - 1), text, static_cast<int32_t>(std::strtol(line.substr(b + 1, c - b - 1).c_str(), nullptr, 0))});
  }
}

}  // namespace

extern "C" {

// ---- control of the stand-in ----
void sqlstandin_reset() {
  g_sources.clear();
  g_log.clear();
  g_error.clear();
  g_ensure_error.clear();
  g_open.clear();
  g_source = g_record = 0;
}
void sqlstandin_add_source(const char* name, const char* error) { g_sources.push_back({name, {}, error ? error : ""}); }
void sqlstandin_add_record(const char* id, int32_t stamp, const char* text) {
  if (!g_sources.empty()) g_sources.back().records.push_back({id, text, stamp});
}
const char* sqlstandin_log() { return g_log.c_str(); }

// ---- the module's entry points ----
int32_t SQL_EnsureSQLBridgeAvailable(const char* engine_folder, const char* index_folder) {
  g_log += std::string("ensure:") + engine_folder + "|" + index_folder + ";";
  Load_Standin_File();
  g_error = g_ensure_error;
  return kHandle;
}

uint8_t SQL_OpenSQLRecord(int32_t handle, const char* reference, const char* /*engine_folder*/,
                          const char* /*index_folder*/, int32_t* size, int32_t* position, int32_t* stamp) {
  g_log += std::string("open:") + reference + ";";
  const Record* r = handle == kHandle ? Find(reference) : nullptr;
  if (!r) {
    g_error = std::string("no record ") + reference;
    return 0;
  }
  g_open = r->text;
  *size = static_cast<int32_t>(g_open.size());
  *position = 0;
  *stamp = r->stamp;
  return 1;
}

void SQL_GetCharSQL(int32_t /*handle*/, int32_t* position, uint8_t* current) {
  if (*position < 0 || static_cast<size_t>(*position) >= g_open.size()) {
    *current = KELMSQL_CODE_END;
    return;
  }
  *current = static_cast<uint8_t>(g_open[static_cast<size_t>(*position)]);
  ++*position;
}

void SQL_CloseRecord(int32_t /*handle*/) {
  g_log += "close;";
  g_open.clear();
}

uint8_t SQL_GetFirstDataSource(int32_t /*handle*/, const char* index_folder) {
  g_log += std::string("first:") + index_folder + ";";
  g_source = 0;
  g_record = 0;
  return g_sources.empty() ? 0 : 1;
}

uint8_t SQL_ScanFirstNext(int32_t /*handle*/, uint8_t first, char* reference, int32_t size, int32_t* stamp) {
  if (first) g_record = 0;
  if (g_source >= g_sources.size()) return 0;
  const Source& s = g_sources[g_source];
  if (g_record >= s.records.size()) {
    g_error = s.error;
    return 0;
  }
  const Record& r = s.records[g_record++];
  Put(s.name + ":" + r.id, reference, size);
  *stamp = r.stamp;
  return 1;
}

uint8_t SQL_DoneOneDoNext(int32_t /*handle*/, char* name, int32_t size) {
  if (g_source >= g_sources.size()) return 0;
  Put(g_sources[g_source].name, name, size);
  g_log += "done:" + g_sources[g_source].name + ";";
  ++g_source;
  g_record = 0;
  return g_source < g_sources.size() ? 1 : 0;
}

int32_t SQL_GetLastError(int32_t /*handle*/, char* text, int32_t size) {
  if (g_error.empty()) return 0;
  Put(g_error, text, size);
  g_error.clear();
  return 1;
}

void SQL_ShutDown(int32_t /*handle*/) { g_log += "shutdown;"; }

int32_t SQL_Wizard(int32_t /*handle*/) { return 0; }
int32_t SQL_ReadSourceTypes(int32_t /*handle*/) { return 0; }

}  // extern "C"
