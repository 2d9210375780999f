// The decoders of ZIP member data and the input and output they share.
// Internal to the archive module (zip_archive.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelm {

namespace plat {
class File;
}

// The compressed data of one member, read in 4,096-byte blocks. The end is
// met when a block is needed after more than the compressed size plus 2
// bytes have been read, or when a read fails or returns nothing.
class ZipInput {
 public:
  static constexpr size_t kBlock = 4096;

  ZipInput(plat::File& file, uint64_t compressed_size, void (*progress)())
      : file_(file), compressed_(compressed_size), progress_(progress) {}

  // The next byte, or -1 at the end (which sets Ended()).
  int Byte() {
    if (index_ == count_ && !Refill()) return -1;
    ++consumed_;
    return block_[index_++];
  }
  // Up to n bits, low bit first; false at the end of the input.
  bool Bits(int n, uint32_t* value);
  // The unread rest of the current block (for decoders that take runs).
  const uint8_t* Rest(size_t* n) const {
    *n = count_ - index_;
    return block_ + index_;
  }
  void Skip(size_t n) {
    index_ += n;
    consumed_ += n;
  }
  bool Refill();
  bool Ended() const { return ended_; }
  bool Aborted() const { return aborted_; }
  // Bytes handed to the decoder (where its data end in the archive).
  uint64_t Consumed() const { return consumed_; }
  // The result a decoder gives when input stopped it.
  int Stop_Code() const;

 private:
  plat::File& file_;
  uint64_t compressed_;
  void (*progress_)();
  uint8_t block_[kBlock];
  size_t index_ = 0;
  size_t count_ = 0;
  uint64_t read_ = 0;
  uint64_t consumed_ = 0;
  uint32_t bit_buffer_ = 0;
  int bit_count_ = 0;
  int last_percent_ = -1;
  bool ended_ = false;
  bool aborted_ = false;
};

// The output window: bytes collect here and go to the file (or to the peek
// target) a window at a time, each write adding to the CRC. Output beyond
// `limit` bytes is refused (corrupt data or a bomb).
class ZipOutput {
 public:
  static constexpr size_t kWindow = 32768;

  ZipOutput(plat::File* file, uint64_t limit, size_t window) : file_(file), limit_(limit), window_(window) {}

  bool Put(uint8_t b) {
    buffer_[fill_++] = b;
    return fill_ < window_ || Flush();
  }
  bool Put_Run(const uint8_t* p, size_t n);
  // Writes what the window holds; false when the write failed or the limit
  // was passed (Error() says which).
  bool Flush();
  int Error() const { return error_; }
  uint32_t Crc() const { return crc_; }
  uint64_t Total() const { return total_; }
  // Peek mode: the first write copies at most `room` bytes to `target` and
  // then fails as a write without a file does.
  void Set_Peek(uint8_t* target, int room) {
    peek_ = target;
    peek_room_ = room;
  }
  int Peeked() const { return peeked_; }

 private:
  plat::File* file_;
  uint64_t limit_;
  size_t window_;
  uint8_t buffer_[kWindow];
  size_t fill_ = 0;
  uint64_t total_ = 0;
  uint32_t crc_ = 0;
  int error_ = 0;
  uint8_t* peek_ = nullptr;
  int peek_room_ = 0;
  int peeked_ = 0;
};

// Each returns 0 or a result code of the archive module. `size` is the
// declared uncompressed size (the largest value when unknown).
int Zip_Copy_Stored(ZipInput& in, ZipOutput& out, uint64_t compressed_size);
int Zip_Unshrink(ZipInput& in, ZipOutput& out, uint64_t size);
int Zip_Explode(ZipInput& in, ZipOutput& out, uint16_t flags, uint64_t size);
int Zip_Inflate(ZipInput& in, ZipOutput& out);

constexpr size_t kZipShrinkBlock = 767;  // the output block of method 1

}  // namespace kelm
