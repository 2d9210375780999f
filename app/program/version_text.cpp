#include "app/program/version_text.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace kelm {

namespace {

constexpr char kMarkerKey[] = "KELMVERSIONINFO=";
constexpr size_t kMarkerKeyLen = sizeof kMarkerKey - 1;
constexpr size_t kChunk = 1 << 20;
constexpr size_t kMaxVersionText = 48;

// The marker of this program's file; kept even though only a file scan reads it.
[[gnu::used]] const char kVersionMarker[] = "KELMVERSIONINFO=" KELM_PROGRAM_VERSION ";";

// Parses "a.b.c.d;" at p (n bytes available).
bool ParseVersion(const char* p, size_t n, int v[4]) {
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    long value = 0;
    size_t start = i;
    while (i < n && p[i] >= '0' && p[i] <= '9' && i - start < 5) value = value * 10 + (p[i++] - '0');
    if (i == start || value > 65535) return false;
    v[part] = static_cast<int>(value);
    const char want = part < 3 ? '.' : ';';
    if (i >= n || p[i] != want) return false;
    ++i;
  }
  return true;
}

}  // namespace

const char* ProgramVersion() {
  static const std::string version(kVersionMarker + kMarkerKeyLen, sizeof kVersionMarker - kMarkerKeyLen - 2);
  return version.c_str();
}

std::string GetFileVersionText(const std::string& file, bool short_form) {
  std::ifstream in(file.empty() ? "/proc/self/exe" : file, std::ios::binary);
  if (!in) return {};
  std::vector<char> buf;
  int v[4];
  bool found = false;
  // Chunks overlap by the marker's longest form, so none is cut in two.
  const size_t keep = kMarkerKeyLen + kMaxVersionText;
  while (!found) {
    const size_t old = buf.size();
    buf.resize(old + kChunk);
    in.read(buf.data() + old, static_cast<std::streamsize>(kChunk));
    buf.resize(old + static_cast<size_t>(in.gcount()));
    if (buf.size() == old) break;
    // The key also stands alone in the file (this search's own literal);
    // only a key followed by a well-formed version counts.
    for (size_t at = 0; at + kMarkerKeyLen <= buf.size();) {
      const void* hit = memmem(buf.data() + at, buf.size() - at, kMarkerKey, kMarkerKeyLen);
      if (!hit) break;
      const size_t pos = static_cast<const char*>(hit) - buf.data();
      if (ParseVersion(buf.data() + pos + kMarkerKeyLen, buf.size() - pos - kMarkerKeyLen, v)) {
        found = true;
        break;
      }
      at = pos + 1;
    }
    if (!in) break;
    if (buf.size() > keep) buf.erase(buf.begin(), buf.end() - static_cast<std::ptrdiff_t>(keep));
  }
  if (!found) return {};
  char text[64];
  if (short_form)
    snprintf(text, sizeof text, "Version %d.%d (build %d)", v[0], v[1], v[3]);
  else
    snprintf(text, sizeof text, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
  return text;
}

}  // namespace kelm
