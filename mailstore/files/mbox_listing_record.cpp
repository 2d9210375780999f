/*
 * Turns a mailbox's listing record into bytes and back, field by field in the same order on both
 * sides. Writing builds the whole body in memory before handing it to the sealed-record functions.
 * Reading gets the body from them, checks magic and version, and fills a local record, so the
 * caller ends with a whole record or an empty one.
 */
#include "mailstore/files/mbox_listing_record.h"

#include "platform/byte_cursor.h"
#include "platform/byte_order.h"
#include "platform/sealed_record.h"

namespace kelm::mail {

namespace {

constexpr uint8_t kNamesKnown = 1;
constexpr size_t kMaxRecord = size_t{1} << 30;

}  // namespace

std::string MboxListingRecordPath(const std::string& folder, const std::string& mailbox_path) {
  return plat::SealedRecordPath(folder, "KELM-MBOX-", mailbox_path);
}

bool ReadMboxListingRecord(const std::string& file, TMboxListingRecord* out) {
  *out = TMboxListingRecord{};
  std::string body;
  if (!plat::ReadSealedRecord(file, kMaxRecord, &body)) return false;
  plat::ByteCursor c(body);
  TMboxListingRecord r;
  if (!c.Head(kMboxListingMagic, kMboxListingVersion)) return false;
  // Handed back as stored; whether it names the mailbox being listed is not checked here.
  r.path = c.Text();
  r.prefix = static_cast<int64_t>(c.U64());
  r.prefix_hash = c.U64();
  r.first_position = static_cast<int64_t>(c.U64());
  const uint32_t n = c.U32();
  if (r.prefix < 0 || r.first_position < 0) return false;
  // The count comes from the file, so no space is reserved by it, and a failed cursor ends the
  // loop early.
  for (uint32_t i = 0; i < n && c.ok(); ++i) {
    TMboxRecordEntry e;
    e.span.length = static_cast<int64_t>(c.U64());
    e.span.hash = c.U64();
    e.span.lead = c.U64();
    e.span.tail = c.U32();
    e.hash = c.U64();
    e.date = static_cast<int32_t>(c.U32());
    e.names_known = (c.U8() & kNamesKnown) != 0;
    e.subject = c.Text();
    // The count exists only behind the flag; read without it, the next entry's span length would
    // be taken for a count.
    if (e.names_known)
      for (uint32_t k = c.U32(); k > 0 && c.ok(); --k) e.names.push_back(c.Text());
    // A span holds at least its "From " line; the line in front of the next
    // message lies within it.
    if (e.span.length <= 0 || e.span.tail == 0 || e.span.tail > e.span.length) return false;
    r.entries.push_back(std::move(e));
  }
  // Catches a loop that a failed read ended early, and bytes left over after the last entry.
  if (!c.ok() || !c.done()) return false;
  *out = std::move(r);
  return true;
}

int WriteMboxListingRecord(const std::string& file, const TMboxListingRecord& r) {
  std::string b = plat::RecordHead(kMboxListingMagic, kMboxListingVersion);
  plat::AppendText(b, r.path);
  plat::AppendLe64(b, static_cast<uint64_t>(r.prefix));
  plat::AppendLe64(b, r.prefix_hash);
  plat::AppendLe64(b, static_cast<uint64_t>(r.first_position));
  plat::AppendLe32(b, static_cast<uint32_t>(r.entries.size()));
  for (const TMboxRecordEntry& e : r.entries) {
    plat::AppendLe64(b, static_cast<uint64_t>(e.span.length));
    plat::AppendLe64(b, e.span.hash);
    plat::AppendLe64(b, e.span.lead);
    plat::AppendLe32(b, e.span.tail);
    plat::AppendLe64(b, e.hash);
    // A negative date survives the casts: -1 is stored as 0xFFFFFFFF and read back as -1.
    plat::AppendLe32(b, static_cast<uint32_t>(e.date));
    b += static_cast<char>(e.names_known ? kNamesKnown : 0);
    plat::AppendText(b, e.subject);
    if (e.names_known) {
      plat::AppendLe32(b, static_cast<uint32_t>(e.names.size()));
      for (const std::string& name : e.names) plat::AppendText(b, name);
    }
  }
  return plat::WriteSealedRecord(file, std::move(b));
}

}  // namespace kelm::mail
