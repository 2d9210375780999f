// Reads the input as the record of a store's last listing: a damaged record
// must be refused, never crash; one that is read must write back as the same
// record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/mapi/pst_listing_record.h"
#include "tests/fuzz/listing_record_fuzz.h"

namespace mapi = kelm::plat::mapi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kelm::fuzz::Listing_Record_Input(data, size, [](const std::string& file, const std::string& again) {
    mapi::PstListingRecord r, back;
    if (!mapi::ReadPstListingRecord(file, &r)) return;
    if (mapi::WritePstListingRecord(again, r) != 0 || !mapi::ReadPstListingRecord(again, &back)) abort();
    if (back.path != r.path || back.trees_digest != r.trees_digest || back.entries.size() != r.entries.size())
      abort();
    for (const auto& [nid, e] : r.entries) {
      const auto b = back.entries.find(nid);
      if (b == back.entries.end() || b->second.digest != e.digest || b->second.listed != e.listed ||
          b->second.row.subject != e.row.subject || b->second.row.attachments.size() != e.row.attachments.size())
        abort();
    }
  });
}
