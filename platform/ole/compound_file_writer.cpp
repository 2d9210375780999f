// Compound-file writer. The file is laid out in one run of sectors:
//
//   header | streams of 4096 bytes and more, each contiguous | mini-stream |
//   mini-FAT | directory | FAT | DIFAT sectors
//
// so every chain is a run of consecutive sectors and the whole file is
// written front to back without seeking.
#include "platform/ole/compound_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/ole/compound_file_layout.h"

namespace kelm::plat::ole {

namespace {

constexpr uint32_t kSectorSize = 512;
constexpr uint16_t kMajorVersion = 3;
constexpr uint16_t kSectorShift = 9;
constexpr uint16_t kMiniSectorShift = 6;
constexpr uint32_t kIdsPerSector = kSectorSize / 4;
constexpr uint32_t kEntriesPerSector = kSectorSize / kDirEntrySize;
constexpr size_t kWriteBuffer = 1 << 16;

// Rounds up without forming n + unit - 1, which could overflow: 65 in units of 64 gives 1 + 1 = 2,
// and 0 gives 0.
uint64_t UnitsFor(uint64_t n, uint64_t unit) { return n / unit + (n % unit != 0); }

bool ValidName(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxNameUnits) return false;
  return std::none_of(name.begin(), name.end(),
                      [](char16_t c) { return c == u'/' || c == u'\\' || c == u':' || c == u'!' || c == 0; });
}

// Marks a run of n consecutive sectors from `first` as one chain.
void Chain(std::vector<uint32_t>& table, uint32_t first, uint64_t n) {
  // With first 5 and n 3, slots 5, 6 and 7 get 6, 7 and the end mark. For n 0 nothing is written,
  // so Plan may pass kEndOfChain as `first` for an absent part.
  for (uint64_t i = 0; i < n; ++i) table[first + i] = i + 1 < n ? static_cast<uint32_t>(first + i + 1) : kEndOfChain;
}

}  // namespace

// Filled by Plan and then read by Emit. Both walk entries_ in index order, and the numbers here
// hold only while the two walks agree.
struct CompoundFileWriter::Layout {
  // Per entry: the first sector (FAT) or mini sector (mini-FAT) of a stream.
  std::vector<uint32_t> start;
  // The directory's sibling trees.
  std::vector<uint32_t> left, right, child;
  std::vector<uint8_t> color;
  uint64_t mini_sectors = 0;  // 64-byte units of the mini-stream
  uint32_t mini_stream_first = kEndOfChain, mini_stream_count = 0;
  uint32_t minifat_first = kEndOfChain, minifat_count = 0;
  uint32_t dir_first = 0, dir_count = 0;
  uint32_t fat_first = 0, fat_count = 0;
  uint32_t difat_first = kEndOfChain, difat_count = 0;
  std::vector<uint32_t> fat, minifat;
};

// Where the bytes go: a string or a descriptor, written front to back.
class CompoundFileWriter::Sink {
 public:
  explicit Sink(std::string* out) : out_(out) {}
  explicit Sink(int fd) : fd_(fd) { buf_.reserve(kWriteBuffer); }

