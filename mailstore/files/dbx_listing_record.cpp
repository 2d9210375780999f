/*
 * Turns a listing record into one sealed file and back. The writer appends the fields in a fixed
 * order and the reader takes them in that same order, so a change to one needs the matching change
 * in the other. The path, device and inode are handed back without being compared, which leaves
 * that to the caller.
 */
#include "mailstore/files/dbx_listing_record.h"

#include <string_view>

#include "platform/byte_order.h"
#include "platform/byte_cursor.h"
#include "platform/sealed_record.h"

namespace kelm::mail {

namespace {

constexpr size_t kMaxRecord = size_t{1} << 30;
constexpr uint8_t kFetched = 1;

}  // namespace

std::string DbxListingRecordPath(const std::string& folder, const std::string& file_path) {
  return plat::SealedRecordPath(folder, "KELM-DBX-", file_path);
}

// Fills a local record and moves it out at the end, so a failure partway leaves *out empty.
bool ReadDbxListingRecord(const std::string& file, DbxListingRecord* out) {
  *out = DbxListingRecord{};
  std::string body;
  if (!plat::ReadSealedRecord(file, kMaxRecord, &body)) return false;
  plat::ByteCursor c(body);
  DbxListingRecord r;
  if (!c.Head(kDbxListingMagic, kDbxListingVersion)) return false;
  r.device = c.U64();
  r.inode = c.U64();
  r.path = c.Text();
  // Each entry and name takes bytes of its own: a count larger than the
  // record holds ends the reading, never an allocation.
  const uint32_t n = c.U32();
  for (uint32_t i = 0; i < n && c.ok(); ++i) {
    const uint32_t position = c.U32();
    DbxRecordEntry e;
    e.digest = c.U64();
    e.fetched = (c.U8() & kFetched) != 0;
    const uint32_t names = c.U32();
    for (uint32_t k = 0; k < names && c.ok(); ++k) e.names.push_back(c.Text());
    // A position given twice refuses the whole record, not just the second entry.
    if (c.ok() && !r.entries.emplace(position, std::move(e)).second) return false;
  }
  // Leftover bytes refuse it too, as when the count says 2 and three entries follow.
  if (!c.ok() || !c.done()) return false;
  *out = std::move(r);
  return true;
}

int WriteDbxListingRecord(const std::string& file, const DbxListingRecord& r) {
  std::string b = plat::RecordHead(kDbxListingMagic, kDbxListingVersion);
  plat::AppendLe64(b, r.device);
  plat::AppendLe64(b, r.inode);
  plat::AppendText(b, r.path);
  plat::AppendLe32(b, static_cast<uint32_t>(r.entries.size()));
  for (const auto& [position, e] : r.entries) {
    plat::AppendLe32(b, position);
    plat::AppendLe64(b, e.digest);
    b += static_cast<char>(e.fetched ? kFetched : 0);
    plat::AppendLe32(b, static_cast<uint32_t>(e.names.size()));
    for (const std::string& name : e.names) plat::AppendText(b, name);
  }
  return plat::WriteSealedRecord(file, std::move(b));
}

}  // namespace kelm::mail
