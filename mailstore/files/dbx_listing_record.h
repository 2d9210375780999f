// What the last listing of a folder file saw, kept between runs so that a
// message whose object has not changed is not read again for the names of
// its parts: the folder file's index names no parts, and only the message's
// body does.
//
// Between compactions Outlook Express leaves a message's object where it is
// and writes new mail at the end or into freed space; a message is known by
// the position of its object and a digest of what the object says of it
// (TDBXFields::digest: its header, field entries and fields, among them its
// number, identifier, times and first body block), so that another message
// written at the same position is not taken for the old one.
//
// One file per folder file, KELM-DBX-<digest of its path>.REC in the folder
// the caller names (the index folder), written through
// platform/sealed_record.h (a temporary file renamed, a Hash64 at
// its end) and read whole; one that is damaged, of another version or of
// another file (path, device, inode) is ignored.
//
// Layout (little-endian):
//   magic "KELMDBXL" (8), version (4), device (8), inode (8),
//   path (4 + bytes), entry count (4), the entries by position, and the
//   check (8). An entry: object position (4), digest (8), flags (1; bit 0:
//   fetched), part count (4) and each part's name (4 + bytes).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::mail {

// The record's first bytes and its version.
inline constexpr std::string_view kDbxListingMagic = "KELMDBXL";
// Bumped whenever the digest or the names a listing gives of a message change.
inline constexpr uint32_t kDbxListingVersion = 1;

struct DbxRecordEntry {
  uint64_t digest = 0;
  std::vector<std::string> names;  // the parts' names the listing gave
  // A part of it was copied once only in the logon of that listing: the
  // engine keeps a part it reads as text without a copy, and asks a copy of
  // the others at every UPDATE. A hint for reading ahead, nothing more.
  bool fetched = false;
};

struct DbxListingRecord {
  uint64_t device = 0, inode = 0;
  std::string path;                            // the folder file's native path
  std::map<uint32_t, DbxRecordEntry> entries;  // by object position
};

// The record's file for a folder file in `folder`.
std::string DbxListingRecordPath(const std::string& folder, const std::string& file_path);

// False when the file is missing or not a whole record of this version.
bool ReadDbxListingRecord(const std::string& file, DbxListingRecord* out);
// 0 or an errno.
int WriteDbxListingRecord(const std::string& file, const DbxListingRecord& record);

}  // namespace kelm::mail
