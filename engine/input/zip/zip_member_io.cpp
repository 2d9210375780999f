// The input and output of a member's decoding, and the stored method.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "engine/core/error.h"
#include "engine/input/zip/zip_archive.h"
#include "engine/input/zip/zip_decoders.h"
#include "platform/fs/file.h"

namespace kelm {

// Discards whatever is left of the block, so it is called once Rest has nothing more to give.
bool ZipInput::Refill() {
  index_ = count_ = 0;
  if (ended_ || aborted_) return false;
  // Tested before a read, not after: with compressed_ 100, a refill is still tried at read_ 102
  // and refused at 103.
  if (read_ > compressed_ + 2) {
    ended_ = true;
    return false;
  }
  size_t got = 0;
  if (file_.Read(block_, kBlock, &got) != 0 || got == 0) {
    ended_ = true;
    return false;
  }
  count_ = got;
  read_ += got;
  if (compressed_ != 0) {
    // Blocks are read whole, so read_ can pass compressed_; the cap holds the figure at 100.
    const int percent = static_cast<int>(std::min<uint64_t>(100, read_ * 100 / compressed_));
    if (percent != last_percent_) {
      last_percent_ = percent;
      // The user's chance to stop: an interrupt from the ping sets the flag.
      if (progress_) progress_();
      if (Err_Flag()) {
        aborted_ = true;
        return false;
      }
    }
  }
  return true;
}

// Takes bits lowest first: from an empty buffer and the byte 0xB4, Bits(4) gives 4 and leaves 0xB
// for the next call.
bool ZipInput::Bits(int n, uint32_t* value) {
  while (bit_count_ < n) {
    const int b = Byte();
    if (b < 0) return false;
    bit_buffer_ |= static_cast<uint32_t>(b) << bit_count_;
    bit_count_ += 8;
  }
  *value = bit_buffer_ & ((n == 32) ? 0xFFFFFFFFu : ((1u << n) - 1));
  // 32 is a case of its own, here and in the mask, because shifting a 32-bit value by its full
  // width is undefined.
  bit_buffer_ = (n == 32) ? 0 : bit_buffer_ >> n;
  bit_count_ -= n;
  return true;
}

int ZipInput::Stop_Code() const { return aborted_ ? kZipAborted : kZipShortData; }

// Flushes whenever the window fills: with window_ 8, fill_ 6 and n 5 it copies 2, flushes, then
// copies 3. Those 3 wait for a later Flush, so a decoder must end with one.
bool ZipOutput::Put_Run(const uint8_t* p, size_t n) {
  while (n > 0) {
    const size_t take = std::min(n, window_ - fill_);
    std::memcpy(buffer_ + fill_, p, take);
    fill_ += take;
    p += take;
    n -= take;
    if (fill_ == window_ && !Flush()) return false;
  }
  return true;
}

bool ZipOutput::Flush() {
  // The first error sticks: later flushes fail without writing.
  if (error_ != 0) return false;
  const size_t n = fill_;
  fill_ = 0;
  if (n == 0) return true;
  if (total_ + n > limit_) {
    error_ = kZipCorrupt;
    return false;
  }
  // Peeking ends at the first flush that has data: the error is set on purpose to stop the
  // decoder, and peeked_ tells how many bytes were copied.
  if (peek_) {
    peeked_ = static_cast<int>(std::min<size_t>(n, static_cast<size_t>(peek_room_)));
    std::memcpy(peek_, buffer_, static_cast<size_t>(peeked_));
    peek_ = nullptr;
    error_ = kZipCannotWrite;
    return false;
  }
  size_t done = 0;
  if (!file_ || file_->Write(buffer_, n, &done) != 0 || done != n) {
    error_ = kZipCannotWrite;
    return false;
  }
  // Reached only after a full write, so the checksum and total cover just the bytes in the file.
  crc_ = static_cast<uint32_t>(crc32(crc_, buffer_, static_cast<uInt>(n)));
  total_ += n;
  return true;
}

int Zip_Copy_Stored(ZipInput& in, ZipOutput& out, uint64_t compressed_size) {
  uint64_t left = compressed_size;
  while (left > 0) {
    size_t n = 0;
    const uint8_t* p = in.Rest(&n);
    if (n == 0) {
      if (!in.Refill()) return in.Stop_Code();
      continue;
    }
    // The block may run on past the member's data; those bytes stay unread.
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, left));
    if (!out.Put_Run(p, take)) return out.Error();
    in.Skip(take);
    left -= take;
  }
  return out.Flush() ? kZipOk : out.Error();
}

}  // namespace kelm
