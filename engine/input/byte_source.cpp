/*
 * Serves the open document byte by byte from a block held in the shared reader state.
 * Rdr_Next_Byte drains the block and has Rdr_Fill_Buffer load another; words and longs are built
 * from it. Rdr_Position moves the source and reloads.
 */
#include "engine/input/byte_source.h"

#include <algorithm>
#include <cstring>

#include "engine/core/files/file_block.h"
#include "platform/fs/file.h"

namespace kelm {

int Rdr_Fill_Buffer() {
  ReaderState& r = Rdr();
  const uint16_t want = std::min<uint16_t>(r.block_size, kBlockBytes);
  int io = 0;
  uint32_t got = 0;
  if (r.converted) {
    const int32_t left = std::max(0, r.converted_length - r.converted_position);
    got = static_cast<uint32_t>(std::min<int32_t>(left, want));
    if (got) std::memcpy(r.block, r.converted + r.converted_position, got);
    r.converted_position += static_cast<int32_t>(got);
  } else if (r.ole_stream) {
    if (Stg_Stream_Read(r.ole_stream, r.block, want, got) < 0) io = 30;
  } else if (r.file) {
    uint16_t done = 0;
    io = File_Block_Read(*r.file, r.block, want, done);
    got = done;
  } else {
    io = 103;  // file not open
  }
  // A failed read leaves an empty block, which Rdr_Next_Byte reports as the end. The index counts
  // from 1.
  r.block_count = io ? 0 : static_cast<uint16_t>(got);
  r.block_index = 1;
  return io;
}

void Rdr_Next_Byte() {
  ReaderState& r = Rdr();
  r.end_flag = false;
  if (r.block_index > r.block_count) {
    // A block that is not full is taken as the last. A 2,048-byte file fills two blocks, so a
    // third, empty read finds its end.
    if (r.block_count == kBlockBytes) {
      Rdr_Fill_Buffer();
      if (r.block_count == 0) r.end_flag = true;
    } else {
      r.end_flag = true;
    }
  }
  if (r.end_flag) {
    r.CurrentChar = 26;
    return;
  }
  r.CurrentChar = r.block[r.block_index - 1];
  ++r.block_index;
  ++r.AbsolutePosition;
}

uint16_t Rdr_Next_Word() {
  Rdr_Next_Byte();
  // Saved before the second call overwrites CurrentChar.
  const uint16_t lo = Rdr().CurrentChar;
  Rdr_Next_Byte();
  return static_cast<uint16_t>(lo | (Rdr().CurrentChar << 8));
}

uint32_t Rdr_Next_Long() {
  const uint32_t lo = Rdr_Next_Word();
  return lo | (static_cast<uint32_t>(Rdr_Next_Word()) << 16);
}

void Rdr_Reset_Line_State() {
  ReaderState& r = Rdr();
  r.indent = 1;
  r.attribute = 2;
  r.hanging_indent = 1;
}

void Rdr_Position(int64_t offset) {
  ReaderState& r = Rdr();
  if (offset < 0) offset = 0;
  if (r.converted) {
    r.converted_position = static_cast<int32_t>(std::min<int64_t>(offset, r.converted_length));
  } else if (r.ole_stream) {
    uint32_t pos = 0;
    Stg_Stream_Seek(r.ole_stream, static_cast<int32_t>(std::min<int64_t>(offset, INT32_MAX)), kStreamSeekSet, pos);
  } else if (r.file) {
    r.file->Seek(offset, 0);
  }
  // Without the reload, bytes of the old block would still be served. AbsolutePosition is left
  // unchanged.
  Rdr_Fill_Buffer();
}

}  // namespace kelm
