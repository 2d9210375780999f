// The files that keep what a listing saw between runs (a store's listing
// record): written whole to a temporary file renamed over the old one, with a
// Hash64 of every byte before it as their last 8 bytes, and read whole and
// checked, so that a file cut short or damaged reads as no record at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/byte_order.h"

namespace kelm::plat {

// The record of the file at `of_path` in `folder`: KELM-<kind>-<Hash64 of
// the path in hex>.REC.
std::string RecordFilePath(const std::string& folder, std::string_view kind, std::string_view of_path);

// The bytes of the file before its check; false when it is missing, larger
// than max or its check disagrees.
bool ReadRecordFile(const std::string& file, size_t max, std::string* body);
// Writes body and its check as the file (mode 0600). 0 or an errno.
int WriteRecordFile(const std::string& file, std::string body);

// A text as its 4-byte length and its bytes.
inline void AppendText32(std::string& out, std::string_view s) {
  AppendLe32(out, static_cast<uint32_t>(s.size()));
  out += s;
}

// Reads a record's bytes in order; any read past the end fails it and every
// one after (each then gives nothing).
class RecordCursor {
 public:
  explicit RecordCursor(std::string_view b) : b_(b) {}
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
  std::string Text() { return std::string(Bytes(U32())); }

 private:
  std::string_view b_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace kelm::plat
