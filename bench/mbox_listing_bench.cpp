// What the hash of each message costs the listing of a mailbox: the mbox file
// given (for example the mail benchmark's mbox/Inbox) is listed as the
// internet mail system lists it (TMboxScan: every line read, the header's
// subject and date, each message's bytes hashed), beside a read of the same
// lines alone, the lines each hashed, and the hash alone over the file's
// bytes (and FNV-1a 64, the byte-at-a-time hash it was chosen over), and the
// listing through the record of the one before (TMboxListing: no message
// changed, which finds each again by its bytes). Each figure the best of 3
// runs.
//
//   mbox_listing_bench MBOX [listing]   (listing: that alone, for a profile)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "mailstore/files/mbox_file.h"
#include "mailstore/files/mbox_listing.h"
#include "mailstore/files/mbox_scan.h"
#include "platform/fs/drive_map.h"
#include "platform/hash64.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace kelm::mail;

template <class F>
double Best_Ms(F f) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: mbox_listing_bench MBOX [listing]\n");
    return 2;
  }
  const std::string win = kelm::plat::NativeToWin(argv[1]).value_or(argv[1]);
  TMboxFile f;
  if (!f.Open(win)) {
    std::fprintf(stderr, "mbox_listing_bench: %s cannot be read\n", argv[1]);
    return 1;
  }
  size_t messages = 0;
  uint64_t sink = 0;
  const double listing = Best_Ms([&] {
    TMboxScan scan(f, false);
    messages = 0;
    for (TMboxListed m; scan.Next(&m); ++messages) sink ^= m.hash;
  });
  if (argc > 2) return 0;  // the listing alone, for a profile
  TMboxListing first(f, false);
  for (TMboxListed m; first.Next(&m);) {
  }
  const TMboxListingRecord record = first.Record();
  size_t reused = 0;
  const double through_record = Best_Ms([&] {
    TMboxListing listing(f, false, record);
    for (TMboxListed m; listing.Next(&m);) sink ^= m.hash;
    reused = listing.Reused();
  });
  const double lines = Best_Ms([&] {
    f.Seek(0);
    std::string line;
    while (f.ReadLine(&line)) sink += line.size();
  });
  const double lines_hashed = Best_Ms([&] {
    f.Seek(0);
    std::string line;
    kelm::plat::Hash64 h;
    while (f.ReadLine(&line)) h.Add(line);
    sink ^= h.Value();
  });
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();
  const double hash = Best_Ms([&] { sink ^= kelm::plat::HashBytes64(bytes); });
  const double fnv = Best_Ms([&] {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    sink ^= h;
  });
  const double mb = static_cast<double>(bytes.size()) / 1e6;
  std::printf("%zu messages, %.1f MB\n", messages, mb);
  std::printf("listing (lines, header, hash)  %8.1f ms\n", listing);
  std::printf("listing through its record     %8.1f ms  (%zu from the record)\n", through_record, reused);
  std::printf("the lines alone                %8.1f ms\n", lines);
  std::printf("the lines, each hashed          %8.1f ms\n", lines_hashed);
  std::printf("Hash64 over the bytes          %8.1f ms  %7.0f MB/s\n", hash, mb / hash * 1e3);
  std::printf("FNV-1a 64 over the bytes       %8.1f ms  %7.0f MB/s\n", fnv, mb / fnv * 1e3);
  return sink == 42 ? 3 : 0;
}
