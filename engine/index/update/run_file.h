// KELM.$1$: the sorted runs of an indexing run, in 4096-byte records. A run is
// the pool's word table in key order and starts on a record boundary:
//   per word: key length byte, key bytes; per occurrence entry: nibble count
//   byte, ceil(n/2) nibble bytes; then a 0 byte.  After the last word: a 0 byte.
// An item (a length byte, a key, a count byte, an entry's bytes, a 0 byte) of
// length a goes into the record being filled only when the next free
// position (from 1) plus a is at most 4096, so a record's last byte is never
// used; otherwise the record is written as it is and the item starts the next
// one. Readers apply the same rule with the same item sizes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/error_codes.h"
#include "engine/index/update/reference_pool.h"
#include "platform/fs/file.h"

namespace kelm {

constexpr int32_t kRunRecordSize = 4096;
constexpr int32_t kRunMaxRuns = 299;
constexpr int32_t kRunNothingRead = 4097;

class RunFile {
 public:
  // Creates (or empties) the file; error 2025 "KELM.$1$ RC=<io>".
  bool Create(const std::string& path);
  void Close();
  bool Is_Open() const { return file_.is_open(); }
  int64_t Records() const { return records_; }

  // Writes the pool as one run; returns its first record, -1 after an error
  // (2022/2027 "KELM.$1$"). `refs` grows by the entries written; `stop` is
  // tested between words (an interrupt drops the words not yet written).
  int64_t Write_Run(const ReferencePool& pool, int64_t& refs, bool (*stop)() = nullptr);
  // Empties the file (after a merge).
  bool Truncate();

  // A reader of one run. Each run reads into its own record buffer.
  class Cursor {
   public:
    Cursor(RunFile& file, int64_t first_record) : file_(&file), record_(first_record - 1) {}
    // Copies `size` bytes of the next item; false after error 2026 "KELM.$1$".
    bool Read(void* out, int32_t size) {
      if (size <= 0) return true;
      if (position_ + size > kRunRecordSize && !Next_Record()) return false;
      Copy_Small(out, buffer_ + position_ - 1, size);
      position_ += size;
      return true;
    }
    bool Read_Key(std::string& key);  // length byte and key; empty at the run's end

   private:
    bool Next_Record();

    RunFile* file_;
    int64_t record_;
    int32_t position_ = kRunNothingRead;
    uint8_t buffer_[kRunRecordSize] = {};
  };

 private:
  // Items are a few bytes long: copied inline rather than through memcpy.
  static void Copy_Small(void* to, const void* from, int32_t size) {
    auto* t = static_cast<uint8_t*>(to);
    const auto* f = static_cast<const uint8_t*>(from);
    for (int32_t i = 0; i < size; ++i) t[i] = f[i];
  }
  bool Put(const void* bytes, int32_t size) {
    if (position_ + size > kRunRecordSize && !Flush_Record(false)) return false;
    Copy_Small(buffer_ + position_ - 1, bytes, size);
    position_ += size;
    return true;
  }
  bool Flush_Record(bool last);

  plat::File file_;
  std::string name_ = "KELM.$1$";
  int64_t records_ = 0;
  uint8_t buffer_[kRunRecordSize] = {};
  int32_t position_ = 1;  // next free position of the record being filled
};

}  // namespace kelm
