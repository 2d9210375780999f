// Throughput of the Outlook Express folder-file reader: a folder file of about
// 100 MB (or the size asked, in MB) is built from the layout, then read as the
// mail system reads it: the index tree walked, and for every message its
// fields, body size and rendered text. Prints messages/s and MB/s.
//
//   dbx_bench [MB] [folder]
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "bench/bench_words.h"
#include "mailstore/files/dbx_file.h"
#include "mailstore/test_support/dbx_builder.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace kelm::mail;

using kelm::bench::Words;

}  // namespace

// Exits 0 only when as many messages were read back as were built, so a reader that loses messages
// fails the run as well as slowing it.
int main(int argc, char** argv) {
  const double mb = argc > 1 ? std::atof(argv[1]) : 100.0;
  const std::string dir = argc > 2 ? argv[2] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  struct statvfs vfs {};
  // Asks for 64 MB beyond the file itself: the default 100 needs 164 million bytes free. If
  // statvfs fails, the check is passed over and the run goes on.
  if (statvfs(dir.c_str(), &vfs) == 0 && double(vfs.f_bavail) * vfs.f_frsize < (mb + 64) * 1e6) {
    std::fprintf(stderr, "dbx_bench: not enough free disk in %s\n", dir.c_str());
    return 1;
  }
  // A fixed seed gives the same sequence of random numbers on each run, so runs of the same size
  // can be compared.
  std::mt19937 rng(1364);
  test::DbxBuilder b(kDbxKindMessages, "Inbox");
  size_t messages = 0;
  const auto b0 = Clock::now();
  // The size is tested before a message is added, so the last one may carry the file past the size
  // asked; a size of 0 adds none.
  while (b.bytes.size() < mb * 1e6) {
    test::DbxMessage m;
    m.id = "<" + std::to_string(messages) + ".bench@example.com>";
    m.subject = "Message " + std::to_string(messages) + " " + Words(rng, 4);
    // Days stop at 28, so the date exists in whatever month it falls: message 13 gets month 2, day
    // 14.
    m.received = test::FileTimeOf(2006, 1 + messages % 12, 1 + messages % 28, 9, 30, 0);
    std::vector<test::TestAttachment> att;
    if (messages % 10 == 3) att.push_back({"notes.txt", "text/plain", Words(rng, 200)});
    m.raw = test::MakeRfc822(m.subject, Words(rng, 300 + rng() % 900), att);
    // Odd messages take one body form and even ones the other, so both are read in equal measure.
    m.body_field = messages % 2 ? test::BodyField::kDirect : test::BodyField::kDataArea;
    b.AddMessage(m);
    ++messages;
  }
  b.BuildTree();
  const std::string path = dir + "/dbx_bench_" + std::to_string(getpid()) + ".dbx";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the build time is taken and the reader opens it.
  std::ofstream(path, std::ios::binary) << b.bytes;
  const double built_s = std::chrono::duration<double>(Clock::now() - b0).count();
  const double file_mb = b.bytes.size() / 1e6;
  b.bytes.clear();
  b.bytes.shrink_to_fit();

  const auto t0 = Clock::now();
  size_t read = 0, text_bytes = 0;
  uint64_t body_bytes = 0;
  {
    TDBXfile f(path);
    std::string text;
    for (f.First(); !f.Eof(); f.Next()) {
      TDBXMsgInfo info;
      // A message whose fields cannot be read is left out of the count, which makes the exit
      // status 1.
      if (f.ReadMsgInfo(info) != 0) continue;
      body_bytes += f.BodySize();
      const int64_t n = f.ReadBody(text);
      if (n > 0) text_bytes += static_cast<size_t>(n);
      ++read;
    }
  }
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  unlink(path.c_str());
  std::printf("folder file        %.1f MB, %zu messages (built in %.1f s)\n", file_mb, messages, built_s);
  std::printf("read and rendered  %zu messages, %.1f MB of bodies, %.1f MB of text in %.2f s\n", read,
              body_bytes / 1e6, text_bytes / 1e6, s);
  std::printf("messages/s         %.0f\n", read / s);
  std::printf("MB/s               %.1f\n", file_mb / s);
  return read == messages ? 0 : 1;
}
