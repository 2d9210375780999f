// Byte fetches shared by the word-processor stream readers: bytes of the
// open document's byte source with the end of the data as kWpsEnd, skips and
// 16/32-bit values that stop at the end, seeks that keep AbsolutePosition the
// file offset, and the header bytes of the first block for the open steps.
#pragma once

#include <cstdint>

#include "engine/input/byte_source.h"
#include "engine/input/reader_state.h"

namespace kelm {

constexpr int kWpsEnd = -1;

// The next byte, or kWpsEnd at the end of the data (repeated).
inline int Wps_Fetch() {
  Rdr_Next_Byte();
  return Rdr().end_flag ? kWpsEnd : Rdr().CurrentChar;
}

// n fetches through `fetch`, stopping at the end; false when the end came.
template <class Fetch>
bool Wps_Skip_With(Fetch fetch, int64_t n) {
  for (; n > 0; --n)
    if (fetch() == kWpsEnd) return false;
  return true;
}
inline bool Wps_Skip(int64_t n) { return Wps_Skip_With(Wps_Fetch, n); }

// A 16-bit little-endian value through `fetch`; kWpsEnd when the end came.
template <class Fetch>
int Wps_Fetch16_With(Fetch fetch) {
  const int lo = fetch();
  const int hi = lo == kWpsEnd ? kWpsEnd : fetch();
  return hi == kWpsEnd ? kWpsEnd : lo | (hi << 8);
}
inline int Wps_Fetch16() { return Wps_Fetch16_With(Wps_Fetch); }

// Moves the read position to a file (or stream) offset and reads the block
// there; an offset past the data reads as the end.
inline void Wps_Seek(int64_t offset) {
  ReaderState& r = Rdr();
  if (offset < 0) offset = 0;
  if (offset > INT32_MAX) offset = INT32_MAX;
  r.AbsolutePosition = static_cast<int32_t>(offset);
  Rdr_Position(offset);
}

// After this every fetch gives the end: for readers whose data ends before
// the file does (an end code in the text).
inline void Wps_Stop() {
  ReaderState& r = Rdr();
  r.block_count = 0;
  r.block_index = 1;
}

// Leaves a reader's code; an end code in the text ends the document there.
inline void Wps_Yield(uint8_t code) {
  Rdr().CurrentChar = code;
  if (code == 26) Wps_Stop();
}

// Header byte i of the first block (the open steps seek to 0 first); -1 when
// the file is shorter.
inline int Wps_Head(int i) {
  const ReaderState& r = Rdr();
  return i >= 0 && i < r.block_count && i < kBlockBytes ? r.block[i] : -1;
}
inline uint32_t Wps_Head32(int i) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<uint32_t>(Wps_Head(i + k) < 0 ? 0 : Wps_Head(i + k));
  return v;
}
inline bool Wps_Head_Is(int at, const char* bytes, int n) {
  for (int k = 0; k < n; ++k)
    if (Wps_Head(at + k) != static_cast<uint8_t>(bytes[k])) return false;
  return true;
}

}  // namespace kelm
