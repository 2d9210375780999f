// kelm-show: runs a query on an index folder through the exported interface
// and prints the lines of one found document with its hits marked.
//
//   kelm-show FOLDER QUERY [N]
//
// N is the 1-based number of the found document (default 1). Hits are shown
// as [[word]]; the query is taken and the text printed in UTF-8, converted by
// the index's code page.
// Exits 1 on an engine error or when the query finds fewer than N documents.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kelm632.h"
#include "tools/engine_text.h"
#include "tools/tool_paths.h"

namespace {

using kelm::tools::Trimmed;

// A display line: a hit (6, its text, the end mark 2) as [[ ]]; the other
// marks (2 to 5 set the attribute) are left out.
std::string Show(const char* text) {
  bool in_hit = false;
  std::string out = kelm::tools::Marked(text, 0, [&](unsigned char c) {
    if (c == 6) {
      in_hit = true;
      return std::string("[[");
    }
    if (c == 2 && in_hit) {
      in_hit = false;
      return std::string("]]");
    }
    return std::string();
  });
  if (in_hit) out += "]]";
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The folder form the engine takes: Windows form with a final backslash.
std::string Win_Path(const std::string& native) {
  std::string w = kelm::tools::WinPath(native);
  if (w.back() != '\\') w += '\\';
  return w;
}

bool Failed(const char* what, const char* err) {
  const std::string e = Trimmed(err);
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
  const std::string folder = kelm::tools::Absolute(argv[1]);
  const int32_t wanted = argc == 4 ? std::atoi(argv[3]) : 1;
  if (chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "cannot enter %s\n", folder.c_str());
    return 1;
  }
  char err[KELM_ERROR_TEXT_SIZE + 1] = {};
  TInstanceInfo info{};
  int16_t handle = 0;
  Init_Instance(0, Win_Path(kelm::tools::ProgramFolder()).c_str(), &info, &handle, err);
  if (Failed("start", err)) return 1;
  int rc = 1;
  Open_Database(Win_Path(folder).c_str(), 0, err);
  if (!Failed("open", err)) {
    TQRB qrb{};
    const std::string query = kelm::tools::FromUtf8(argv[2]);
    Perform_Find(query.c_str(), 0, 0, &qrb, err);
    const std::string find_error = Trimmed(err);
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
        std::printf("document  %s\nformat    %d, %d lines\n\n", kelm::tools::Display(Trimmed(s.location, sizeof s.location)).c_str(),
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
