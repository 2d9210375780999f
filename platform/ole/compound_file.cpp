// Compound-file reader (the layout is in compound_file_layout.h).
//
// Every link read from the file is checked before use, and every chain walk
// marks the sectors it visited, so loops end with kCycle.
#include "platform/ole/compound_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/byte_order.h"
#include "platform/ole/compound_file_layout.h"

namespace kelm::plat::ole {

namespace {

// Sectors needed for n bytes, without overflow for any 64-bit size.
uint64_t SectorsFor(uint64_t n, uint32_t unit) { return n / unit + (n % unit != 0); }

// Where the bytes come from: a copy in memory or an open file read with pread.
class Source {
 public:
  // Sources are destroyed through a pointer to this base, and FileSource must then close its
  // descriptor.
  virtual ~Source() = default;
  virtual uint64_t size() const = 0;
  // True when all n bytes at offset were read.
  virtual bool ReadAt(uint64_t offset, void* buf, size_t n) const = 0;
};

// Holds its own copy, so the caller may free or change its buffer once the source is built.
class MemorySource final : public Source {
 public:
  MemorySource(const void* data, size_t size)
      : bytes_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}
  uint64_t size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, void* buf, size_t n) const override {
    // Compares by subtraction because offset + n could wrap. With 1000 bytes, offset 900 and n
    // 200, the test is 200 > 100 and the read is refused.
    if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
    if (n) std::memcpy(buf, bytes_.data() + offset, n);
    return true;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Owns the descriptor. Since pread leaves the file position alone, streams can share one source,
// and a duplicated descriptor does not disturb the position it shares with the caller's.
class FileSource final : public Source {
 public:
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~FileSource() override { ::close(fd_); }
  uint64_t size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* buf, size_t n) const override {
    // The size is the one seen at opening; a file that has shrunk since is caught below, when
    // pread returns 0.
    if (offset > size_ || n > size_ - offset) return false;
    auto* p = static_cast<uint8_t*>(buf);
    // pread may return fewer bytes than asked for, so the loop goes on until the request is
    // filled, and starts again when a signal interrupts it.
    while (n > 0) {
      ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      p += got, offset += static_cast<uint64_t>(got), n -= static_cast<size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
};

// Takes ownership of fd.
Status FdSource(int fd, std::unique_ptr<Source>* out) {
  struct stat st;
  // Only a regular file has a meaningful st_size and can be read at any offset, so pipes,
  // directories and devices are refused here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Status::kIoError;
  }
  *out = std::make_unique<FileSource>(fd, static_cast<uint64_t>(st.st_size));
  return Status::kOk;
}

// A path that runs through something other than a directory counts as not found, like a missing
// file; other failures to open are I/O errors.
Status OpenFileSource(const std::string& path, std::unique_ptr<Source>* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? Status::kNotFound : Status::kIoError;
  return FdSource(fd, out);
}

// The header fields that the loading steps use, converted from little-endian. ParseHeader checks
// the version and sizes, but the sector numbers and counts are still as the file gives them.
struct Header {
  uint32_t major = 0;
  uint32_t sector_size = 0;
  uint32_t num_fat = 0;
  uint32_t first_dir = 0;
  uint32_t first_minifat = 0;
  uint32_t num_minifat = 0;
  uint32_t first_difat = 0;
  uint32_t num_difat = 0;
  uint32_t difat[kHeaderDifatCount] = {};
};

Status ParseHeader(const uint8_t* h, size_t n, Header* out) {
  // The signature is tested first, so that a file of another kind is told apart from a compound
  // file with a damaged header.
  if (n < kHeaderSize || std::memcmp(h, kSignature, sizeof kSignature) != 0) return Status::kNotCompoundFile;
  Header hd;
  hd.major = LoadLe16(h + kHdrMajorVersion);
  const uint32_t shift = LoadLe16(h + kHdrSectorShift);
  if ((hd.major != 3 && hd.major != 4) || LoadLe16(h + kHdrByteOrder) != 0xFFFE) return Status::kBadHeader;
  // The version fixes the sector size: version 3 has 1 << 9 = 512 bytes, version 4 has 1 << 12 =
  // 4096.
  if (!((hd.major == 3 && shift == 9) || (hd.major == 4 && shift == 12))) return Status::kBadHeader;
  // Mini sectors are 1 << 6 = 64 bytes. The rest of the reader uses constants for this size and
  // the cutoff, so a header with other values cannot be read.
  if (LoadLe16(h + kHdrMiniSectorShift) != 6 || LoadLe32(h + kHdrMiniCutoff) != kMiniCutoff) return Status::kBadHeader;
  hd.sector_size = 1u << shift;
  hd.num_fat = LoadLe32(h + kHdrNumFatSectors);
  hd.first_dir = LoadLe32(h + kHdrFirstDirSector);
  hd.first_minifat = LoadLe32(h + kHdrFirstMiniFat);
  hd.num_minifat = LoadLe32(h + kHdrNumMiniFat);
  hd.first_difat = LoadLe32(h + kHdrFirstDifat);
  hd.num_difat = LoadLe32(h + kHdrNumDifat);
  for (size_t i = 0; i < kHeaderDifatCount; ++i) hd.difat[i] = LoadLe32(h + kHdrDifat + 4 * i);
  *out = hd;
  return Status::kOk;
}

// A visited set over sector (or entry) numbers, for chain and tree walks.
class Visited {
 public:
  // One bit per number, rounded up to whole words: 65 numbers take two. Mark does not check its
  // argument, so callers must compare it with n first.
  explicit Visited(size_t n) : bits_((n + 63) / 64, 0) {}
  // True when i was not yet marked (and marks it).
  bool Mark(uint32_t i) {
    uint64_t& w = bits_[i / 64];
    const uint64_t b = uint64_t{1} << (i % 64);
    if (w & b) return false;
    w |= b;
    return true;
  }

 private:
  std::vector<uint64_t> bits_;
};

// A directory entry, known everywhere by its index in dir_. The left, right and child links are
// raw file values that BuildTree checks and turns into the list of children.
struct DirEntry {
  Element info;
  uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  uint32_t start = 0;
  std::vector<uint32_t> children;  // storages: direct children in tree order
};

// Folds one UTF-16 unit to upper case for comparing names. It covers the Latin, Greek, Cyrillic
// and full-width ranges below; other units come back unchanged, surrogates included, so the length
// of a name never changes.
char16_t SimpleUpper(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  // 0xF7 is the division sign, not a letter; subtracting 0x20 would fold it onto the
  // multiplication sign.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x137) return static_cast<char16_t>(c & ~1u);
  // In these two ranges the capital is the odd number of a pair, so 0x17E becomes 0x17D; in the
  // ranges around them it is the even one.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : static_cast<char16_t>(c - 1);
  if (c >= 0x14A && c <= 0x177) return static_cast<char16_t>(c & ~1u);
  // Final sigma has no capital of its own: 0x3C2 - 0x20 would be the unassigned 0x3A2, so it
  // shares 0x3A3 with the ordinary sigma.
  if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? char16_t{0x3A3} : static_cast<char16_t>(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);
  return c;
}

}  // namespace

// The opened image. Immutable once Open has returned.
class File {
 public:
  static Status Open(std::unique_ptr<Source> src, std::shared_ptr<const File>* out);

