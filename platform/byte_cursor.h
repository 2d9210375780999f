// Reads a record's bytes in order, little-endian: any read past the end
// fails it and every read after, so a parser checks ok() once at the end
// instead of each field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/byte_order.h"

namespace kelm::plat {

class ByteCursor {
 public:
  explicit ByteCursor(std::string_view b) : b_(b) {}
  bool ok() const { return ok_; }
  bool done() const { return at_ == b_.size(); }
  std::string_view Bytes(size_t n) {
    if (!ok_ || n > b_.size() - at_) {
      ok_ = false;
      return {};
    }
    at_ += n;
    return b_.substr(at_ - n, n);
  }
  uint8_t U8() {
    const std::string_view v = Bytes(1);
    return ok_ ? static_cast<uint8_t>(v[0]) : 0;
  }
  uint32_t U32() {
    const std::string_view v = Bytes(4);
    return ok_ ? LoadLe32(v.data()) : 0;
  }
  uint64_t U64() {
    const std::string_view v = Bytes(8);
    return ok_ ? LoadLe64(v.data()) : 0;
  }
  // A text written as its 4-byte length and its bytes.
  std::string Text() { return std::string(Bytes(U32())); }
  // A record's head as RecordHead writes it: whether it is `magic` and
  // `version` (false fails the cursor too).
  bool Head(std::string_view magic, uint32_t version) {
    if (Bytes(magic.size()) != magic || U32() != version) ok_ = false;
    return ok_;
  }

 private:
  std::string_view b_;
  size_t at_ = 0;
  bool ok_ = true;
};

// The start of a record: its magic, then its version.
inline std::string RecordHead(std::string_view magic, uint32_t version) {
  std::string out(magic);
  AppendLe32(out, version);
  return out;
}

// Writes a text as ByteCursor::Text reads it.
inline void AppendText(std::string& out, std::string_view s) {
  AppendLe32(out, static_cast<uint32_t>(s.size()));
  out += s;
}

}  // namespace kelm::plat
