/*
 * Finds a compiled-help file's directory and lists its objects from raw bytes alone.
 * Chm_Directory_Place says where the directory lies, the caller reads that range, and
 * Chm_List_Directory cuts it into equal chunks, of which ReadChunk decodes the listing ones with
 * EncInt. No state outlives a call.
 */
#include "engine/input/chm/chm_directory.h"

#include "platform/byte_order.h"

namespace kelm {

namespace {

constexpr size_t kItsfDirectoryOffset = 0x48;
constexpr size_t kItspHeaderLength = 0x08;
constexpr size_t kItspChunkLength = 0x10;
constexpr size_t kItspMinLength = 0x54;
constexpr size_t kChunkFreeSpace = 4;
constexpr size_t kChunkEntries = 20;
constexpr size_t kNameMax = 512;  // chmlib's longest path
constexpr uint64_t kChunkLengthMax = 1 << 20;

// One ENCINT at `*at` within `b`; false past the end or beyond 64 bits.
bool EncInt(std::string_view b, size_t* at, uint64_t* v) {
  *v = 0;
  // Bytes 0x82 0x2C give 2 * 128 + 44 = 300; the clear high bit of 0x2C ends the number.
  for (int groups = 0; groups < 10 && *at < b.size(); ++groups) {
    const auto c = static_cast<uint8_t>(b[(*at)++]);
    *v = (*v << 7) | (c & 0x7F);
    if (!(c & 0x80)) return true;
  }
  return false;
}

void ReadChunk(std::string_view chunk, std::vector<TChmObject>* objects) {
  const uint32_t free_space = LoadLe32(chunk.data() + kChunkFreeSpace);
  // Chm_List_Directory admits only chunks longer than kChunkEntries, so the subtraction cannot
  // wrap; a 256-byte chunk may claim at most 236 free bytes.
  if (free_space > chunk.size() - kChunkEntries) return;
  const std::string_view entries = chunk.substr(0, chunk.size() - free_space);
  size_t at = kChunkEntries;
  while (at < entries.size()) {
    uint64_t name_length = 0, section = 0, offset = 0, length = 0;
    if (!EncInt(entries, &at, &name_length) || name_length == 0 || name_length > kNameMax ||
        name_length > entries.size() - at)
      return;
    std::string path(entries.substr(at, static_cast<size_t>(name_length)));
    at += static_cast<size_t>(name_length);
    if (!EncInt(entries, &at, &section) || !EncInt(entries, &at, &offset) || !EncInt(entries, &at, &length)) return;
    // Pushed only once all three numbers have decoded, so a broken entry is never listed
    // half-filled.
    objects->push_back({std::move(path), length});
  }
}

}  // namespace

bool Chm_Directory_Place(std::string_view header, uint64_t* offset, uint64_t* length) {
  if (header.size() < kChmHeaderLength || header.substr(0, 4) != "ITSF") return false;
  *offset = LoadLe64(header.data() + kItsfDirectoryOffset);
  *length = LoadLe64(header.data() + kItsfDirectoryOffset + 8);
  return true;
}

bool Chm_List_Directory(std::string_view dir, std::vector<TChmObject>* objects) {
  objects->clear();
  if (dir.size() < kItspMinLength || dir.substr(0, 4) != "ITSP") return false;
  const uint32_t header_length = LoadLe32(dir.data() + kItspHeaderLength);
  const uint32_t chunk_length = LoadLe32(dir.data() + kItspChunkLength);
  // A chunk length of zero would keep the walk below from ever advancing.
  if (header_length < kItspMinLength || header_length > dir.size() || chunk_length <= kChunkEntries ||
      chunk_length > kChunkLengthMax)
    return false;
  // header_length is at most dir.size(), so the difference cannot wrap; a tail shorter than a
  // chunk is left unread.
  for (size_t at = header_length; dir.size() - at >= chunk_length; at += chunk_length) {
    const std::string_view chunk = dir.substr(at, chunk_length);
    if (chunk.substr(0, 4) == "PMGL") ReadChunk(chunk, objects);
  }
  return true;
}

}  // namespace kelm