  // The index is not checked. Callers pass 0 for the root or a number taken from a children list,
  // which BuildTree has checked.
  const DirEntry& entry(uint32_t i) const { return dir_[i]; }
  Status FindChild(uint32_t storage, std::u16string_view name, ElementType want, uint32_t* found) const;
  // The sectors (FAT) or mini sectors (mini-FAT) that hold the stream `e`.
  Status StreamChain(uint32_t e, std::vector<uint32_t>* chain, bool* mini) const;
  // Reads n bytes at pos; *done is what was read before any failure.
  Status ReadStream(const std::vector<uint32_t>& chain, bool mini, uint64_t pos, uint8_t* buf, size_t n,
                    size_t* done) const;
  uint64_t StreamSize(uint32_t e) const { return dir_[e].info.size; }

 private:
  Status LoadFat();
  Status LoadDirectory();
  Status LoadMiniStream();
  Status BuildTree();
  // Walks a chain of `table` from `start`. need > 0: exactly that many links
  // (a chain that ends sooner is kBadSector); need == 0: up to the end mark.
  // Sectors of FAT chains must begin inside the file (else kTruncated); more
  // than `limit` links or a revisited link is kCycle.
  Status Walk(const std::vector<uint32_t>& table, uint32_t start, uint64_t need, uint64_t limit,
              std::vector<uint32_t>* out) const;
  Status CheckSector(uint32_t s) const;
  Status ReadSectors(const std::vector<uint32_t>& chain, std::vector<uint8_t>* out) const;

