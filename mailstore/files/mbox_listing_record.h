// What the last listing of an mbox file saw, kept between runs so that the
// next listing reads only what changed (mbox_listing.h): for each message
// its span in the file (length, hash of its bytes, hash of its "From " line),
// what the listing gave (key hash, date, subject) and its attachments' names.
//
// The record is one file per mailbox, KELM-MBOX-<digest of the path>.REC in
// the index folder. It is written to a temporary file renamed over the old
// one, and read whole and checked: a record that is damaged, of another
// version or of another mailbox is ignored. Nothing in it is taken on trust:
// a span stands only where the mailbox holds its bytes now.
//
// Layout (little-endian):
//   magic "KELMMBXL" (8), version (4), mailbox path (4 + bytes), prefix
//   length (8: the bytes before the first message), prefix Hash64 (8), the
//   first message's position (8), entry count (4), the entries, and a Hash64
//   of every byte before it (8).
//   An entry: span length (8), span Hash64 (8), "From " line Hash64 (8),
//   tail (4), key hash (8), date (4), flags (1; bit 0: names known), subject
//   (4 + bytes), and with names known their count (4) and each (4 + bytes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mailstore/files/mbox_scan.h"

namespace kelm::mail {

// The record's first bytes and its version.
inline constexpr std::string_view kMboxListingMagic = "KELMMBXL";
// Bumped whenever what an entry holds or how the listing makes it changes.
inline constexpr uint32_t kMboxListingVersion = 1;

struct TMboxRecordEntry {
  TMboxSpan span;  // its position (`from`) is not kept: the message may move
  uint64_t hash = 0;
  int32_t date = 0;
  std::string subject;
  bool names_known = false;
  std::vector<std::string> names;
};

struct TMboxListingRecord {
  std::string path;  // the mailbox's path as the system opens it
  int64_t prefix = 0;
  uint64_t prefix_hash = 0;
  int64_t first_position = 0;
  std::vector<TMboxRecordEntry> entries;
};

// The record's file for a mailbox path in `folder` (a native path).
std::string MboxListingRecordPath(const std::string& folder, const std::string& mailbox_path);

// False when the file is missing or not a whole record of this version.
bool ReadMboxListingRecord(const std::string& file, TMboxListingRecord* out);
// 0 or an errno.
int WriteMboxListingRecord(const std::string& file, const TMboxListingRecord& record);

}  // namespace kelm::mail
