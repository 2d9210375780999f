// ID3 version 2.3 and 2.4 tags at the start of audio files: the 10-byte
// header ("ID3", version, revision, flags, a sync-safe size), an optional
// extended header and the frames (10-byte headers: identifier, size, status
// and format flags). Version 4 gives frame sizes sync-safe, moves the format
// flags and adds UTF-8 and BOM-less UTF-16 texts; version 2 (3-character
// frames) is not parsed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/strings/short_string.h"

namespace kelm {

namespace plat {
class File;
}

// Load results: the high byte is 0 on success; a result of 0x100 or more
// means the tag is not to be used.
constexpr uint16_t kId3FlagsSet = 0x10;       // a tag flag is set
constexpr uint16_t kId3ExtendedFlags = 0x40;  // an unknown extended-header flag
constexpr uint16_t kId3UnknownFlags = 0x80;   // one of the low five tag flags
constexpr uint16_t kId3CannotOpen = 0x100;
constexpr uint16_t kId3IoError = 0x300;
constexpr uint16_t kId3NoHeader = 0x1000;
constexpr uint16_t kId3OtherVersion = 0x1100;
constexpr uint16_t kId3BeyondFile = 0x2000;
constexpr uint16_t kId3BadFrameId = 0x2100;
constexpr uint16_t kId3BadFrame = 0xFE00;

struct TId3Frame {
  char id[5] = {};             // four characters
  uint32_t data_position = 0;  // in the tag, after the header
  uint8_t header_size = 10;
  uint32_t data_size = 0;
  uint8_t status_flags = 0;
  uint8_t format_flags = 0;
  uint32_t decompressed_size = 0;
  uint8_t encryption_method = 0;
  uint8_t group_id = 0;
  bool too_large = false;
  bool data_kept = false;  // only text frames keep their data
  std::string data;
};

// The frames of one tag. Accessors count frames from 1 and raise the range
// error "Array range out of Bounds." beyond the array.
class TFrameIndex {
 public:
  size_t Count() const { return frames_.size(); }
  const TId3Frame& Frame(size_t number) const;
  void Add(TId3Frame frame) { frames_.push_back(std::move(frame)); }
  void Clear() { frames_.clear(); }

 private:
  std::vector<TId3Frame> frames_;
};

class Tid3v2tag {
 public:
  static constexpr uint32_t kLargestFrame = 0x10000000;

  // Loads the tag at byte `start` of a file; the result as above.
  uint16_t Load(std::string_view path, int64_t start);
  uint16_t Load(plat::File& file, int64_t start);
  // The tag in `bytes` (tests and the fuzz target).
  uint16_t Load_Bytes(std::string_view bytes);

  // The text of text frame `id` (not "TXXX"), or of the comment frame
  // "COMM" (the one without a description first), in the engine's code page.
  bool Get_Text(std::string_view id, ShortString& text) const;

  uint8_t version() const { return version_; }
  uint8_t flags() const { return flags_; }
  uint32_t size() const { return size_; }
  uint32_t extended_size() const { return extended_size_; }
  bool crc_present() const { return crc_present_; }
  uint32_t crc() const { return crc_; }
  uint32_t padding() const { return padding_; }
  bool read_only() const { return read_only_; }
  uint16_t result() const { return result_; }
  const TFrameIndex& frames() const { return frames_; }

 private:
  class Reader;
  uint16_t Parse(plat::File* file, std::string_view bytes, int64_t file_size, int64_t start);

  uint8_t version_ = 0;
  uint8_t flags_ = 0;
  uint32_t size_ = 0;
  uint32_t extended_size_ = 0;
  bool crc_present_ = false;
  uint32_t crc_ = 0;
  uint32_t padding_ = 0;
  bool read_only_ = false;
  uint16_t result_ = 0;
  TFrameIndex frames_;
};

}  // namespace kelm