  std::unique_ptr<Source> src_;
  Header hdr_;
  uint64_t num_sectors_ = 0;  // sectors that begin inside the file
  // For each sector, the number of the next one in its chain or a special mark. The mini-FAT below
  // does the same for mini sectors.
  std::vector<uint32_t> fat_;
  std::vector<uint32_t> minifat_;
  std::vector<DirEntry> dir_;
  std::vector<uint32_t> mini_chain_;  // the root entry's sectors
  // Kept apart from the result of Open, so that a file with a damaged mini-stream still opens and
  // its large streams stay readable.
  Status mini_status_ = Status::kOk;  // why the mini-stream is unusable, if it is
};

Status File::CheckSector(uint32_t s) const {
  // Numbers above kMaxRegSect are marks rather than sectors. A number that the FAT covers but the
  // file does not reach means a truncated file instead.
  if (s > kMaxRegSect || s >= fat_.size()) return Status::kBadSector;
  if (s >= num_sectors_) return Status::kTruncated;
  return Status::kOk;
}

Status File::Walk(const std::vector<uint32_t>& table, uint32_t start, uint64_t need, uint64_t limit,
                  std::vector<uint32_t>* out) const {
  out->clear();
  // Refuses at once a stream size that asks for more sectors than can exist, before any link is
  // followed.
  if (need > limit) return Status::kTruncated;
  Visited seen(table.size());
  uint32_t s = start;
  // With a known need the walk stops at that many links and does not look at the one after, so a
  // chain longer than its stream is accepted.
  while (need == 0 || out->size() < need) {
    if (s == kEndOfChain) {
      if (need == 0) return Status::kOk;
      return Status::kBadSector;  // shorter than its stream
    }
    if (s > kMaxRegSect || s >= table.size()) return Status::kBadSector;
    // Mini-FAT chains hold mini sector numbers, which the file's sector count says nothing about;
    // hence the test of which table is being walked.
    if (&table == &fat_ && s >= num_sectors_) return Status::kTruncated;
    if (!seen.Mark(s)) return Status::kCycle;
    if (out->size() >= limit) return Status::kCycle;
    out->push_back(s);
    s = table[s];
  }
  return Status::kOk;
}

Status File::ReadSectors(const std::vector<uint32_t>& chain, std::vector<uint8_t>* out) const {
  const uint32_t ss = hdr_.sector_size;
  out->assign(chain.size() * ss, 0);
  for (size_t i = 0; i < chain.size(); ++i) {
    if (Status st = CheckSector(chain[i]); st != Status::kOk) return st;
    // The header takes up the space of one sector, so sector 0 begins at ss, at byte 512 in
    // version 3. The whole sector must be there: a last sector cut short by the end of the file
    // fails here.
    if (!src_->ReadAt((uint64_t{chain[i]} + 1) * ss, out->data() + i * ss, ss)) return Status::kTruncated;
  }
  return Status::kOk;
}

// Collects the numbers of the FAT sectors first, from the header and then from the DIFAT chain,
// and loads the table from them in that order. The walks over fat_ depend on it, so this step
// comes before the others.
Status File::LoadFat() {
  const uint32_t ss = hdr_.sector_size;
  const uint32_t per_sector = ss / 4;
  // Every FAT sector lies in the file, which bounds the count before anything is allocated.
  // More FAT sectors than 32-bit sector numbers need is a bad header; merely
  // more than the file holds, a truncated file.
  if (hdr_.num_fat == 0 || hdr_.num_fat > (uint64_t{kMaxRegSect} + 1) / per_sector) return Status::kBadHeader;
  // Must come before the reserve and assign below, whose sizes follow from this count.
  if (hdr_.num_fat > num_sectors_) return Status::kTruncated;
  std::vector<uint32_t> fat_sectors;
  fat_sectors.reserve(hdr_.num_fat);
  for (size_t i = 0; i < kHeaderDifatCount && fat_sectors.size() < hdr_.num_fat; ++i)
    fat_sectors.push_back(hdr_.difat[i]);
  // Further FAT sector numbers come from the DIFAT chain, which the FAT does not
  // describe: each sector's last entry links to the next.
  Visited seen(num_sectors_);
  uint32_t d = hdr_.first_difat;
  std::vector<uint8_t> buf(ss);
  while (fat_sectors.size() < hdr_.num_fat) {
    if (d > kMaxRegSect) return Status::kBadSector;  // chain ended before the FAT was complete
    if (d >= num_sectors_) return Status::kTruncated;
    if (!seen.Mark(d)) return Status::kCycle;
    if (!src_->ReadAt((uint64_t{d} + 1) * ss, buf.data(), ss)) return Status::kTruncated;
    // The last of the sector's numbers is the link, so a 512-byte sector supplies 127 FAT sector
    // numbers and not 128.
    for (uint32_t i = 0; i + 1 < per_sector && fat_sectors.size() < hdr_.num_fat; ++i)
      fat_sectors.push_back(LoadLe32(buf.data() + 4 * i));
    d = LoadLe32(buf.data() + 4 * (per_sector - 1));
  }
  fat_.assign(static_cast<size_t>(hdr_.num_fat) * per_sector, kFreeSect);
  for (size_t i = 0; i < fat_sectors.size(); ++i) {
    const uint32_t s = fat_sectors[i];
    if (s > kMaxRegSect) return Status::kBadSector;
    if (s >= num_sectors_) return Status::kTruncated;
    if (!src_->ReadAt((uint64_t{s} + 1) * ss, buf.data(), ss)) return Status::kTruncated;
    // The position in the list decides which sectors a FAT sector describes. With 128 entries
    // each, the link of sector 300 is entry 44 of the third one, 2 * 128 + 44.
    for (uint32_t k = 0; k < per_sector; ++k) fat_[i * per_sector + k] = LoadLe32(buf.data() + 4 * k);
  }
  return Status::kOk;
}

Status File::LoadDirectory() {
  std::vector<uint32_t> chain;
  // No length is passed, so the chain's end mark decides how large the directory is, within the
  // number of sectors in the file.
  if (Status st = Walk(fat_, hdr_.first_dir, 0, num_sectors_, &chain); st != Status::kOk) return st;
  if (chain.empty()) return Status::kBadDirectory;
  std::vector<uint8_t> bytes;
  if (Status st = ReadSectors(chain, &bytes); st != Status::kOk) return st;
  const size_t count = bytes.size() / kDirEntrySize;
  dir_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = bytes.data() + i * kDirEntrySize;
    DirEntry& e = dir_[i];
    e.info.type = static_cast<ElementType>(p[kDeType]);
    switch (e.info.type) {
      case ElementType::kEmpty:
      case ElementType::kStorage:
      case ElementType::kStream:
      case ElementType::kRoot:
        break;
      default:
        e.info.type = ElementType::kEmpty;  // unknown kinds are never listed
    }
    // The stored length is in bytes. The cap of 32 units keeps a damaged length from reading past
    // the name field, and the loop also ends at the terminating null.
    size_t units = std::min<size_t>(LoadLe16(p + kDeNameLength) / 2, 32);
    for (size_t k = 0; k < units; ++k) {
      const char16_t c = LoadLe16(p + kDeName + 2 * k);
      if (c == 0) break;
      e.info.wide_name.push_back(c);
    }
    e.info.name = Utf16ToUtf8(e.info.wide_name);
    e.left = LoadLe32(p + kDeLeft);
    e.right = LoadLe32(p + kDeRight);
    e.child = LoadLe32(p + kDeChild);
    std::memcpy(e.info.clsid.data(), p + kDeClsid, 16);
    e.info.state_bits = LoadLe32(p + kDeStateBits);
    e.info.created = LoadLe64(p + kDeCreated);
    e.info.modified = LoadLe64(p + kDeModified);
    e.start = LoadLe32(p + kDeStartSector);
    // In version 3 only the low 32 bits count as the size; the upper half is ignored, as some
    // writers leave it unset.
    e.info.size = hdr_.major == 3 ? LoadLe32(p + kDeSize) : LoadLe64(p + kDeSize);
    if (e.info.type == ElementType::kStorage) e.info.size = 0;
  }
  // The other steps take entry 0 as the root without asking again. It exists because the chain
  // holds at least one sector.
  if (dir_[0].info.type != ElementType::kRoot) return Status::kBadDirectory;
  return Status::kOk;
}