  // For a descriptor the data gathers in buf_ and leaves in blocks of 64 KiB, so true does not
  // mean the bytes are written; Flush must follow the final Put.
  bool Put(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (out_) {
      out_->append(reinterpret_cast<const char*>(p), n);
      return true;
    }
    while (n > 0) {
      const size_t take = std::min(n, kWriteBuffer - buf_.size());
      buf_.insert(buf_.end(), p, p + take);
      p += take, n -= take;
      if (buf_.size() == kWriteBuffer && !Flush()) return false;
    }
    return true;
  }
  // Zeros up to the end of the current sector.
  bool Pad(uint64_t written) {
    // `written` counts from a sector boundary, not from the start of the output: 4097 leaves a
    // rest of 1 and adds 511 zeros, 4096 adds none.
    static const uint8_t kZeros[kSectorSize] = {};
    const uint64_t rest = written % kSectorSize;
    return rest == 0 || Put(kZeros, kSectorSize - rest);
  }
  bool Flush() {
    if (out_) return true;
    const uint8_t* p = buf_.data();
    size_t n = buf_.size();
    while (n > 0) {
      // write may take fewer bytes than asked, so p and n move by what it took. An interrupted
      // call is repeated, and a result of 0 counts as a failure, since the loop would otherwise
      // make no progress.
      const ssize_t w = ::write(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w, n -= static_cast<size_t>(w);
    }
    buf_.clear();
    return true;
  }

 private:
  std::string* out_ = nullptr;
  int fd_ = -1;
  std::vector<uint8_t> buf_;
};

// The root must be entry 0, the value of kRoot. A Node is an index into entries_ and also the
// number of the element's directory entry, so entries are appended and not reordered.
CompoundFileWriter::CompoundFileWriter() {
  Entry root;
  root.name = u"Root Entry";
  root.type = ElementType::kRoot;
  entries_.push_back(std::move(root));
}

// The checks come before the first change, so a refused call leaves the tree as it was. The
// duplicate check walks the parent's children, so its cost grows with their number.
Status CompoundFileWriter::Add(Node parent, std::u16string_view name, ElementType type, std::string data,
                               Node* out) {
  if (parent >= entries_.size() || entries_[parent].type == ElementType::kStream) return Status::kInvalidArgument;
  if (!ValidName(name) || data.size() > kMaxStreamSize) return Status::kInvalidArgument;
  for (Node k : entries_[parent].children)
    if (NamesEqual(entries_[k].name, name)) return Status::kInvalidArgument;
  Entry e;
  e.name = std::u16string(name);
  e.type = type;
  e.data = std::move(data);
  const Node n = static_cast<Node>(entries_.size());
  entries_.push_back(std::move(e));
  entries_[parent].children.push_back(n);
  if (out) *out = n;
  return Status::kOk;
}

Status CompoundFileWriter::AddStorage(Node parent, std::u16string_view name, Node* out) {
  return Add(parent, name, ElementType::kStorage, {}, out);
}
Status CompoundFileWriter::AddStream(Node parent, std::u16string_view name, std::string data, Node* out) {
  return Add(parent, name, ElementType::kStream, std::move(data), out);
}
Status CompoundFileWriter::AddStorage(Node parent, std::string_view utf8_name, Node* out) {
  return AddStorage(parent, Utf8ToUtf16(utf8_name), out);
}
Status CompoundFileWriter::AddStream(Node parent, std::string_view utf8_name, std::string data, Node* out) {
  return AddStream(parent, Utf8ToUtf16(utf8_name), std::move(data), out);
}

Status CompoundFileWriter::SetClassId(Node storage, const std::array<uint8_t, 16>& clsid) {
  if (storage >= entries_.size() || entries_[storage].type == ElementType::kStream) return Status::kInvalidArgument;
  entries_[storage].clsid = clsid;
  return Status::kOk;
}

Status CompoundFileWriter::SetTimes(Node storage, uint64_t created, uint64_t modified) {
  if (storage >= entries_.size() || entries_[storage].type == ElementType::kStream) return Status::kInvalidArgument;
  entries_[storage].created = created;
  entries_[storage].modified = modified;
  return Status::kOk;
}

// Works in steps that need each other's results: sibling trees, sector numbers, size of the FAT,
// then the contents of both tables. kInvalidArgument means the sectors run past the highest
// regular sector number.
Status CompoundFileWriter::Plan(Layout* p) const {
  const size_t n = entries_.size();
  p->start.assign(n, kEndOfChain);
  p->left.assign(n, kNoStream);
  p->right.assign(n, kNoStream);
  p->child.assign(n, kNoStream);
  p->color.assign(n, kBlack);

  // Each storage's children as a tree balanced by size: built from the
  // sorted children by halving, every path from the root to an empty link
  // has floor(log2(count + 1)) or one more nodes. Those of the full levels
  // are black, the deepest (always leaves) red, so every path meets the same
  // number of black nodes and no red node has a red child.
  for (size_t s = 0; s < n; ++s) {
    std::vector<Node> kids = entries_[s].children;
    if (kids.empty()) continue;
    std::sort(kids.begin(), kids.end(),
              [&](Node a, Node b) { return CompareNames(entries_[a].name, entries_[b].name) < 0; });
    // Ends as the largest L with 2^L - 1 <= count: 3 children give 2 and no red node; 4 children
    // also give 2, so the one node at depth 2 is red.
    int full_levels = 0;
    while ((uint64_t{2} << full_levels) - 1 <= kids.size()) ++full_levels;
    struct Range {
      size_t lo, hi;  // [lo, hi)
      int depth;
      uint32_t* link;
    };
    // A stack of ranges still to be linked. The links point into p->child, p->left and p->right,
    // which already have their full size, so the pointers stay valid.
    std::vector<Range> todo{{0, kids.size(), 0, &p->child[s]}};
    while (!todo.empty()) {
      const Range r = todo.back();
      todo.pop_back();
      if (r.lo >= r.hi) continue;
      // For four sorted children a, b, c, d the middle is index 2: c becomes the root, b and d its
      // children, and a, left of b at depth 2, is red.
      const size_t mid = r.lo + (r.hi - r.lo) / 2;
      const Node k = kids[mid];
      *r.link = k;
      p->color[k] = r.depth < full_levels ? kBlack : kRed;
      todo.push_back({r.lo, mid, r.depth + 1, &p->left[k]});
      todo.push_back({mid + 1, r.hi, r.depth + 1, &p->right[k]});
    }
  }

  // Sectors in order: large streams, mini-stream, mini-FAT, directory, FAT, DIFAT.
  uint64_t next = 0;
  // A stream takes the next free run of sectors or mini sectors; Emit repeats this walk with the
  // same tests. An empty stream keeps kEndOfChain as its start and takes no space.
  for (size_t i = 0; i < n; ++i) {
    const Entry& e = entries_[i];
    if (e.type != ElementType::kStream || e.data.empty()) continue;
    if (e.data.size() >= kMiniCutoff) {
      p->start[i] = static_cast<uint32_t>(next);
      next += UnitsFor(e.data.size(), kSectorSize);
    } else {
      p->start[i] = static_cast<uint32_t>(p->mini_sectors);
      p->mini_sectors += UnitsFor(e.data.size(), kMiniSectorSize);
    }
    // Checked per stream, so that `next` still fits 32 bits when the following stream's start is
    // cast.
    if (next > kMaxRegSect) return Status::kInvalidArgument;
  }
  const uint64_t mini_stream = UnitsFor(p->mini_sectors * kMiniSectorSize, kSectorSize);
  const uint64_t minifat = UnitsFor(p->mini_sectors, kIdsPerSector);
  const uint64_t dir = UnitsFor(n, kEntriesPerSector);
  if (mini_stream > 0) p->mini_stream_first = static_cast<uint32_t>(next);
  next += mini_stream;
  if (minifat > 0) p->minifat_first = static_cast<uint32_t>(next);
  next += minifat;
  p->dir_first = static_cast<uint32_t>(next);
  next += dir;
  // The FAT covers every sector, its own and the DIFAT's among them.
  uint64_t fat = 0, difat = 0;
  // More FAT sectors may call for DIFAT sectors, and both need FAT entries, so the count is raised
  // until it covers itself. With next = 14000, 110 FAT sectors need 1 DIFAT sector; these 14111
  // sectors need 111, and the resulting 14112 still fit 111, which ends the loop.
  for (;;) {
    difat = fat > kHeaderDifatCount ? UnitsFor(fat - kHeaderDifatCount, kIdsPerSector - 1) : 0;
    const uint64_t need = UnitsFor(next + fat + difat, kIdsPerSector);
    if (need <= fat) break;
    fat = need;
  }
  if (next + fat + difat > kMaxRegSect) return Status::kInvalidArgument;
  p->mini_stream_count = static_cast<uint32_t>(mini_stream);
  p->minifat_count = static_cast<uint32_t>(minifat);
  p->dir_count = static_cast<uint32_t>(dir);
  p->fat_first = static_cast<uint32_t>(next);
  p->fat_count = static_cast<uint32_t>(fat);
  if (difat > 0) p->difat_first = static_cast<uint32_t>(next + fat);
  p->difat_count = static_cast<uint32_t>(difat);

  p->fat.assign(fat * kIdsPerSector, kFreeSect);
  p->minifat.assign(minifat * kIdsPerSector, kFreeSect);
  for (size_t i = 0; i < n; ++i) {
    const Entry& e = entries_[i];
    if (e.type != ElementType::kStream || e.data.empty()) continue;
    if (e.data.size() >= kMiniCutoff) Chain(p->fat, p->start[i], UnitsFor(e.data.size(), kSectorSize));
    else Chain(p->minifat, p->start[i], UnitsFor(e.data.size(), kMiniSectorSize));
  }
  Chain(p->fat, p->mini_stream_first, mini_stream);
  Chain(p->fat, p->minifat_first, minifat);
  Chain(p->fat, p->dir_first, dir);
  // These sectors form no chain in the FAT: they are marked by kind, and found through the
  // header's list and the links inside the DIFAT sectors.
  for (uint64_t i = 0; i < fat; ++i) p->fat[p->fat_first + i] = kFatSect;
  for (uint64_t i = 0; i < difat; ++i) p->fat[p->fat_first + fat + i] = kDifSect;
  return Status::kOk;
}

// A sector's number is simply its place after the header, so the Puts below must follow Plan's
// order and fill whole sectors. A failed Put ends the write, and what already went out stays.
Status CompoundFileWriter::Emit(Sink& sink) const {
  Layout p;
  if (Status st = Plan(&p); st != Status::kOk) return st;

  uint8_t h[kHeaderSize] = {};
  std::memcpy(h, kSignature, sizeof kSignature);
  StoreLe16(h + kHdrMinorVersion, kMinorVersion);
  StoreLe16(h + kHdrMajorVersion, kMajorVersion);
  StoreLe16(h + kHdrByteOrder, kByteOrderMark);
  StoreLe16(h + kHdrSectorShift, kSectorShift);
  StoreLe16(h + kHdrMiniSectorShift, kMiniSectorShift);
  StoreLe32(h + kHdrNumDirSectors, 0);
  StoreLe32(h + kHdrNumFatSectors, p.fat_count);
  StoreLe32(h + kHdrFirstDirSector, p.dir_first);
  StoreLe32(h + kHdrTransaction, 0);
  StoreLe32(h + kHdrMiniCutoff, kMiniCutoff);
  StoreLe32(h + kHdrFirstMiniFat, p.minifat_first);
  StoreLe32(h + kHdrNumMiniFat, p.minifat_count);
  StoreLe32(h + kHdrFirstDifat, p.difat_first);
  StoreLe32(h + kHdrNumDifat, p.difat_count);
  for (uint32_t i = 0; i < kHeaderDifatCount; ++i)
    StoreLe32(h + kHdrDifat + 4 * i, i < p.fat_count ? p.fat_first + i : kFreeSect);
  if (!sink.Put(h, sizeof h)) return Status::kIoError;

  for (const Entry& e : entries_) {
    if (e.type != ElementType::kStream || e.data.size() < kMiniCutoff) continue;
    if (!sink.Put(e.data.data(), e.data.size()) || !sink.Pad(e.data.size())) return Status::kIoError;
  }
  uint64_t mini_written = 0;
  for (const Entry& e : entries_) {
    // Same order and tests as in Plan. A 65-byte stream goes out as 128 bytes, 63 of them zeros,
    // so the next one starts on a mini sector.
    if (e.type != ElementType::kStream || e.data.empty() || e.data.size() >= kMiniCutoff) continue;
    static const uint8_t kZeros[kMiniSectorSize] = {};
    const size_t rest = e.data.size() % kMiniSectorSize;
    if (!sink.Put(e.data.data(), e.data.size())) return Status::kIoError;
    if (rest && !sink.Put(kZeros, kMiniSectorSize - rest)) return Status::kIoError;
    mini_written += UnitsFor(e.data.size(), kMiniSectorSize) * kMiniSectorSize;
  }
  if (!sink.Pad(mini_written)) return Status::kIoError;

  // Both tables and the DIFAT hold a multiple of 128 numbers, so they need no Pad; an empty one
  // writes nothing.
  auto put_ids = [&](const std::vector<uint32_t>& ids) {
    std::vector<uint8_t> bytes(ids.size() * 4);
    for (size_t i = 0; i < ids.size(); ++i) StoreLe32(bytes.data() + 4 * i, ids[i]);
    return sink.Put(bytes.data(), bytes.size());
  };
  if (!put_ids(p.minifat)) return Status::kIoError;

  std::vector<uint8_t> dir(uint64_t{p.dir_count} * kSectorSize, 0);
  for (size_t i = 0; i < p.dir_count * kEntriesPerSector; ++i) {
    uint8_t* d = dir.data() + i * kDirEntrySize;
    StoreLe32(d + kDeLeft, kNoStream);
    StoreLe32(d + kDeRight, kNoStream);
    StoreLe32(d + kDeChild, kNoStream);
    if (i >= entries_.size()) continue;  // a free entry
    const Entry& e = entries_[i];
    // The zero-filled buffer supplies the terminating unit, and the length below counts bytes with
    // it: a name of 4 units gets 10. ValidName's limit keeps the name inside its field.
    for (size_t k = 0; k < e.name.size(); ++k) StoreLe16(d + kDeName + 2 * k, e.name[k]);
    StoreLe16(d + kDeNameLength, static_cast<uint16_t>(2 * (e.name.size() + 1)));
    d[kDeType] = static_cast<uint8_t>(e.type);
    d[kDeColor] = p.color[i];
    StoreLe32(d + kDeLeft, p.left[i]);
    StoreLe32(d + kDeRight, p.right[i]);
    StoreLe32(d + kDeChild, p.child[i]);
    std::memcpy(d + kDeClsid, e.clsid.data(), e.clsid.size());
    // The root's creation time is the file's own (zero here).
    if (e.type == ElementType::kStorage) StoreLe64(d + kDeCreated, e.created);
    if (e.type != ElementType::kStream) StoreLe64(d + kDeModified, e.modified);
    // The root's entry stands for the mini-stream: its start is a FAT sector, and its size counts
    // whole mini sectors without the padding to the sector end.
    if (e.type == ElementType::kRoot) {
      StoreLe32(d + kDeStartSector, p.mini_stream_first);
      StoreLe64(d + kDeSize, p.mini_sectors * kMiniSectorSize);
    } else if (e.type == ElementType::kStream) {
      StoreLe32(d + kDeStartSector, p.start[i]);
      StoreLe64(d + kDeSize, e.data.size());
    }
  }
  if (!sink.Put(dir.data(), dir.size())) return Status::kIoError;

  if (!put_ids(p.fat)) return Status::kIoError;
  // DIFAT sectors: the FAT sectors after the header's 109, 127 a sector, each
  // sector ending in the number of the next.
  std::vector<uint32_t> difat(uint64_t{p.difat_count} * kIdsPerSector, kFreeSect);
  for (uint32_t i = kHeaderDifatCount; i < p.fat_count; ++i) {
    const uint32_t k = i - kHeaderDifatCount;
    // The last slot of a sector is skipped for the link: i = 109 gives k = 0 and slot 0, while i =
    // 236 gives k = 127 and slot 128, the first of the second sector.
    difat[(k / (kIdsPerSector - 1)) * kIdsPerSector + k % (kIdsPerSector - 1)] = p.fat_first + i;
  }
  for (uint32_t s = 0; s < p.difat_count; ++s)
    difat[s * kIdsPerSector + kIdsPerSector - 1] = s + 1 < p.difat_count ? p.difat_first + s + 1 : kEndOfChain;
  if (!put_ids(difat)) return Status::kIoError;
  // Some data may still sit in the sink's buffer, so a write error can show up as late as this.
  return sink.Flush() ? Status::kOk : Status::kIoError;
}

Status CompoundFileWriter::Image(std::string* out) const {
  out->clear();
  Sink sink(out);
  return Emit(sink);
}

Status CompoundFileWriter::WriteDescriptor(int fd) const {
  if (fd < 0) return Status::kInvalidArgument;
  Sink sink(fd);
  return Emit(sink);
}

Status CompoundFileWriter::WriteFile(const std::string& native_path) const {
  // O_EXCL makes the open fail with EEXIST on whatever already has this name, a dangling symbolic
  // link included, so a file opened here is a new one.
  int fd = ::open(native_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // Without O_CREAT this opens what exists and keeps its mode; O_NOFOLLOW refuses a symbolic link
  // as the last part of the path.
  if (fd < 0 && errno == EEXIST) fd = ::open(native_path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Status::kIoError;
  Status st = WriteDescriptor(fd);
  // close can report a write error that came late, but it must not replace an earlier failure.
  if (::close(fd) != 0 && st == Status::kOk) st = Status::kIoError;
  return st;
}

}  // namespace kelm::plat::ole
