// Helpers of the readers of compound-file documents: a stream read whole
// into memory, and bounds-checked little-endian access to it (reads past
// the end give 0, so damaged offsets cannot reach outside the bytes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/files/storage.h"

namespace kelm {

namespace plat {
class File;
}

// A stream or file larger than this is read up to here.
constexpr uint64_t kOleReadMax = uint64_t{256} << 20;

class OleBytes {
 public:
  OleBytes() = default;
  explicit OleBytes(std::string bytes) : b_(std::move(bytes)) {}
  uint64_t size() const { return b_.size(); }
  bool empty() const { return b_.empty(); }
  const std::string& str() const { return b_; }
  uint8_t U8(uint64_t at) const { return at < b_.size() ? static_cast<uint8_t>(b_[at]) : 0; }
  uint16_t U16(uint64_t at) const { return static_cast<uint16_t>(U8(at) | (U8(at + 1) << 8)); }
  uint32_t U32(uint64_t at) const { return U16(at) | (static_cast<uint32_t>(U16(at + 2)) << 16); }
  // Up to n bytes from `at` (fewer at the end).
  std::string_view Slice(uint64_t at, uint64_t n) const {
    if (at >= b_.size()) return {};
    return std::string_view(b_).substr(at, static_cast<size_t>(std::min<uint64_t>(n, b_.size() - at)));
  }

 private:
  std::string b_;
};

// The whole stream from its start (nil: nothing).
OleBytes Ole_Read_Stream(TStgStream stream);
// The whole file from its start.
OleBytes Ole_Read_File(plat::File& file);

}  // namespace kelm