// Turns the sibling links into a list of children for each storage. It uses an explicit stack
// instead of recursion, so a directory linked as one long line cannot exhaust the call stack.
Status File::BuildTree() {
  // Each entry belongs to exactly one place of the hierarchy; reaching one twice
  // is a loop (or a shared subtree, which OLE never writes).
  const uint32_t n = static_cast<uint32_t>(dir_.size());
  Visited seen(n);
  // The root is marked beforehand, so a link back to entry 0 is reported as a loop.
  seen.Mark(0);
  std::vector<uint32_t> storages{0};
  std::vector<uint32_t> stack;
  // The list grows while it is being walked, as each storage found is queued for its own turn.
  // That is why the loop goes by index: push_back may move the elements.
  for (size_t si = 0; si < storages.size(); ++si) {
    const uint32_t parent = storages[si];
    std::vector<uint32_t> kids;
    // In-order walk of the sibling tree: left subtree, node, right subtree.
    uint32_t cur = dir_[parent].child;
    stack.clear();
    while (cur != kNoStream || !stack.empty()) {
      // Goes down the left links first and stacks the nodes passed. A node B with A on its left
      // and C on its right is listed as A, B, C.
      while (cur != kNoStream) {
        if (cur >= n) return Status::kBadDirectory;
        if (!seen.Mark(cur)) return Status::kCycle;
        if (dir_[cur].info.type == ElementType::kRoot) return Status::kBadDirectory;
        stack.push_back(cur);
        cur = dir_[cur].left;
      }
      cur = stack.back();
      stack.pop_back();
      const ElementType t = dir_[cur].info.type;
      // An empty entry is not listed, but its left and right links are still followed, so its
      // siblings are not lost.
      if (t == ElementType::kStorage || t == ElementType::kStream) kids.push_back(cur);
      if (t == ElementType::kStorage) storages.push_back(cur);
      cur = dir_[cur].right;
    }
    dir_[parent].children = std::move(kids);
  }
  return Status::kOk;
}

