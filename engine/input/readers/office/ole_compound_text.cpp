/*
 * Loads a stream or a file into one OleBytes, up to kOleReadMax bytes and cut to what was really
 * read.
 */
#include "engine/input/readers/office/ole_compound_text.h"

#include <algorithm>

#include "platform/fs/file.h"

namespace kelm {

OleBytes Ole_Read_Stream(TStgStream stream) {
  if (!stream) return {};
  const uint64_t size = std::min(Stg_Stream_Size(stream), kOleReadMax);
  std::string bytes(static_cast<size_t>(size), '\0');
  uint32_t position = 0, got = 0;
  Stg_Stream_Seek(stream, 0, kStreamSeekSet, position);
  size_t done = 0;
  while (done < bytes.size()) {
    const uint32_t want = static_cast<uint32_t>(std::min<size_t>(bytes.size() - done, 1u << 20));
    // A read of zero bytes has to end the loop too, or a stream shorter than its stated size would
    // keep it running.
    if (Stg_Stream_Read(stream, bytes.data() + done, want, got) != plat::kS_OK || got == 0) break;
    done += got;
  }
  bytes.resize(done);
  return OleBytes(std::move(bytes));
}

OleBytes Ole_Read_File(plat::File& file) {
  int64_t size = 0;
  if (file.Size(&size) != 0 || size <= 0) return {};
  std::string bytes(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), kOleReadMax)), '\0');
  size_t got = 0;
  // An error drops the whole content, whereas the stream reader keeps the pieces it already has.
  if (file.ReadAt(0, bytes.data(), bytes.size(), &got) != 0) got = 0;
  bytes.resize(got);
  return OleBytes(std::move(bytes));
}

}  // namespace kelm
