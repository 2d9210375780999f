/*
 * Reads and builds the packed archive. The reader keeps the whole archive in memory, walks its
 * headers once in the constructor and records where each stream starts; lookups search that list,
 * and extraction inflates straight from the stored bytes. The packer writes the same layout front
 * to back. Both sides compute the check word from the header's own offset, so they have to agree
 * on the formula.
 */
#include "app/homepage/resource_archive.h"

#include <zlib.h>

#include <cstring>
#include <limits>

#include "platform/byte_order.h"

namespace kelm {
namespace {

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

int32_t ArchiveCheckWord(int64_t header_offset, int32_t uncompressed_size) {
  // The product is taken in unsigned arithmetic, where wrapping is defined, and only then read as
  // signed: 65543 * 32765 becomes -2147450901, and / 24 gives -89477120, whose low 16 bits are
  // 0xB000.
  const auto product = static_cast<int32_t>(static_cast<uint32_t>(uncompressed_size) * 32765u);
  const int32_t high = (product / 24) & 0xFFFF;
  return static_cast<int32_t>((static_cast<uint32_t>(header_offset) & 0xFFFFu) |
                              (static_cast<uint32_t>(high) << 16));
}

TResourceFileReader::TResourceFileReader(std::string archive) : archive_(std::move(archive)) {
  ReadDirectory();
}

void TResourceFileReader::ReadDirectory() {
  if (archive_.size() < kArchiveMagicSize || archive_.compare(0, kArchiveMagicSize, kArchiveMagic) != 0)
    throw ArchiveError("Invalid File");
  std::vector<Entry> found;
  size_t pos = kArchiveMagicSize;
  // pos never passes the archive's size, so the unsigned difference cannot wrap.
  while (archive_.size() - pos >= kArchiveHeaderSize) {
    const int32_t check = LoadLeI32(archive_.data() + pos);
    const int32_t usize = LoadLeI32(archive_.data() + pos + 4);
    const int32_t csize = LoadLeI32(archive_.data() + pos + 8);
    const size_t name_length = static_cast<uint8_t>(archive_[pos + 12]);
    if (check != ArchiveCheckWord(static_cast<int64_t>(pos), usize)) break;
    pos += kArchiveHeaderSize;
    const size_t take = std::min(name_length, archive_.size() - pos);
    // With a first entry named "one" the header is at 7, the name at 23 and the data at 26.
    Entry e{static_cast<int64_t>(pos + take), usize, csize, archive_.substr(pos, take)};
    pos += take;
    // The entry is recorded before its compressed size is checked, so one with a cut stream still
    // shows up in the directory and fails only on extraction.
    found.push_back(std::move(e));
    // A negative or overlong compressed size ends the walk at the archive's end.
    if (csize < 0 || static_cast<size_t>(csize) > archive_.size() - pos) break;
    pos += static_cast<size_t>(csize);
  }
  // Reversed, so that FindEntry's first hit is the entry packed last.
  entries_.assign(found.rbegin(), found.rend());
}

const TResourceFileReader::Entry* TResourceFileReader::FindEntry(const std::string& name) const {
  for (const auto& e : entries_)
    if (EqualNoCase(e.name, name)) return &e;
  return nullptr;
}

bool TResourceFileReader::ExtractFile(const std::string& name, std::string* destination) const {
  const Entry* e = FindEntry(name);
  if (!e) return false;
  if (e->size < 0) throw ArchiveError("Stream read error");
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw ArchiveError("zlib: cannot start inflating");
  const size_t start = destination->size();
  destination->resize(start + static_cast<size_t>(e->size));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive_.data()) + e->data_offset);
  // The stream may run to the archive's end; zlib stops at its own end.
  z.avail_in = static_cast<uInt>(archive_.size() - static_cast<size_t>(e->data_offset));
  z.next_out = reinterpret_cast<Bytef*>(destination->data() + start);
  z.avail_out = static_cast<uInt>(e->size);
  int rc = Z_OK;
  // A cut stream ends the loop with Z_BUF_ERROR once inflate can make no progress. A size of 0
  // skips the loop and succeeds without reading the stream.
  while (z.avail_out > 0) {
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK) break;
  }
  const size_t got = static_cast<size_t>(e->size) - z.avail_out;
  inflateEnd(&z);
  if (rc != Z_OK && rc != Z_STREAM_END) {
    // Puts destination back to its old length, so no partial bytes follow what the caller already
    // had.
    destination->resize(start);
    throw ArchiveError(std::string("zlib: ") + (z.msg ? z.msg : "data error"));
  }
  if (got < static_cast<size_t>(e->size)) {
    destination->resize(start);
    throw ArchiveError("Stream read error");
  }
  return true;
}

std::string PackResourceArchive(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out(kArchiveMagic, kArchiveMagicSize);
  for (const auto& [name, bytes] : files) {
    if (name.size() > 255) throw ArchiveError("name longer than 255 bytes: " + name);
    // Half the int32 range leaves room for compressBound's surplus, so both sizes fit the signed
    // header fields.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2))
      throw ArchiveError("file too large: " + name);
    uLongf clen = compressBound(static_cast<uLong>(bytes.size()));
    std::string packed(clen, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &clen,
                  reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
      throw ArchiveError("zlib: cannot compress " + name);
    packed.resize(clen);
    const auto usize = static_cast<int32_t>(bytes.size());
    // Nothing of this header is written yet, so out.size() is its offset; the check word has to be
    // appended first.
    AppendLe32(out, ArchiveCheckWord(static_cast<int64_t>(out.size()), usize));
    AppendLe32(out, usize);
    AppendLe32(out, static_cast<int32_t>(packed.size()));
    out.push_back(static_cast<char>(name.size()));
    out.append(3, '\0');
    out += name;
    out += packed;
  }
  return out;
}

}  // namespace kelm