Status File::LoadMiniStream() {
  // Only streams below the cutoff need the mini-stream; a damaged one is
  // reported when such a stream is opened, not for the whole file.
  const uint64_t size = dir_[0].info.size;
  const uint32_t ss = hdr_.sector_size;
  if (size == 0) return Status::kOk;
  // The root entry's start and size describe the mini-stream, which is kept in ordinary sectors
  // and found through the FAT.
  Status st = Walk(fat_, dir_[0].start, SectorsFor(size, ss), num_sectors_, &mini_chain_);
  if (st == Status::kOk && hdr_.num_minifat > 0) {
    std::vector<uint32_t> chain;
    st = Walk(fat_, hdr_.first_minifat, 0, num_sectors_, &chain);
    // The header's count limits the mini-FAT, so sectors chained beyond it are dropped; a shorter
    // chain is taken as it is.
    if (st == Status::kOk && chain.size() > hdr_.num_minifat) chain.resize(hdr_.num_minifat);
    std::vector<uint8_t> bytes;
    if (st == Status::kOk) st = ReadSectors(chain, &bytes);
    if (st == Status::kOk) {
      minifat_.resize(bytes.size() / 4);
      for (size_t i = 0; i < minifat_.size(); ++i) minifat_[i] = LoadLe32(bytes.data() + 4 * i);
    }
  }
  // Both tables are emptied together, so nothing half loaded remains, and StreamChain returns the
  // saved status to whoever opens a small stream.
  if (st != Status::kOk) {
    mini_chain_.clear();
    minifat_.clear();
    mini_status_ = st;
  }
  return Status::kOk;
}

