// The mail-store attachments that the last scan left out as of no format the
// index reads, kept beside the index so that the next scan need not fetch and
// detect them again while their messages are unchanged. An attachment is
// known by its stored name (its message's key and its number), the time and
// size its listing gave; the record holds only for the KELM.CFG it was made
// under (which chooses the formats detection may give).
//
// KELM-PARTS.REC, sealed (platform/sealed_record.h), little-endian:
//   "KELMPRT1"                 magic
//   u32 version (1)
//   u64 KELM.CFG size, u64 its write time (Unix ns)
//   u32 count, then per attachment: u32 length + name bytes, u32 time, u32 size
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/core/strings/short_string.h"

namespace kelm {

inline constexpr std::string_view kPartsLeftOutFile = "KELM-PARTS.REC";
inline constexpr std::string_view kPartsLeftOutMagic = "KELMPRT1";
inline constexpr uint32_t kPartsLeftOutVersion = 1;
// A record larger than this is not read (some 64 bytes an attachment).
inline constexpr size_t kPartsLeftOutMaxBytes = size_t{256} << 20;

class MailPartsLeftOut {
 public:
  // Reads the record of the index folder ("C:\...\", ending in "\"); one of
  // another KELM.CFG, damaged or missing gives nothing.
  void Load(const ShortString& index_folder);
  // Whether the last scan left this attachment out.
  bool Was_Left_Out(std::string_view stored_name, int32_t time, int32_t size) const;
  // This scan left it out.
  void Left_Out(std::string_view stored_name, int32_t time, int32_t size);
  // Writes what this scan left out in place of the last record (by rename);
  // 0 or an errno. Nothing is written when neither holds anything.
  int Save() const;

 private:
  static std::string Key(std::string_view stored_name, int32_t time, int32_t size);
  std::string file_;  // native path of the record; empty: none can be kept
  uint64_t cfg_size_ = 0, cfg_time_ = 0;
  bool had_record_ = false;
  std::unordered_set<std::string> last_;
  // What this scan left out, in scan order, as the record's entries.
  std::string now_;
  uint32_t now_count_ = 0;
};

}  // namespace kelm
