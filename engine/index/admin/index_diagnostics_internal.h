// Internal to the index diagnostics: helpers shared by the checker, the dumper
// and the small sub-commands. Not for other modules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/index/store/index_header.h"
#include "engine/index/store/index_file.h"
#include "engine/index/vocabulary/vocabulary_tree.h"

namespace kelm::sup {

// Opens the database of the current folder for reading; false after an error.
// Without check_sizes the files may be shorter than the header says, so that
// the damage can be reported.
bool Open_Index(bool check_sizes = false);
void Close_Index();

// The abort flag of the running call (an interrupt arrives during a send).
bool Stopped();
// A step that met corrupt bytes reported an error: the flag is cleared so
// that the diagnostic lines go on (the caller still gets the first error's
// text). True when there was one.
bool Recover();

// Every key of a tree in order while no error stands; false when a step of
// the walk raised one (the caller may recover and go on).
template <class Visit>
bool Walk_Tree_Keys(TVtreeHandle& h, Visit&& visit) {
  if (Stopped()) {
    Vtree_Reset_Cursor(h);
    return true;
  }
  return Vtree_Walk_All_Keys(h, [&](const ShortString& key, int32_t data, int32_t field) {
    return visit(key, data, field) && !Stopped();
  });
}

// Number texts.
std::string Num(int64_t n);
std::string Right(std::string_view s, size_t width);  // blanks on the left
std::string Zero_Fill(int64_t n, int width);
std::string Hex(uint32_t v, int digits);              // upper case
// "yyyy/mm/dd hh:mm:ss" of a DOS stamp.
std::string Stamp_Text(int32_t stamp);
// A number with a picture: "#0", "#0.00", "#0.00%", "#,0", "#0,".
std::string Picture(double value, std::string_view picture);

// The highest block number the address file holds (0 when none).
int32_t Highest_Block();
// Whether block `b` may be read through the store: in 1..highest (any
// positive number in a packed index, whose numbers are byte positions).
bool Block_In_Range(int32_t b);

// One chain block taken apart without trusting it. The nibble bytes sit in a
// zero-padded buffer that covers every count the 15-bit header can give, so a
// damaged count never reads outside it.
struct ChainBlock {
  static constexpr int kNibbleBytes = 0x8000 / 2 + 1;
  int32_t block = 0;
  int16_t length = 0;
  int32_t nibbles = 0;
  bool has_link = false;
  int32_t link = 0;
  std::vector<uint8_t> data = std::vector<uint8_t>(kNibbleBytes, 0);
  size_t used = 0;  // bytes of data the last read filled (the rest is 0)
};
// Reads and parses a chain block; false (after Recover()) when the store
// could not give it.
bool Read_Chain_Block(int32_t b, ChainBlock& out);
// Takes a chain block apart from its bytes as stored (length 0: none).
void Parse_Chain_Block(int32_t b, const uint8_t* p, int16_t length, ChainBlock& out);
// Expected stored length of a chain block with n nibbles.
int32_t Chain_Expected_Length(int32_t nibbles, bool has_link);

// Reads one number backwards ending at p. A read that starts at or below 0
// takes no nibble but still moves p down by one, so a triple cut short leaves
// p below 0.
inline uint32_t Read_Number(const ChainBlock& cb, int32_t& p) {
  if (p <= 0) {
    --p;
    return 0;
  }
  uint32_t value = 0;
  int shift = 0;
  while (p > 0) {
    const uint8_t b = cb.data[static_cast<size_t>((p - 1) >> 1)];
    const uint8_t nib = (p & 1) ? (b & 0x0F) : (b >> 4);
    --p;
    if (shift < 32) value |= static_cast<uint32_t>(nib & 7) << shift;
    shift += 3;
    if (nib & 8) break;
  }
  return value;
}

// The raw block files of the open index, opened once more for reading: the
// address entries and the free-space links, which the store does not hand
// out.
class RawFiles {
 public:
  bool Open();  // false when either file cannot be opened
  bool Entry(int32_t n, TBlockAddress& entry);
  bool Read_B(int64_t pos, void* buf, size_t count);
  int64_t Size_B();

 private:
  IndexFile ixa_, ixb_;
};

// The sub-commands.
void Check(bool lite);
bool Verify();
void Dump(std::string_view word, bool summary);
void List(bool detail);
void Stats();

}  // namespace kelm::sup