Status File::Open(std::unique_ptr<Source> src, std::shared_ptr<const File>* out) {
  uint8_t head[kHeaderSize];
  if (!src->ReadAt(0, head, sizeof head)) return Status::kNotCompoundFile;
  auto f = std::make_shared<File>();
  if (Status st = ParseHeader(head, sizeof head, &f->hdr_); st != Status::kOk) return st;
  const uint32_t ss = f->hdr_.sector_size;
  // Counts a partial last sector too. For 1300 bytes and 512-byte sectors this is (1300 - 512 +
  // 511) / 512 = 2, where sector 1 has only 276 bytes in the file.
  f->num_sectors_ = src->size() > ss ? (src->size() - ss + ss - 1) / ss : 0;
  // Sector numbers are 32 bits; a larger file has sectors no chain can name.
  f->num_sectors_ = std::min<uint64_t>(f->num_sectors_, uint64_t{kMaxRegSect} + 1);
  f->src_ = std::move(src);
  // The order matters: the directory is found through the FAT, the tree is built from the
  // directory, and the mini-stream needs both the FAT and the root entry. The first failure ends
  // the opening and leaves the caller's pointer unset.
  for (auto step : {&File::LoadFat, &File::LoadDirectory, &File::BuildTree, &File::LoadMiniStream})
    if (Status st = (f.get()->*step)(); st != Status::kOk) return st;
  *out = std::move(f);
  return Status::kOk;
}

Status File::FindChild(uint32_t storage, std::u16string_view name, ElementType want, uint32_t* found) const {
  // Goes through the children one by one, so it finds a name even if the sibling tree was not
  // sorted properly.
  for (uint32_t k : dir_[storage].children) {
    if (!NamesEqual(dir_[k].info.wide_name, name)) continue;
    // The first entry with the name decides: if it is of the other kind, the search ends rather
    // than going on to a later duplicate.
    if (dir_[k].info.type != want) return Status::kNotFound;
    *found = k;
    return Status::kOk;
  }
  return Status::kNotFound;
}

Status File::StreamChain(uint32_t e, std::vector<uint32_t>* chain, bool* mini) const {
  const DirEntry& d = dir_[e];
  const uint64_t size = d.info.size;
  *mini = size < kMiniCutoff;
  chain->clear();
  // An empty stream has no chain, and its start sector is not looked at.
  if (size == 0) return Status::kOk;
  if (!*mini) {
    const uint32_t ss = hdr_.sector_size;
    return Walk(fat_, d.start, SectorsFor(size, ss), num_sectors_, chain);
  }
  if (mini_status_ != Status::kOk) return mini_status_;
  // The mini-stream ends at the root entry's size or at the end of its sectors, whichever comes
  // first.
  const uint64_t capacity = std::min<uint64_t>(mini_chain_.size() * uint64_t{hdr_.sector_size}, dir_[0].info.size);
  Status st = Walk(minifat_, d.start, SectorsFor(size, kMiniSectorSize), minifat_.size(), chain);
  if (st != Status::kOk) return st;
  // ReadStream indexes mini_chain_ without a check, so each mini sector must lie wholly inside the
  // capacity: number 10 needs 11 * 64 = 704 bytes.
  for (uint32_t m : *chain)
    if ((uint64_t{m} + 1) * kMiniSectorSize > capacity) return Status::kBadSector;
  return Status::kOk;
}

Status File::ReadStream(const std::vector<uint32_t>& chain, bool mini, uint64_t pos, uint8_t* buf, size_t n,
                        size_t* done) const {
  const uint32_t ss = hdr_.sector_size;
  *done = 0;
  const uint32_t unit = mini ? kMiniSectorSize : ss;
  while (n > 0) {
    const uint64_t idx = pos / unit;
    if (idx >= chain.size()) return Status::kBadSector;
    const uint32_t inner = static_cast<uint32_t>(pos % unit);
    // At first no more than the rest of one unit. A mini sector never crosses a sector boundary,
    // since 64 divides both sector sizes.
    size_t take = std::min<size_t>(n, unit - inner);
    uint64_t off;
    if (mini) {
      const uint64_t mpos = uint64_t{chain[idx]} * kMiniSectorSize + inner;  // checked against the capacity
      // Goes from mini sector to sector. With 512-byte sectors, byte 5 of mini sector 10 is at 645
      // in the mini-stream, that is, byte 133 of the sector in mini_chain_[1].
      off = (uint64_t{mini_chain_[mpos / ss]} + 1) * ss + mpos % ss;
    } else {
      off = (uint64_t{chain[idx]} + 1) * ss + inner;
      // Consecutive sectors are read in one go.
      uint64_t next = idx + 1;
      // For the chain 7, 8, 9, 20 and a request of 2000 bytes from position 0, the first read
      // takes 1536 bytes and the second the remaining 464 from sector 20.
      while (take < n && next < chain.size() && chain[next] == chain[next - 1] + 1) {
        take = std::min<size_t>(n, take + ss);
        ++next;
      }
    }
    // Asks only for the bytes wanted, so a stream that ends inside a partial last sector can still
    // be read in full.
    if (!src_->ReadAt(off, buf, take)) return Status::kTruncated;
    buf += take, pos += take, n -= take, *done += take;
  }
  return Status::kOk;
}

