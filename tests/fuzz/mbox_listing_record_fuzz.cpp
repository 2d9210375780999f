// Reads the input as the record of a mailbox's last listing, as it is and
// with its check made to fit (so that the entries behind the check are
// read): a damaged record must be refused, never crash; one that is read
// must write back as the same record, and a listing through it must give
// what the scan from the start gives when the listing wrote it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mailstore/files/mbox_listing.h"
#include "mailstore/files/mbox_listing_record.h"
#include "platform/fs/drive_map.h"
#include "platform/registry/atomic_write.h"
#include "tests/fuzz/sealed_record_input.h"

namespace mail = kelm::mail;

namespace {

const char kMailbox[] =
    "From a@example.org Mon Jan  1 10:00:00 2024\nSubject: one\n\nbody\n\n"
    "From b@example.org Mon Jan  1 10:00:01 2024\nSubject: two\n\nbody two\n\n"
    "From c@example.org Mon Jan  1 10:00:02 2024\nSubject: three\n\nlast";

struct Item {
  int64_t position;
  uint64_t hash;
  int32_t date;
  std::string subject;
  bool operator==(const Item&) const = default;
};

std::string ReadAll(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

void Check(const std::string& dir, const std::string& file) {
  const std::string again = dir + "/again", box = dir + "/Inbox";
  mail::TMboxListingRecord r, back;
  if (!mail::ReadMboxListingRecord(file, &r)) return;
  if (mail::WriteMboxListingRecord(again, r) != 0 || !mail::ReadMboxListingRecord(again, &back))
    abort();
  if (back.path != r.path || back.entries.size() != r.entries.size() || back.prefix != r.prefix)
    abort();
  for (size_t i = 0; i < r.entries.size(); ++i)
    if (back.entries[i].span.hash != r.entries[i].span.hash ||
        back.entries[i].subject != r.entries[i].subject ||
        back.entries[i].names != r.entries[i].names)
      abort();
  if (kelm::plat::ReplaceFileAtomically(box, kMailbox, 0600, false) != 0) return;
  const std::string win = kelm::plat::NativeToWin(box).value_or(box);
  std::vector<Item> scanned, listed;
  mail::TMboxFile f;
  if (!f.Open(win)) return;
  mail::TMboxScan scan(f, false);
  for (mail::TMboxListed m; scan.Next(&m);)
    scanned.push_back({m.position, m.hash, m.date, m.subject});
  // A record the listing writes gives what the scan gives; any other must
  // still end the listing within the file.
  mail::TMboxListing first(f, false);
  for (mail::TMboxListed m; first.Next(&m);) {
  }
  first.Record().path = r.path;
  if (mail::WriteMboxListingRecord(dir + "/fresh", first.Record()) != 0) return;
  const bool own = ReadAll(dir + "/fresh") == ReadAll(again);
  mail::TMboxListing listing(f, false, r);
  for (mail::TMboxListed m; listing.Next(&m);) {
    listed.push_back({m.position, m.hash, m.date, m.subject});
    if (m.position < 0 || m.position >= static_cast<int64_t>(sizeof kMailbox) ||
        listed.size() > sizeof kMailbox)
      abort();
  }
  if (!listing.Done() || (own && listed != scanned)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return CheckSealedRecordInput(data, size, "mbox_record_fuzz", Check);
}
