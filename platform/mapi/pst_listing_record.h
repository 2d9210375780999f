// What the last listing of a store file saw, kept between runs so that an
// item whose content has not changed is not read again: for each node its
// content digest (PstNodeDigest) and, for the messages that were listed,
// their contents-table row. A node in the record was also tried in the
// helper process without harm, so it is not tried again.
//
// The record is one file per store, KELM-PST-<digest of the path>.REC in
// the folder the caller names (the index folder). It is written to a
// temporary file renamed over the old one, and read whole and checked: a
// record that is damaged, of another version, or of another file (path,
// kind, encoding) is ignored, and so is each entry whose digest is not the
// node's now.
//
// Layout (little-endian):
//   magic "KELMPSTL" (8), version (4), file kind (1), bCryptMethod (1),
//   reserved (2), digest of the file's trees (8), path (4 + bytes),
//   entry count (4), the entries, and a Hash64 of every byte before it (8).
//   An entry: nid (4), content digest (8), flags (1; bit 0: a row follows),
//   and its row: subject (4 + bytes, UTF-8), delivery time (1 present + 8),
//   message size (1 present + 4), message flags (4), has-attachment (1),
//   attachment count (4) and for each: number (4), file name (4 + bytes),
//   long file name (4 + bytes), method (4), size (8).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/mapi/mapi_rows.h"
#include "platform/mapi/pst_layout.h"

namespace kelm::plat::mapi {

// The record's first bytes and its version.
inline constexpr std::string_view kPstListingMagic = "KELMPSTL";
// Bumped whenever what a row holds or how it is made from an item changes.
inline constexpr uint32_t kPstListingVersion = 1;

struct PstRecordEntry {
  uint64_t digest = 0;
  bool listed = false;  // row holds the node's contents-table row
  ContentsRow row;      // without its entry identifier (the store gives it)
};

struct PstListingRecord {
  PstKind kind = PstKind::k64;
  uint8_t crypt_method = 0;
  uint64_t trees_digest = 0;
  std::string path;                            // the store file's native path
  std::map<uint32_t, PstRecordEntry> entries;  // by node identifier
};

// The record's file for a store file in `folder`.
std::string PstListingRecordPath(const std::string& folder, const std::string& store_path);

// False when the file is missing or not a whole record of this version.
bool ReadPstListingRecord(const std::string& file, PstListingRecord* out);
// 0 or an errno.
int WritePstListingRecord(const std::string& file, const PstListingRecord& record);

}  // namespace kelm::plat::mapi