// ---- public interface ----

const char* StatusText(Status s) {
  switch (s) {
    case Status::kOk: return "ok";
    case Status::kNotFound: return "not found";
    case Status::kIoError: return "cannot read the file";
    case Status::kNotCompoundFile: return "not a compound file";
    case Status::kBadHeader: return "invalid compound-file header";
    case Status::kTruncated: return "compound file is truncated";
    case Status::kBadSector: return "invalid sector chain";
    case Status::kCycle: return "sector chain or directory loops";
    case Status::kBadDirectory: return "invalid directory entry";
    case Status::kInvalidArgument: return "invalid argument";
  }
  return "unknown status";
}

bool NamesEqual(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (SimpleUpper(a[i]) != SimpleUpper(b[i])) return false;
  return true;
}

// Length decides before content, so "Z" sorts before "AA". The result is 0 exactly when NamesEqual
// is true, as both use the same folding.
int CompareNames(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t x = SimpleUpper(a[i]), y = SimpleUpper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Malformed input does not fail: a byte that starts no valid sequence becomes U+FFFD, and decoding
// resumes at the very next byte.
std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<uint8_t>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c <= 0xF4) {
      len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three
      // and 0x07 for four. E2 82 AC thus gives 0x2, then 0x82, then 0x20AC.
      uint32_t v = c & (0x3F >> (len - 1));
      bool ok = i + len <= s.size();
      for (size_t k = 1; ok && k < len; ++k) {
        const auto t = static_cast<uint8_t>(s[i + k]);
        ok = (t & 0xC0) == 0x80;
        v = (v << 6) | (t & 0x3F);
      }
      // The smallest value that needs this length. Anything below it is an overlong form and is
      // rejected, as are surrogates and values above 0x10FFFF.
      const uint32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      if (ok && v >= min && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) cp = v;
      else len = 1;
    }
    i += len;
    if (cp >= 0x10000) {
      // Splits the value into a surrogate pair: U+1F600 leaves 0xF600, whose upper and lower ten
      // bits give D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    // A high surrogate counts only with a low one right after it. An unpaired one becomes U+FFFD,
    // so the output is valid UTF-8, though such a name cannot be converted back.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

Element Stream::Stat() const { return file_ ? file_->entry(entry_).info : Element{}; }

Status Stream::Read(void* buf, size_t n, size_t* got) {
  if (got) *got = 0;
  if (!file_) return Status::kInvalidArgument;
  // Reading at or beyond the end is not an error: it succeeds with zero bytes.
  if (pos_ >= size_ || n == 0) return Status::kOk;
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - pos_));
  // The chain was checked when the stream was opened.
  size_t done = 0;
  Status st = file_->ReadStream(chain_, mini_, pos_, static_cast<uint8_t*>(buf), n, &done);
  // The position moves by what was actually read, even when the read failed partway, so it agrees
  // with the count given to the caller.
  pos_ += done;
  if (got) *got = done;
  return st;
}

Status Stream::Seek(int64_t offset, Origin origin, uint64_t* new_pos) {
  if (!file_) return Status::kInvalidArgument;
  int64_t base;
  switch (origin) {
    case kSet: base = 0; break;
    case kCurrent: base = static_cast<int64_t>(pos_); break;
    case kEnd: base = static_cast<int64_t>(size_); break;
    default: return Status::kInvalidArgument;
  }
  // The upper bound is tested before adding, since signed overflow is undefined. From position 100
  // an offset of -101 is refused and the position stays, while a target beyond the end is allowed.
  if ((offset < 0 && base + offset < 0) ||
      (offset > 0 && base > std::numeric_limits<int64_t>::max() - offset))
    return Status::kInvalidArgument;
  pos_ = static_cast<uint64_t>(base + offset);
  if (new_pos) *new_pos = pos_;
  return Status::kOk;
}

