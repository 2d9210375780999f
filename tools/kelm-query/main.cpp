// kelm-query: runs a query of the command language on an index folder and
// shows what the find leaves behind, with timings.
//
//   kelm-query [--flags N] [--show N] [--repeat N] FOLDER QUERY [QUERY...]
//
// Prints the summary record (references, terms, documents, filtered, sub-find,
// hits), the term list with counts, and the first found documents with their
// hit counts. --repeat runs the find N times and reports the fastest. Given
// several queries it opens the index once and runs each in turn, each block
// headed by "query Q" (the test harnesses ask many questions after every
// killed run; a process each cost them most of their time).
// The query is taken in UTF-8 and terms and names are printed in UTF-8,
// converted by the engine in the open index's code page.
// The tool reaches the engine through its exports and its developer
// interface (kelm632_developer.h) only.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kelm632.h"
#include "kelm632_developer.h"
#include "tools/engine_text.h"

namespace {

using kelm::tools::Trimmed;
using kelm::tools::Text;

int Usage() {
  std::fprintf(stderr, "usage: kelm-query [--flags N] [--show N] [--repeat N] FOLDER QUERY [QUERY...]\n");
  return 2;
}

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Runs one find on the open index and prints what it leaves behind; false
// when the engine reported an error.
bool Find(const std::string& query, int flags, int show, int repeat) {
  char err[KELM_ERROR_TEXT_SIZE];
  TQRB qrb{};
  double best = 1e300;
  std::string error;
  for (int r = 0; r < repeat; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    Perform_Find(query.c_str(), static_cast<uint8_t>(flags), 0, &qrb, err);
    const double ms = Ms(std::chrono::steady_clock::now() - t0);
    if (ms < best) best = ms;
    error = Trimmed(err);
  }
  std::printf("find      %.3f ms%s\n", best, repeat > 1 ? " (fastest)" : "");
  if (!error.empty()) std::printf("error    %s\n", kelm::tools::Display(error).c_str());
  std::printf("summary   references %d  terms %d  documents %d  filtered %d  sub-find %d  hits %d\n",
              qrb.references, qrb.terms, qrb.documents, qrb.filtered, qrb.subfind_documents, qrb.hits);
  std::printf("terms\n");
  unsigned char text[KELM_DEV_TEXT_SIZE];
  const int32_t terms = KELM_Dev_Find_Term_Count();
  for (int32_t n = 1; n <= terms; ++n) {
    int32_t count = 0;
    KELM_Dev_Find_Term(n, text, &count, err);
    // Padded by characters, not bytes.
    const std::string term = kelm::tools::Display(Text(text));
    size_t chars = 0;
    for (const char c : term) chars += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    std::printf("  %s%*s %d\n", term.c_str(), chars < 24 ? static_cast<int>(24 - chars) : 0, "", count);
  }

  // Every engine error from here on is reported and fails the run: a record
  // that cannot be read is never shown as a hit without a name.
  bool failed = !error.empty();
  auto report = [&](const std::string& what) {
    const std::string e = Trimmed(err);
    if (e.empty()) return false;
    std::fprintf(stderr, "%s: %s\n", what.c_str(), kelm::tools::Display(e).c_str());
    failed = true;
    return true;
  };
  // The list's first field is its reference count.
  int32_t references = 0;
  if (TRlist* list = Rlist_Current_Rlist()) std::memcpy(&references, list, sizeof references);
  std::printf("documents (first %d)\n", show);
  int shown = 0;
  for (int32_t n = 1; n <= references && shown < show;) {
    TReference ref{};
    Get_Hit_Pointer(n, &ref, err);
    const std::string what = "document " + std::to_string(ref.document);
    if (report(what)) break;
    int32_t first = 0, last = 0;
    KELM_Dev_Find_Document_Range(ref.document, &first, &last, err);
    if (report(what)) break;
    KELM_Dev_Document_Name(ref.document, text, err);
    if (report(what)) break;
    std::printf("  %8d  %5d refs  %s\n", ref.document, last - first + 1, kelm::tools::Display(Text(text)).c_str());
    ++shown;
    n = last >= n ? last + 1 : n + 1;  // a document the list does not hold as a run is shown once
  }
  Close_Find(err);
  report("close find");
  if (!error.empty()) std::fprintf(stderr, "find: %s\n", kelm::tools::Display(error).c_str());
  return !failed;
}

}  // namespace

int main(int argc, char** argv) {
  int flags = 0, show = 20, repeat = 1;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
    if (i + 1 >= argc) return Usage();
    const int v = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--flags")) flags = v;
    else if (!std::strcmp(argv[i], "--show")) show = v;
    else if (!std::strcmp(argv[i], "--repeat")) repeat = v < 1 ? 1 : v;
    else return Usage();
  }
  if (argc - i < 2) return Usage();
  const std::string folder = argv[i];
  const int first_query = i + 1;
  const bool several = argc - first_query > 1;
  // Errors go to stderr unbuffered: with several queries each line must land
  // in the block of the query it belongs to.
  if (several) std::setvbuf(stdout, nullptr, _IOLBF, 0);

  char err[KELM_ERROR_TEXT_SIZE];
  auto t0 = std::chrono::steady_clock::now();
  Open_Database(folder.c_str(), KELM_NO, err);
  const double open_ms = Ms(std::chrono::steady_clock::now() - t0);
  if (!Trimmed(err).empty()) {
    std::fprintf(stderr, "open: %s\n", kelm::tools::Display(Trimmed(err)).c_str());
    return 1;
  }
  std::printf("open      %.3f ms\n", open_ms);

  bool failed = false;
  for (int q = first_query; q < argc; ++q) {
    if (several) std::printf("query %s\n", argv[q]);
    if (!Find(kelm::tools::FromUtf8(argv[q]), flags, show, repeat)) failed = true;
  }
  Close_Database(err);
  const std::string e = Trimmed(err);
  if (!e.empty()) {
    std::fprintf(stderr, "close: %s\n", kelm::tools::Display(e).c_str());
    failed = true;
  }
  return failed ? 1 : 0;
}
