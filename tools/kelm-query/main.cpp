// kelm-query: runs a query of the command language on an index folder and
// shows what the find leaves behind, with timings.
//
//   kelm-query [--flags N] [--show N] [--repeat N] FOLDER QUERY
//
// Prints the summary record (references, terms, documents, filtered, sub-find,
// hits), the term list with counts, and the first found documents with their
// hit counts. --repeat runs the find N times and reports the fastest.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/error.h"
#include "engine/index/database.h"
#include "engine/retrieval/current_list.h"
#include "engine/retrieval/finds.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: kelm-query [--flags N] [--show N] [--repeat N] FOLDER QUERY\n");
  return 2;
}

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelm;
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
  if (argc - i != 2) return Usage();
  const std::string folder = argv[i], query = argv[i + 1];

  auto t0 = std::chrono::steady_clock::now();
  Database_Open(folder, false);
  const double open_ms = Ms(std::chrono::steady_clock::now() - t0);
  if (Err_Flag()) {
    std::fprintf(stderr, "open: %s\n", Err_Text_String().c_str());
    return 1;
  }
  std::printf("open      %.3f ms\n", open_ms);

  TQRB qrb{};
  double best = 1e300;
  std::string error;
  for (int r = 0; r < repeat; ++r) {
    Err_Set_Flag(false);
    Err_Clear_Text();
    t0 = std::chrono::steady_clock::now();
    Find_Perform(query, static_cast<uint8_t>(flags), 0, &qrb);
    const double ms = Ms(std::chrono::steady_clock::now() - t0);
    if (ms < best) best = ms;
    error = Err_Text_String();
  }
  std::printf("find      %.3f ms%s\n", best, repeat > 1 ? " (fastest)" : "");
  if (!error.empty()) std::printf("error    %s\n", error.c_str());
  std::printf("summary   references %d  terms %d  documents %d  filtered %d  sub-find %d  hits %d\n",
              qrb.references, qrb.terms, qrb.documents, qrb.filtered, qrb.subfind_documents, qrb.hits);
  std::printf("terms\n");
  for (const FindTerm& t : Find_State().terms) std::printf("  %-24s %d\n", t.text.str().c_str(), t.count);

  // Every engine error from here on is reported and fails the run: a record
  // that cannot be read is never shown as a hit without a name.
  bool failed = !error.empty();
  Err_Set_Flag(false);
  Err_Clear_Text();
  auto report = [&](const char* what) {
    if (!Err_Flag()) return false;
    std::fprintf(stderr, "%s: %s\n", what, Err_Text_String().c_str());
    Err_Set_Flag(false);
    Err_Clear_Text();
    failed = true;
    return true;
  };
  const TRlist& list = CurrentRlist();
  std::printf("documents (first %d)\n", show);
  int shown = 0;
  for (int32_t n = 1; n <= list.count && shown < show;) {
    const int32_t doc = Rlist_Entry(list, n).document;
    int32_t first = 0, last = 0;
    Find_Document_Range(doc, first, last);
    TDocumentRecord record;
    Db_Read_Doc_Record(record, doc);
    if (report(("document " + std::to_string(doc)).c_str())) break;
    std::printf("  %8d  %5d refs  %s\n", doc, last - first + 1, record.Name().str().c_str());
    ++shown;
    n = last + 1;
  }
  report("documents");
  Find_Close();
  report("close find");
  Database_Close();
  report("close");
  if (!error.empty()) std::fprintf(stderr, "find: %s\n", error.c_str());
  return failed ? 1 : 0;
}