Status Storage::OpenFile(const std::string& native_path, Storage* out) {
  *out = Storage();
  std::unique_ptr<Source> src;
  if (Status st = OpenFileSource(native_path, &src); st != Status::kOk) return st;
  if (Status st = File::Open(std::move(src), &out->file_); st != Status::kOk) return st;
  out->entry_ = 0;
  return Status::kOk;
}

Status Storage::OpenDescriptor(int fd, Storage* out) {
  *out = Storage();
  // Works on a duplicate, which the source closes; the caller still owns the descriptor it passed
  // in.
  const int dup = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return Status::kIoError;
  std::unique_ptr<Source> src;
  if (Status st = FdSource(dup, &src); st != Status::kOk) return st;
  return File::Open(std::move(src), &out->file_);
}

Status Storage::OpenMemory(const void* data, size_t size, Storage* out) {
  *out = Storage();
  // A null pointer is accepted with size 0; the header read then fails and the result is
  // kNotCompoundFile.
  if (!data && size) return Status::kInvalidArgument;
  return File::Open(std::make_unique<MemorySource>(data, size), &out->file_);
}

Element Storage::Stat() const { return file_ ? file_->entry(entry_).info : Element{}; }

std::vector<Element> Storage::List() const {
  std::vector<Element> out;
  if (!file_) return out;
  // Gives copies in the order BuildTree found the children, so the list stays valid after the
  // storage is gone.
  for (uint32_t k : file_->entry(entry_).children) out.push_back(file_->entry(k).info);
  return out;
}

Status Storage::OpenStorage(std::u16string_view name, Storage* out) const {
  *out = Storage();
  if (!file_) return Status::kInvalidArgument;
  uint32_t k;
  if (Status st = file_->FindChild(entry_, name, ElementType::kStorage, &k); st != Status::kOk) return st;
  // Shares ownership of the opened file, so the child remains usable after its parent storage is
  // destroyed.
  out->file_ = file_;
  out->entry_ = k;
  return Status::kOk;
}

Status Storage::OpenStream(std::u16string_view name, Stream* out) const {
  *out = Stream();
  if (!file_) return Status::kInvalidArgument;
  uint32_t k;
  if (Status st = file_->FindChild(entry_, name, ElementType::kStream, &k); st != Status::kOk) return st;
  // Built in a local and handed over only once its chain has been checked, so a failure leaves the
  // caller with an empty stream. Keeping the chain here spares each read a walk through the FAT.
  Stream s;
  if (Status st = file_->StreamChain(k, &s.chain_, &s.mini_); st != Status::kOk) return st;
  s.file_ = file_;
  s.entry_ = k;
  s.size_ = file_->StreamSize(k);
  *out = std::move(s);
  return Status::kOk;
}

Status Storage::OpenStorage(std::string_view utf8_name, Storage* out) const {
  return OpenStorage(Utf8ToUtf16(utf8_name), out);
}
Status Storage::OpenStream(std::string_view utf8_name, Stream* out) const {
  return OpenStream(Utf8ToUtf16(utf8_name), out);
}

// Looks at the header alone, so success does not promise that the FAT and directory will load.
Status ProbeMemory(const void* data, size_t size) {
  Header h;
  if (!data || size < kHeaderSize) return Status::kNotCompoundFile;
  return ParseHeader(static_cast<const uint8_t*>(data), size, &h);
}

Status ProbeFile(const std::string& native_path) {
  std::unique_ptr<Source> src;
  if (Status st = OpenFileSource(native_path, &src); st != Status::kOk) return st;
  uint8_t head[kHeaderSize];
  // A file shorter than the header is reported as not being a compound file, not as a read error.
  if (!src->ReadAt(0, head, sizeof head)) return Status::kNotCompoundFile;
  return ProbeMemory(head, sizeof head);
}

}  // namespace kelm::plat::ole
