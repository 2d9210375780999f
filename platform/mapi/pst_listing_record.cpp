/*
 * Serializes a listing record into a sealed file and rebuilds it, refusing a body that does not
 * parse exactly to its last byte. Writing gathers head, path and entries in one string for
 * WriteSealedRecord; reading takes the same fields in the same order through a ByteCursor. The
 * fields carry no tags, so PutRow and GetRow, like the two record functions, must change together.
 */
#include "platform/mapi/pst_listing_record.h"

#include <cstring>

#include "platform/byte_cursor.h"
#include "platform/byte_order.h"
#include "platform/sealed_record.h"

namespace kelm::plat::mapi {

namespace {

// The fixed part before the path: magic 8, version 4, kind 1, crypt method 1, reserved 2, trees
// digest 8. The path's length therefore starts at byte 24.
constexpr size_t kHeader = 8 + 4 + 1 + 1 + 2 + 8;
constexpr uint8_t kListed = 1;
constexpr size_t kMaxRecord = size_t{1} << 30;

// An absent time or size is still written, as a 0 flag and a zero value, so these fields keep
// their width and GetRow can read them unconditionally.
void PutRow(std::string& out, const ContentsRow& r) {
  AppendText(out, r.subject);
  out += static_cast<char>(r.delivery_time.has_value());
  AppendLe64(out, r.delivery_time.value_or(0));
  out += static_cast<char>(r.message_size.has_value());
  AppendLe32(out, static_cast<uint32_t>(r.message_size.value_or(0)));
  AppendLe32(out, static_cast<uint32_t>(r.message_flags));
  out += static_cast<char>(r.has_attach);
  AppendLe32(out, static_cast<uint32_t>(r.attachments.size()));
  for (const AttachmentRow& a : r.attachments) {
    AppendLe32(out, static_cast<uint32_t>(a.attach_num));
    AppendText(out, a.filename);
    AppendText(out, a.long_filename);
    AppendLe32(out, static_cast<uint32_t>(a.method));
    AppendLe64(out, static_cast<uint64_t>(a.size));
  }
}

bool GetRow(ByteCursor& c, ContentsRow* r) {
  r->subject = c.Text();
  const bool has_time = c.U8() != 0;
  const uint64_t time = c.U64();
  if (has_time) r->delivery_time = time;
  const bool has_size = c.U8() != 0;
  const int32_t size = static_cast<int32_t>(c.U32());
  if (has_size) r->message_size = size;
  r->message_flags = static_cast<int32_t>(c.U32());
  r->has_attach = c.U8() != 0;
  const uint32_t n = c.U32();
  // Testing ok() each round ends the loop soon after the data runs out, however large a count a
  // bad record claims.
  for (uint32_t i = 0; i < n && c.ok(); ++i) {
    AttachmentRow a;
    a.attach_num = static_cast<int32_t>(c.U32());
    a.filename = c.Text();
    a.long_filename = c.Text();
    a.method = static_cast<int32_t>(c.U32());
    a.size = static_cast<int64_t>(c.U64());
    r->attachments.push_back(std::move(a));
  }
  return c.ok();
}

}  // namespace

std::string PstListingRecordPath(const std::string& folder, const std::string& store_path) {
  return SealedRecordPath(folder, "KELM-PST-", store_path);
}

bool ReadPstListingRecord(const std::string& file, PstListingRecord* out) {
  *out = PstListingRecord{};
  std::string body;
  if (!ReadSealedRecord(file, kMaxRecord, &body) || body.size() < kHeader) return false;
  ByteCursor c(body);
  // Filled in place of *out, so a refusal halfway leaves the caller with the empty record set
  // above.
  PstListingRecord r;
  if (!c.Head(kPstListingMagic, kPstListingVersion)) return false;
  const uint8_t kind = c.U8();
  // Checked before the cast, so that kind holds one of the enum's values.
  if (kind > static_cast<uint8_t>(PstKind::k4K)) return false;
  r.kind = static_cast<PstKind>(kind);
  r.crypt_method = c.U8();
  c.Bytes(2);
  r.trees_digest = c.U64();
  r.path = c.Text();
  const uint32_t n = c.U32();
  for (uint32_t i = 0; i < n && c.ok(); ++i) {
    const uint32_t nid = c.U32();
    PstRecordEntry e;
    e.digest = c.U64();
    e.listed = (c.U8() & kListed) != 0;
    if (e.listed && !GetRow(c, &e.row)) return false;
    // A node identifier that occurs twice refuses the whole record; the writer takes its entries
    // from a map and cannot produce one.
    if (!r.entries.emplace(nid, std::move(e)).second) return false;
  }
  if (!c.ok() || !c.done()) return false;
  *out = std::move(r);
  return true;
}

int WritePstListingRecord(const std::string& file, const PstListingRecord& r) {
  std::string b = RecordHead(kPstListingMagic, kPstListingVersion);
  b += static_cast<char>(r.kind);
  b += static_cast<char>(r.crypt_method);
  AppendLe16(b, 0);
  AppendLe64(b, r.trees_digest);
  AppendText(b, r.path);
  AppendLe32(b, static_cast<uint32_t>(r.entries.size()));
  // The map iterates by ascending node identifier, so equal records give equal bodies.
  for (const auto& [nid, e] : r.entries) {
    AppendLe32(b, nid);
    AppendLe64(b, e.digest);
    b += static_cast<char>(e.listed ? kListed : 0);
    if (e.listed) PutRow(b, e.row);
  }
  return WriteSealedRecord(file, std::move(b));
}

}  // namespace kelm::plat::mapi
