// The packed archive that carries the home page's pieces (template, style
// sheet, pictures) inside the search program.
//
// Layout (little-endian, int32 unless said):
//   0   7   magic "KELMRES"
//   7   ... entries to the end of the archive, each at header offset H:
//     H+0   4  check word: (H & 0xFFFF) | ((((usize * 32765) / 24) & 0xFFFF) << 16),
//              the product wrapping in 32 bits, the division toward zero
//     H+4   4  uncompressed size
//     H+8   4  compressed size
//     H+12  1  name length n
//     H+13  3  reserved, never read
//     H+16  n  name (single-byte, no terminator)
//     H+16+n   one zlib stream of compressed-size bytes
// There is no entry count: a header whose check word is wrong ends the
// directory, so a damaged tail leaves the entries before it usable.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelm {

constexpr char kArchiveMagic[] = "KELMRES";
constexpr size_t kArchiveMagicSize = 7;
constexpr size_t kArchiveHeaderSize = 16;

int32_t ArchiveCheckWord(int64_t header_offset, int32_t uncompressed_size);

// "Invalid File" (bad magic), a zlib failure or a short entry.
class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TResourceFileReader {
 public:
  struct Entry {
    int64_t data_offset;
    int32_t size;
    int32_t compressed_size;
    std::string name;
  };
  // Reads the directory; ArchiveError("Invalid File") on a bad magic.
  explicit TResourceFileReader(std::string archive);

  // The last entry of that name in the archive (ASCII case ignored), or null.
  const Entry* FindEntry(const std::string& name) const;
  // False when no entry has the name; appends exactly the entry's size to
  // destination; ArchiveError when its stream is corrupt or short.
  bool ExtractFile(const std::string& name, std::string* destination) const;
  // Newest first, as FindEntry walks them.
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  void ReadDirectory();
  std::string archive_;
  std::vector<Entry> entries_;
};

// Builds an archive of (name, bytes) in that order; names longer than 255
// bytes or files of 2 GB and more are refused with ArchiveError.
std::string PackResourceArchive(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace kelm
