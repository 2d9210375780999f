// kelm-show: runs a query on an index folder through the exported interface
// and prints the lines of one found document with its hits marked.
//
//   kelm-show FOLDER QUERY [N]
//
// N is the 1-based number of the found document (default 1). Hits are shown
// as [[word]]; text is printed in UTF-8 (the engine's is code page 1252).
// Exits 1 on an engine error or when the query finds fewer than N documents.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kelm632.h"

namespace {

// Windows-1252 0x80..0x9F as Unicode (0 where undefined).
constexpr uint16_t kCp1252High[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                      0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

void Put_Utf8(std::string& out, uint8_t c) {
  uint32_t u = c;
  if (c >= 0x80 && c < 0xA0) u = kCp1252High[c - 0x80] ? kCp1252High[c - 0x80] : '?';
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// A display line: a hit (6, its text, the end mark 2) as [[ ]]; the other
// marks (2 to 5 set the attribute) are left out.
std::string Show(const char* text) {
  std::string out;
  bool in_hit = false;
  for (const char* p = text; *p; ++p) {
    const auto c = static_cast<uint8_t>(*p);
    if (c == 6) {
      out += "[[";
      in_hit = true;
    } else if (c == 2 && in_hit) {
      out += "]]";
      in_hit = false;
    } else if (c == '\t' || c >= 32) {
      Put_Utf8(out, c);
    }
  }
  if (in_hit) out += "]]";
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string Trim(const char* p, size_t cap) {
  size_t n = 0;
  while (n < cap && p[n]) ++n;
  while (n > 0 && p[n - 1] == ' ') --n;
  return std::string(p, n);
}

std::string Win_Path(const std::string& native) {
  std::string w = "C:";
  for (char c : native) w += c == '/' ? '\\' : c;
  if (w.back() != '\\') w += '\\';
  return w;
}

std::string Absolute(const std::string& path) {
  char* r = realpath(path.c_str(), nullptr);
  if (!r) return path;
  std::string s = r;
  std::free(r);
  return s;
}

std::string Program_Folder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return Absolute(".");
  const std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

// A query typed in UTF-8 in the engine's code page; what 1252 cannot hold
// becomes "?". Bytes that are not UTF-8 pass as they are.
std::string To_Cp1252(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size();) {
    const auto c = static_cast<uint8_t>(in[i]);
    const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n <= 1 || i + n > in.size()) {
      out += in[i++];
      continue;
    }
    uint32_t u = c & (0x7F >> n);
    bool ok = true;
    for (int k = 1; k < n; ++k) {
      const auto d = static_cast<uint8_t>(in[i + k]);
      ok = ok && (d >> 6) == 2;
      u = (u << 6) | (d & 0x3F);
    }
    if (!ok) {
      out += in[i++];
      continue;
    }
    char b = '?';
    if (u >= 0xA0 && u <= 0xFF) b = static_cast<char>(u);
    for (int k = 0; k < 32; ++k)
      if (kCp1252High[k] && kCp1252High[k] == u) b = static_cast<char>(0x80 + k);
    out += b;
    i += n;
  }
  return out;
}

bool Failed(const char* what, const char* err) {
  const std::string e = Trim(err, KELM_ERROR_TEXT_SIZE);
  if (e.empty()) return false;
  std::fprintf(stderr, "%s: %s\n", what, e.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: kelm-show FOLDER QUERY [N]\n");
    return 2;
  }
  const std::string folder = Absolute(argv[1]);
  const int32_t wanted = argc == 4 ? std::atoi(argv[3]) : 1;
  if (chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "cannot enter %s\n", folder.c_str());
    return 1;
  }
  char err[KELM_ERROR_TEXT_SIZE + 1] = {};
  TInstanceInfo info{};
  int16_t handle = 0;
  Init_Instance(0, Win_Path(Program_Folder()).c_str(), &info, &handle, err);
  if (Failed("start", err)) return 1;
  int rc = 1;
  Open_Database(Win_Path(folder).c_str(), 0, err);
  if (!Failed("open", err)) {
    TQRB qrb{};
    const std::string query = To_Cp1252(argv[2]);
    Perform_Find(query.c_str(), 0, 0, &qrb, err);
    const std::string find_error = Trim(err, KELM_ERROR_TEXT_SIZE);
    err[0] = 0;
    std::printf("query     %s\nfound     %d documents, %d hits\n", argv[2], qrb.documents, qrb.hits);
    if (wanted < 1 || wanted > qrb.documents) {
      std::fprintf(stderr, "find: %s\n", find_error.empty() ? "no such document" : find_error.c_str());
    } else {
      TDocumentSummary s;
      Get_Document_Record(wanted, &s, err);
      int32_t lines = 0;
      int16_t format = 0;
      char path[256] = {};
      const int16_t h = Failed("record", err) ? 0 : Open_Document(wanted, 0, &lines, &format, path, err);
      if (h > 0 && !Failed("open document", err)) {
        std::printf("document  %s\nformat    %d, %d lines\n\n", Show(Trim(s.location, sizeof s.location).c_str()).c_str(),
                    format, lines);
        rc = 0;
        for (int32_t l = 1; l <= lines && rc == 0; ++l) {
          char text[1024] = {};
          Get_Document_Line(h, l, text, err);
          if (Failed("line", err)) rc = 1;
          else std::printf("%5d  %s\n", l, Show(text).c_str());
        }
        Close_Document(h, err);
        if (Failed("close document", err)) rc = 1;
      } else {
        Failed("open document", err);
      }
    }
    Close_Find(err);
    if (Failed("close find", err)) rc = 1;
  }
  Close_Database(err);
  if (Failed("close", err)) rc = 1;
  Close_Instance(err);
  if (Failed("close instance", err)) rc = 1;
  return rc;
}
