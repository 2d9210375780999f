// Reads the input as the record of a folder file's last listing: a damaged
// record must be refused, never crash; one that is read must write back as
// the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mailstore/files/dbx_listing_record.h"
#include "tests/fuzz/sealed_record_input.h"

namespace mail = kelm::mail;

namespace {

void Check(const std::string& dir, const std::string& file) {
  const std::string again = dir + "/again";
  mail::DbxListingRecord r, back;
  if (!mail::ReadDbxListingRecord(file, &r)) return;
  if (mail::WriteDbxListingRecord(again, r) != 0 || !mail::ReadDbxListingRecord(again, &back)) abort();
  if (back.path != r.path || back.device != r.device || back.inode != r.inode ||
      back.entries.size() != r.entries.size())
    abort();
  for (const auto& [position, e] : r.entries) {
    const auto b = back.entries.find(position);
    if (b == back.entries.end() || b->second.digest != e.digest || b->second.names != e.names ||
        b->second.fetched != e.fetched)
      abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return CheckSealedRecordInput(data, size, "dbx_record_fuzz", Check);
}
