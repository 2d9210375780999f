// Reads the input as the record of a store's last listing, as it is and with
// its check made to fit (so that the entries behind the check are read): a
// damaged record must be refused, never crash; one that is read must write
// back as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/mapi/pst_listing_record.h"
#include "tests/fuzz/sealed_record_input.h"

namespace mapi = kelm::plat::mapi;

namespace {

void Check(const std::string& dir, const std::string& file) {
  const std::string again = dir + "/again";
  mapi::PstListingRecord r, back;
  if (!mapi::ReadPstListingRecord(file, &r)) return;
  if (mapi::WritePstListingRecord(again, r) != 0 || !mapi::ReadPstListingRecord(again, &back)) abort();
  if (back.path != r.path || back.trees_digest != r.trees_digest || back.entries.size() != r.entries.size()) abort();
  for (const auto& [nid, e] : r.entries) {
    const auto b = back.entries.find(nid);
    if (b == back.entries.end() || b->second.digest != e.digest || b->second.listed != e.listed ||
        b->second.row.subject != e.row.subject || b->second.row.attachments.size() != e.row.attachments.size())
      abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return CheckSealedRecordInput(data, size, "pst_record_fuzz", Check);
}
