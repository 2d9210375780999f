// Read-only reader of OLE compound files (structured storage): versions 3
// (512-byte sectors) and 4 (4096-byte sectors), with the mini-stream for
// streams below 4096 bytes.
//
// The file is outside input: every sector number, chain and directory link is
// checked, so a truncated or corrupt file gives a Status, never a crash or a
// hang. Opening validates the header, FAT, mini-FAT and the whole directory
// tree once; after that the file is immutable and Storage and Stream values
// may be copied and used from several threads (each Stream has its own
// position, so one Stream value must not be shared between threads).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::plat::ole {

enum class Status : int {
  kOk = 0,
  kNotFound,          // no such file, or no element of that name and type
  kIoError,           // the file could not be read
  kNotCompoundFile,   // wrong signature or too short for a header
  kBadHeader,         // signature fine, header fields impossible
  kTruncated,         // a sector or stream lies beyond the end of the file
  kBadSector,         // a sector number outside the file or a broken chain
  kCycle,             // a sector chain or the directory tree loops
  kBadDirectory,      // a directory entry or tree link is impossible
  kInvalidArgument,   // a seek before the start, a nil value
};

// A short English text for logs and test messages.
const char* StatusText(Status s);

// Directory entry types as stored.
enum class ElementType : uint8_t {
  kEmpty = 0,
  kStorage = 1,
  kStream = 2,
  kRoot = 5,
};

// One element of a storage, as the enumeration and Stat report it.
struct Element {
  std::u16string wide_name;  // as stored (UTF-16, without the NUL)
  std::string name;          // the same in UTF-8
  ElementType type = ElementType::kEmpty;
  uint64_t size = 0;                 // streams (and the root's mini-stream)
  std::array<uint8_t, 16> clsid{};   // storages; zero when unset
  uint32_t state_bits = 0;
  uint64_t created = 0;   // FILETIME: 100 ns units since 1601-01-01 UTC; 0 unset
  uint64_t modified = 0;
};

// Compares element names as OLE does: equal length and equal after simple
// upper-casing of each UTF-16 unit.
bool NamesEqual(std::u16string_view a, std::u16string_view b);
// The order of the directory's sibling trees: the shorter name first, then
// unit by unit after the same upper-casing. Negative, 0 or positive.
int CompareNames(std::u16string_view a, std::u16string_view b);

// UTF-8 <-> UTF-16 (invalid sequences become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

class File;  // the opened image: header, FAT, mini-FAT, directory (internal)

class Stream {
 public:
  enum Origin { kSet = 0, kCurrent = 1, kEnd = 2 };

  Stream() = default;
  bool valid() const { return file_ != nullptr; }
  uint64_t size() const { return size_; }
  uint64_t position() const { return pos_; }
  Element Stat() const;

  // Reads up to n bytes at the position; *got is what was read (0 at or after
  // the end). A read that meets a damaged sector stops there with an error
  // and *got the bytes before it.
  Status Read(void* buf, size_t n, size_t* got);
  // Positions beyond the end are allowed (reads there give 0 bytes); before
  // the start is kInvalidArgument and leaves the position.
  Status Seek(int64_t offset, Origin origin, uint64_t* new_pos = nullptr);

 private:
  friend class Storage;
  std::shared_ptr<const File> file_;
  uint32_t entry_ = 0;
  uint64_t size_ = 0;
  uint64_t pos_ = 0;
  std::vector<uint32_t> chain_;  // its sectors, or mini sectors when mini_
  bool mini_ = false;
};

class Storage {
 public:
  Storage() = default;

  // Opens the root storage of a compound file.
  static Status OpenFile(const std::string& native_path, Storage* out);
  // Opens the file open on `fd` (read with pread on a duplicate, so the
  // caller's descriptor, its position and its locks stay the caller's).
  static Status OpenDescriptor(int fd, Storage* out);
  // Opens an image in memory; the bytes are copied.
  static Status OpenMemory(const void* data, size_t size, Storage* out);

  bool valid() const { return file_ != nullptr; }
  Element Stat() const;

  // The elements directly below this storage, in the directory tree's order
  // (the order OLE enumerates them in).
  std::vector<Element> List() const;

  // By name, compared as OLE does (NamesEqual).
  Status OpenStorage(std::u16string_view name, Storage* out) const;
  Status OpenStream(std::u16string_view name, Stream* out) const;
  Status OpenStorage(std::string_view utf8_name, Storage* out) const;
  Status OpenStream(std::string_view utf8_name, Stream* out) const;

 private:
  std::shared_ptr<const File> file_;
  uint32_t entry_ = 0;
};

// Whether the file begins with a compound-file header that this reader
// accepts (signature and header fields; the rest is not read).
// kOk, kNotCompoundFile, kBadHeader, or kNotFound / kIoError.
Status ProbeFile(const std::string& native_path);
Status ProbeMemory(const void* data, size_t size);

}  // namespace kelm::plat::ole
