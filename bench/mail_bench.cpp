// Our side of the mail benchmark, driven by bench/mail_bench.py: every step goes
// through the exported interface, as a host would call it.
//
//   mail_bench index FOLDER COMMAND      runs one ZUD_Function command in FOLDER
//                                        (exit 2 when it reports an error)
//   mail_bench query FOLDER REPS FILE    times each query of FILE (one a line;
//                                        "SORT n|query" sorts the result by code n)
//   mail_bench list FOLDER FILE          prints every result record of each query
//                                        (to compare two builds' results)
// Prints "key value" lines for the driver; timings in milliseconds. With
// KELM_BENCH_MESSAGES set, `index` writes the messages the engine sends to
// that file, one a line (kind, then text), for two builds' runs to be
// compared (same_index.py). With KELM_BENCH_SPLIT set, `query` prints each
// repetition's find, sort and record times to stderr.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kelm632.h"
#include "platform/win/window.h"

namespace {

using Clock = std::chrono::steady_clock;

// A query stops repeating after 3 runs and this much time (the driver's rule too).
constexpr double kBudgetMs = 10000;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The engine folder is ours: the common-word list is built beside the programs.
std::string ProgramFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

// What a host shows, less what the clock decides: the counters and times
// ('F', 'H'), the busy pings ('B', sent at most so often) and the
// de-indexing figures ('D', sent on ticks; the messages give the totals).
kelm::plat::LRESULT Record_Message(void* context, kelm::plat::HWND, kelm::plat::MSGID, kelm::plat::WPARAM,
                                   kelm::plat::LPARAM l) {
  const unsigned char* block = reinterpret_cast<const unsigned char*>(l);
  FILE* out = static_cast<FILE*>(context);
  switch (block[0]) {
    case 'F': case 'H': case 'B': case 'D': break;
    default: std::fprintf(out, "%c%.255s\n", block[0], reinterpret_cast<const char*>(block + 1)); break;
  }
  return 0;
}

bool Start(char* err, kelm::plat::HWND window = 0) {
  TInstanceInfo info;
  std::memset(&info, 0, sizeof info);
  int16_t handle = 0;
  Init_Instance(window, ProgramFolder().c_str(), &info, &handle, err);
  if (handle == 0) std::fprintf(stderr, "mail_bench: no instance: %s\n", err);
  return handle != 0;
}

int Index(const char* folder, const char* command) {
  char err[KELM_ERROR_TEXT_SIZE] = "";
  FILE* messages = nullptr;
  kelm::plat::HWND window = 0;
  if (const char* path = std::getenv("KELM_BENCH_MESSAGES"); path && *path) {
    messages = std::fopen(path, "w");
    if (!messages) {
      std::perror(path);
      return 1;
    }
    window = kelm::plat::CreateWindow(&Record_Message, messages);
  }
  if (!Start(err, window)) return 1;
  if (chdir(folder) != 0) {
    std::perror(folder);
    return 1;
  }
  auto t0 = Clock::now();
  ZUD_Function(command, err);
  auto t1 = Clock::now();
  std::printf("ms %.1f\n", Ms(t0, t1));
  const bool failed = err[0] != 0;
  if (failed) std::printf("error %s\n", err);
  Close_Instance(err);
  if (messages) {
    kelm::plat::DestroyWindow(window);
    std::fclose(messages);
  }
  return failed ? 2 : 0;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

int Query(const char* folder, int reps, const char* file, bool list = false) {
  char err[KELM_ERROR_TEXT_SIZE] = "";
  if (!Start(err)) return 1;
  Open_Database(folder, 0, err);
  if (err[0]) {
    std::printf("error %s\n", err);
    return 1;
  }
  std::ifstream in(file);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    ++number;
    int sort = 0;
    if (line.rfind("SORT ", 0) == 0) {
      size_t bar = line.find('|');
      sort = std::atoi(line.c_str() + 5);
      line = line.substr(bar + 1);
    }
    std::vector<double> times;
    int32_t documents = 0, references = 0;
    std::string error;
    double spent = 0;
    for (int r = 0; r < reps && !(r >= 3 && spent > kBudgetMs); ++r) {
      err[0] = 0;
      auto t0 = Clock::now();
      Prepare_For_Find(err);
      TQRB qrb;
      std::memset(&qrb, 0, sizeof qrb);
      Perform_Find(line.c_str(), 0, 0, &qrb, err);
      auto tf = Clock::now();
      if (!err[0] && sort) Sort_Documents(sort, err);
      auto ts = Clock::now();
      // A host walks the result list it shows: every record is read.
      for (int32_t n = 1; !err[0] && n <= qrb.documents; ++n) {
        TDocumentSummary summary;
        Get_Document_Record(n, &summary, err);
        if (list)
          std::printf("%d %d %d %d %d %d %.*s|%.*s\n", number, summary.document, summary.words, summary.references,
                      summary.hits, summary.relevance, static_cast<int>(sizeof summary.location), summary.location,
                      static_cast<int>(sizeof summary.title), summary.title);
      }
      auto t1 = Clock::now();
      if (std::getenv("KELM_BENCH_SPLIT")) std::fprintf(stderr, "find %.1f sort %.1f records %.1f\n", Ms(t0, tf), Ms(tf, ts), Ms(ts, t1));
      documents = qrb.documents;
      references = qrb.references;
      if (err[0]) error = err;
      char close_err[KELM_ERROR_TEXT_SIZE] = "";
      Close_Find(close_err);
      times.push_back(Ms(t0, t1));
      spent += times.back();
    }
    std::printf("query %d docs %d refs %d p50 %.3f p95 %.3f%s%s\n", number, documents, references,
                Percentile(times, 0.5), Percentile(times, 0.95), error.empty() ? "" : " error ", error.c_str());
  }
  Close_Database(err);
  Close_Instance(err);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "index") == 0) return Index(argv[2], argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "query") == 0) return Query(argv[2], std::atoi(argv[3]), argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "list") == 0) return Query(argv[2], 1, argv[3], true);
  std::fprintf(stderr, "usage: mail_bench index FOLDER COMMAND | query FOLDER REPS FILE | list FOLDER FILE\n");
  return 2;
}
