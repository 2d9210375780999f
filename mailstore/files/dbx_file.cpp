#include "mailstore/files/dbx_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/shared/mime_message.h"
#include "mailstore/files/mime_outline.h"
#include "mailstore/files/mbox_text.h"
#include "mailstore/native_path.h"
#include "platform/byte_order.h"
#include "platform/hash64.h"

namespace kelm::mail {

namespace {

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", v);
  return buf;
}

enum class FieldKind { kNone, kU32, kTime, kText };

FieldKind MessageFieldKind(int n) {
  switch (n) {
    case 0: case 1: case 3: case 4: case 16: case 17: return FieldKind::kU32;
    case 2: case 6: case 18: return FieldKind::kTime;
    case 5: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 19: case 20: case 26:
    case 27: return FieldKind::kText;
    default: return FieldKind::kNone;
  }
}

FieldKind FolderFieldKind(int n) {
  switch (n) {
    case 0: case 1: case 6: case 7: case 8: case 9: case 10: case 13: case 14: case 16: case 17: case 18:
    case 28: return FieldKind::kU32;
    case 2: case 3: case 5: return FieldKind::kText;
    default: return FieldKind::kNone;
  }
}

const uint32_t* CrcTable() {
  static const auto table = [] {
    static uint32_t t[256];
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

// A part's name as a plain file name in its folder: the last component of
// whatever path it spells, without control characters; empty when nothing
// usable is left.
std::string PlainFileName(std::string_view name) {
  const size_t cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::string out;
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 32 && c != ':') out += c;
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  if (out == "." || out == "..") out.clear();
  return out;
}

// The blocks of a body's chain met so far, so that one met again (a damaged
// chain that loops) ends its walk. A sound chain's blocks mostly run up the
// file, and one past the highest yet is new without a look: only a chain that
// turns back is looked up, in a set made then (a set of every block cost a
// listing an allocation for each 512 bytes of every body).
class ChainSeen {
 public:
  bool First(uint32_t pos) {
    if (met_.empty() || pos > highest_) {
      highest_ = pos;
      met_.push_back(pos);
      if (set_) set_->insert(pos);
      return true;
    }
    if (!set_) set_.emplace(met_.begin(), met_.end());
    if (!set_->insert(pos).second) return false;
    met_.push_back(pos);
    return true;
  }

 private:
  uint32_t highest_ = 0;
  std::vector<uint32_t> met_;
  std::optional<std::unordered_set<uint32_t>> set_;
};

TDBXfile::Identity IdentityOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace

std::string TDBXFields::Text(int n) const {
  if (!Has(n)) return {};
  std::string s = text[n];
  if (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

uint32_t DbxKeyHash(std::string_view bytes) {
  const uint32_t* t = CrcTable();
  uint32_t r = 0;
  for (unsigned char b : bytes) r = t[(r ^ b) & 0xFF] ^ (r >> 8);
  return r;
}

TDBXfile::TDBXfile(std::string_view path) {
  std::string native;
  if (!NativeExistingPath(path, &native)) throw DbxError("DBX file not found.\r" + std::string(path));
  fd_ = open(native.c_str(), O_RDONLY | O_CLOEXEC);
  const int open_errno = errno;
  native_ = native;
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool folder = fd_ >= 0 && S_ISDIR(st.st_mode);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    // Says why, as the user can mend it: nothing here is held for exclusive use.
    const std::string why = folder ? "a folder stands in its place"
                            : open_errno == EACCES || open_errno == EPERM ? "no permission to read it"
                                                                          : std::strerror(open_errno);
    throw DbxError("DBX open error. Not available: " + why + ".");
  }
  size_ = static_cast<uint64_t>(st.st_size);
  const uint32_t signature = ReadAt(0, header_, kDbxHeaderSize) ? LoadLe32(header_) : 0;
  kind_ = LoadLe32(header_ + 4);
  if (signature != kDbxSignature ||
      (kind_ != kDbxKindMessages && kind_ != kDbxKindFolders && kind_ != kDbxKindOther && kind_ != kDbxKindOther2)) {
    close(fd_);
    fd_ = -1;
    throw DbxError("Error reading DBX file.");
  }
  folder_info_length_ = LoadLe32(header_ + kDbxHeaderFolderInfoLength);
}

TDBXfile::~TDBXfile() {
  if (fd_ >= 0) close(fd_);
}

// Small reads come from the window; one that it does not hold moves it there.
bool TDBXfile::ReadAt(uint64_t pos, void* buf, size_t n) const {
  if (fd_ < 0 || pos > size_ || n > size_ - pos) return false;
  if (window_size_ > 0 && pos >= window_pos_ && pos - window_pos_ <= window_size_ &&
      n <= window_size_ - (pos - window_pos_)) {
    std::memcpy(buf, window_.get() + (pos - window_pos_), n);
    return true;
  }
  if (n >= kWindow / 2) return ReadDirect(pos, buf, n);
  if (!window_) window_ = std::make_unique<uint8_t[]>(kWindow);
  window_size_ = 0;
  const size_t fill = static_cast<size_t>(std::min<uint64_t>(kWindow, size_ - pos));
  if (!ReadDirect(pos, window_.get(), fill)) return ReadDirect(pos, buf, n);
  window_pos_ = pos;
  window_size_ = fill;
  std::memcpy(buf, window_.get(), n);
  return true;
}

bool TDBXfile::ReadDirect(uint64_t pos, void* buf, size_t n) const {
  if (fd_ < 0 || pos > size_ || n > size_ - pos) return false;
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    const ssize_t got = pread(fd_, p, n, static_cast<off_t>(pos));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // the file shrank under us
    p += got;
    pos += static_cast<uint64_t>(got);
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool TDBXfile::ReadU32(uint64_t pos, uint32_t* v) const {
  uint8_t b[4];
  if (!ReadAt(pos, b, 4)) return false;
  *v = LoadLe32(b);
  return true;
}

void TDBXfile::EnsureIndex() {
  if (!index_built_) BuildIndex();
}

// The file may have changed since it was opened (Outlook Express appends and
// compacts in place): its size and header are taken again first.
void TDBXfile::BuildIndex() {
  DropWindow();
  folder_name_read_ = false;
  items_.clear();
  cursor_ = 0;
  unlisted_ = 0;
  index_built_ = true;
  struct stat st {};
  listed_ = {};
  if (fstat(fd_, &st) != 0) return;
  listed_ = IdentityOf(st);
  size_ = static_cast<uint64_t>(st.st_size);
  uint8_t header[kDbxHeaderSize];
  if (!ReadAt(0, header, sizeof header) || LoadLe32(header) != kDbxSignature || LoadLe32(header + 4) != kind_) return;
  std::memcpy(header_, header, sizeof header);
  folder_info_length_ = LoadLe32(header_ + kDbxHeaderFolderInfoLength);
  if (kind_ == kDbxKindMessages) {
    uint8_t state = 0;
    const uint32_t root = LoadLe32(header_ + kDbxHeaderMessageRoot);
    const uint32_t count = LoadLe32(header_ + kDbxHeaderMessageCount);
    if (ReadAt(kDbxFolderInfoPos + kDbxFolderInfoState, &state, 1) && state < 4 && root != 0) WalkTree(root, count);
    // A file of fewer bytes than its objects could fill counts no more than those.
    const uint64_t room = size_ / kDbxObjectHeaderSize;
    const uint64_t expected = state < 4 ? std::min<uint64_t>(count, room) : 0;
    if (expected > items_.size()) unlisted_ = static_cast<uint32_t>(expected - items_.size());
  } else if (kind_ == kDbxKindFolders) {
    const uint32_t root = LoadLe32(header_ + kDbxHeaderFolderRoot);
    if (root != 0) WalkTree(root, LoadLe32(header_ + kDbxHeaderFolderCount));
  }
  if (kind_ == kDbxKindMessages) {
    // Messages of one key (a copy kept twice, a hash shared) are told apart
    // by their order in the tree, which a compaction keeps.
    std::unordered_map<std::string, uint32_t> seen;
    for (Item& i : items_)
      if (const uint32_t n = ++seen[i.key]; n > 1) i.key += ":" + std::to_string(n);
  }
  std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
  for (size_t i = 0; i < items_.size(); ++i) items_[i].number = static_cast<uint32_t>(i);
}

// Depth first with a stack of our own, each node taken once: a damaged file
// may point many entries at one child, or a child back at its ancestors,
// and neither may make the walk longer than the file has nodes. A node that
// does not check out is left with its subtree; its siblings are still read.
void TDBXfile::WalkTree(uint32_t root, uint32_t count) {
  struct Frame {
    uint32_t pos;
    uint32_t limit;
    int entries;
    int next;  // -1: the child before the first entry is still to walk
    uint8_t node[kDbxNodeSize];
  };
  std::vector<Frame> stack;
  std::unordered_set<uint32_t> nodes_seen, objects_seen;
  // The folder-information block lies before the tree: a length that runs it
  // past the root (or the file's end) is damaged, and would drop every
  // message; the objects are then bounded by the block's start alone.
  uint64_t first_object = kDbxFolderInfoPos + uint64_t{folder_info_length_};
  if (first_object > size_ || first_object > root) first_object = kDbxFolderInfoPos;

  // A node names the messages below it in its left count and in each
  // entry's count: those and its entries add up to what its parent's entry
  // says it holds.
  auto counts_agree = [](const uint8_t* node, int entries, uint32_t limit) {
    uint64_t total = uint64_t{LoadLe32(node + kDbxNodeLeftCount)} + static_cast<uint64_t>(entries);
    for (int i = 0; i < entries; ++i)
      total += LoadLe32(node + kDbxNodeEntries + kDbxNodeEntrySize * static_cast<size_t>(i) + 8);
    return total == limit;
  };
  auto open_node = [&](uint32_t pos, uint32_t parent, uint32_t limit) {
    if (pos == 0 || nodes_seen.count(pos)) return;
    Frame f;
    if (!ReadAt(pos, f.node, kDbxNodeSize) || LoadLe32(f.node + kDbxNodeSelf) != pos) return;
    f.entries = f.node[kDbxNodeEntryCount];
    if (f.entries > kDbxNodeMaxEntries) return;
    // The parent tells a node from other bytes that start with their own
    // position; a node damaged there alone is still taken when its counts
    // are those its parent gives (one flipped bit would lose its subtree).
    if (LoadLe32(f.node + kDbxNodeParent) != parent && !counts_agree(f.node, f.entries, limit)) return;
    nodes_seen.insert(pos);
    f.pos = pos;
    f.limit = limit;
    f.next = -1;
    stack.push_back(f);
  };

  open_node(root, 0, count);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < 0) {
      f.next = 0;
      const uint32_t child = LoadLe32(f.node + kDbxNodeLeftChild), child_count = LoadLe32(f.node + kDbxNodeLeftCount);
      open_node(child, f.pos, child_count);  // may move f
      continue;
    }
    if (f.next >= f.entries || static_cast<uint32_t>(f.next) >= f.limit) {
      stack.pop_back();
      continue;
    }
    const uint8_t* e = f.node + kDbxNodeEntries + kDbxNodeEntrySize * static_cast<size_t>(f.next++);
    const uint32_t object = LoadLe32(e), child = LoadLe32(e + 4), child_count = LoadLe32(e + 8), parent = f.pos;
    if (object != 0 && object >= first_object && objects_seen.insert(object).second) {
      TDBXFields fields;
      if (ReadObject(object, fields)) {
        std::string key = ObjectKey(object, fields);
        if (!key.empty()) items_.push_back({object, 0, std::move(key)});
      }
    }
    open_node(child, parent, child_count);
  }
}

// The value of a 32-bit field whose entry has the flag: the files Outlook
// Express writes keep the value itself in the entry; the other reading of
// the layout takes the entry as the position of the value. A body
// position tells the two apart by the block it must name (a block starts
// with its own position); any other field is read at the position when that
// lies among the objects, and taken as it stands otherwise.
uint32_t TDBXfile::FieldU32(uint32_t value, int number) const {
  uint32_t at = 0;
  if (!ReadU32(value, &at)) return value;
  if (kind_ == kDbxKindMessages && number == kDbxMsgBody) {
    if (at == value) return value;  // both readings name the same block
    uint32_t self = 0;
    if (at != 0 && ReadU32(at, &self) && self == at) return at;
    return value;
  }
  return value >= kDbxFolderInfoPos + uint64_t{folder_info_length_} ? at : value;
}

bool TDBXfile::ReadField(int number, bool flag, uint32_t value, uint64_t data_start, TDBXFields& f) const {
  const FieldKind kind = kind_ == kDbxKindMessages ? MessageFieldKind(number) : FolderFieldKind(number);
  if (kind == FieldKind::kNone || number >= TDBXFields::kCount) return true;
  const uint64_t pos = flag ? uint64_t{value} : data_start + value;
  switch (kind) {
    case FieldKind::kU32: {
      uint32_t v = 0;
      if (flag) {
        v = FieldU32(value, number);
      } else if (!ReadU32(pos, &v)) {
        return false;
      }
      f.u32[number] = v;
      break;
    }
    case FieldKind::kTime: {
      uint8_t b[8];
      if (!ReadAt(pos, b, 8)) return false;
      f.time[number] = uint64_t{LoadLe32(b)} | uint64_t{LoadLe32(b + 4)} << 32;
      break;
    }
    case FieldKind::kText: {
      if (pos >= size_) return false;
      std::string& s = f.text[number];
      s.clear();
      char piece[255];
      uint64_t at = pos;
      while (at < size_ && s.size() < kDbxMaxText) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof piece, size_ - at));
        if (!ReadAt(at, piece, n)) return false;
        const void* zero = std::memchr(piece, 0, n);
        if (zero) {
          s.append(piece, static_cast<size_t>(static_cast<const char*>(zero) - piece) + 1);
          break;
        }
        s.append(piece, n);
        at += n;
      }
      if (s.size() > kDbxMaxText) s.resize(kDbxMaxText);
      break;
    }
    case FieldKind::kNone: break;
  }
  f.present |= 1u << number;
  return true;
}

bool TDBXfile::ReadObject(uint32_t pos, TDBXFields& f) const {
  if (kind_ != kDbxKindMessages && kind_ != kDbxKindFolders) return false;
  uint8_t head[kDbxObjectHeaderSize];
  if (!ReadAt(pos, head, sizeof head) || LoadLe32(head) != pos) return false;
  const int count = head[kDbxObjectFieldCount];
  if (count > kDbxObjectMaxFields) return false;
  uint8_t entries[4 * kDbxObjectMaxFields];
  if (!ReadAt(uint64_t{pos} + kDbxObjectHeaderSize, entries, 4 * static_cast<size_t>(count))) return false;
  const uint64_t data_start = uint64_t{pos} + kDbxObjectHeaderSize + 4 * static_cast<uint64_t>(count);
  // A field whose data cannot be read (a damaged entry pointing past the
  // file's end) is left absent: the message's other fields and its body
  // still hold.
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = entries + 4 * i;
    const uint32_t value = uint32_t{e[1]} | uint32_t{e[2]} << 8 | uint32_t{e[3]} << 16;
    ReadField(e[0] & 0x7F, (e[0] & kDbxFieldFlag) != 0, value, data_start, f);
  }
  plat::Hash64 h;
  h.AddLe64(pos);
  h.Add(std::string_view(reinterpret_cast<const char*>(head), sizeof head));
  h.Add(std::string_view(reinterpret_cast<const char*>(entries), 4 * static_cast<size_t>(count)));
  h.AddLe64(f.present);
  for (int n = 0; n < TDBXFields::kCount; ++n) {
    if (!f.Has(n)) continue;
    h.AddLe64(f.u32[n]);
    h.AddLe64(f.time[n]);
    h.AddLe64(f.text[n].size());
    h.Add(f.text[n]);
  }
  f.digest = h.Value();
  return true;
}

std::string TDBXfile::ObjectKey(uint32_t pos, const TDBXFields& f) const {
  if (kind_ == kDbxKindMessages) {
    if (f.Has(kDbxMsgId)) return Hex(DbxKeyHash(f.text[kDbxMsgId]));
    const uint64_t t = f.time[kDbxMsgReceived];
    return Hex(static_cast<uint32_t>(t)) + Hex(static_cast<uint32_t>(t >> 32));
  }
  if (kind_ == kDbxKindFolders) {
    if (f.Has(kDbxFldFileName)) return Hex(DbxKeyHash(f.text[kDbxFldFileName]));
    return Hex(pos) + "0";
  }
  return {};
}

void TDBXfile::DropParsed() {
  parsed_.reset();
  parse_tried_ = false;
}

void TDBXfile::First() {
  EnsureIndex();
  DropParsed();
  DropWindow();
  cursor_ = 0;
}

void TDBXfile::Next() {
  EnsureIndex();
  DropParsed();
  if (cursor_ < items_.size()) ++cursor_;
}

bool TDBXfile::Eof() {
  EnsureIndex();
  return cursor_ >= items_.size();
}

size_t TDBXfile::Count() {
  EnsureIndex();
  return items_.size();
}

std::string TDBXfile::GetKey() {
  EnsureIndex();
  return cursor_ < items_.size() ? items_[cursor_].key : std::string();
}

std::vector<uint32_t> TDBXfile::Positions() {
  EnsureIndex();
  std::vector<uint32_t> out;
  out.reserve(items_.size());
  for (const Item& i : items_) out.push_back(i.position);
  return out;
}

uint32_t TDBXfile::Position() {
  EnsureIndex();
  return cursor_ < items_.size() ? items_[cursor_].position : 0;
}

bool TDBXfile::Locate(std::string_view key) {
  EnsureIndex();
  auto it = items_.end();
  if (const size_t at = key.find('@'); at != std::string_view::npos && kind_ == kDbxKindMessages) {
    // The earlier form, hash "@" position, which indexes made before still hold.
    const std::string_view hash = key.substr(0, at), where = key.substr(at + 1);
    uint32_t pos = 0;
    const auto [end, ec] = std::from_chars(where.data(), where.data() + where.size(), pos, 16);
    if (ec != std::errc() || end != where.data() + where.size()) return false;
    it = std::find_if(items_.begin(), items_.end(), [&](const Item& i) {
      return i.position == pos && std::string_view(i.key).substr(0, i.key.find(':')) == hash;
    });
  } else {
    it = std::lower_bound(items_.begin(), items_.end(), key,
                          [](const Item& a, std::string_view k) { return std::string_view(a.key) < k; });
    if (it != items_.end() && it->key != key) it = items_.end();
  }
  if (it == items_.end()) return false;
  cursor_ = static_cast<size_t>(it - items_.begin());
  DropParsed();
  DropWindow();
  return true;
}

uint32_t TDBXfile::Unlisted() {
  EnsureIndex();
  return unlisted_;
}

void TDBXfile::Reload() {
  index_built_ = false;
  DropParsed();
  BuildIndex();
}

TDBXfile::Identity TDBXfile::Listed() {
  EnsureIndex();
  return listed_;
}

bool TDBXfile::IdentityOfPath(const std::string& native, Identity* out) {
  struct stat st {};
  if (stat(native.c_str(), &st) != 0) return false;
  *out = IdentityOf(st);
  return true;
}

int TDBXfile::ReadFolderInfo(TDBXFldInfo& info) {
  EnsureIndex();
  info = TDBXFldInfo();
  if (kind_ != kDbxKindFolders || cursor_ >= items_.size()) return -1;
  return ReadObject(items_[cursor_].position, info) ? 0 : -1;
}

int TDBXfile::ReadMsgInfo(TDBXMsgInfo& info) {
  EnsureIndex();
  info = TDBXMsgInfo();
  if (kind_ != kDbxKindMessages || cursor_ >= items_.size()) return -1;
  return ReadObject(items_[cursor_].position, info) ? 0 : -1;
}

bool TDBXfile::CurrentMessage(TDBXMsgInfo& info) { return ReadMsgInfo(info) == 0; }

// Each block is counted once and the total never passes the file's size, so
// a chain that loops or blocks that overlap end the walk.
uint32_t TDBXfile::BodySize() {
  TDBXMsgInfo info;
  if (!CurrentMessage(info)) return 0;
  uint64_t total = 0;
  ChainSeen seen;
  for (uint32_t pos = info.u32[kDbxMsgBody]; pos != 0 && seen.First(pos);) {
    uint8_t h[kDbxBlockHeaderSize];
    if (!ReadAt(pos, h, sizeof h)) break;
    const uint32_t length = LoadLe32(h + 8);
    if (LoadLe32(h) != pos || length > kDbxBlockMaxCounted) break;
    if (total + length > size_) break;
    total += length;
    pos = LoadLe32(h + 12);
  }
  return static_cast<uint32_t>(total);
}

int64_t TDBXfile::ReadRawBody(std::string& out) {
  out.clear();
  TDBXMsgInfo info;
  if (!CurrentMessage(info)) return -1;
  return RawBody(info, out);
}

int64_t TDBXfile::ReadRawBodyAt(uint32_t object, std::string& out) {
  out.clear();
  DropWindow();
  TDBXMsgInfo info;
  if (kind_ != kDbxKindMessages || !ReadObject(object, info)) return -1;
  return RawBody(info, out);
}

int64_t TDBXfile::RawBody(const TDBXMsgInfo& info, std::string& out) {
  ChainSeen seen;
  for (uint32_t pos = info.u32[kDbxMsgBody]; pos != 0 && seen.First(pos);) {
    uint8_t h[kDbxBlockHeaderSize];
    if (!ReadAt(pos, h, sizeof h)) break;
    const uint32_t length = LoadLe32(h + 8);
    if (LoadLe32(h) != pos && length > kDbxBlockMaxCounted) break;
    const uint64_t data = uint64_t{pos} + kDbxBlockHeaderSize;
    // A short block ends the body with what the file still holds.
    const uint64_t room = data < size_ ? size_ - data : 0;
    const uint64_t take = std::min<uint64_t>({length, room, size_ - std::min<uint64_t>(out.size(), size_)});
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(take));
    if (take && !ReadAt(data, out.data() + at, static_cast<size_t>(take))) {
      out.resize(at);
      break;
    }
    if (take < length) break;
    pos = LoadLe32(h + 12);
  }
  return static_cast<int64_t>(out.size());
}

TMboxRendered DbxRenderMessage(std::string_view raw) {
  TMboxRendered r;
  std::unique_ptr<MailMessage> parsed = MboxParseMessage(raw);
  if (!parsed) {
    r.text.assign(raw);
    return r;
  }
  if (!MailStoreFormatMessage(*parsed, &r.text)) r.text.clear();
  r.message = std::move(parsed);
  return r;
}

std::shared_ptr<const MailMessage> TDBXfile::KeepParse(std::string raw, std::shared_ptr<const MailMessage> parsed) {
  kept_raw_ = std::move(raw);
  std::swap(kept_, parsed);
  parsed_ = kept_;
  parse_tried_ = true;
  return parsed;
}

// The bytes are read again each time (the file may have changed since), and
// parsed unless they are those parsed last.
bool TDBXfile::EnsureParsed() {
  if (parsed_) return true;
  if (parse_tried_) return false;
  parse_tried_ = true;
  std::string raw;
  if (ReadRawBody(raw) <= 0) return false;
  if (!kept_ || raw != kept_raw_) KeepParse(raw, MboxParseMessage(raw));
  parsed_ = kept_;
  return parsed_ != nullptr;
}

// The message through the mail-to-text the engine reads message files with
// (engine/shared/mail_format.h), decoded and converted as the mailbox system
// decodes; a message that cannot be parsed at all keeps its raw bytes.
int64_t TDBXfile::ReadBody(std::string& image) {
  image.clear();
  std::string raw;
  const int64_t n = ReadRawBody(raw);
  if (n <= 0) return n;
  TMboxRendered r = DbxRenderMessage(raw);
  KeepParse(std::move(raw), std::move(r.message));
  image = std::move(r.text);
  return static_cast<int64_t>(image.size());
}

// Read once for each walk of the index: a listing names it in every message.
std::string TDBXfile::FolderName() {
  if (!folder_name_read_) {
    folder_name_ = ReadFolderName();
    folder_name_read_ = true;
  }
  return folder_name_;
}

std::string TDBXfile::ReadFolderName() const {
  if (kind_ != kDbxKindMessages || folder_info_length_ < kDbxFolderInfoName + 1) return {};
  const size_t room = std::min<size_t>(folder_info_length_ - kDbxFolderInfoName, 255);
  std::string name(room, '\0');
  uint64_t at = kDbxFolderInfoPos + kDbxFolderInfoName;
  if (at >= size_) return {};
  name.resize(static_cast<size_t>(std::min<uint64_t>(room, size_ - at)));
  if (!ReadAt(at, name.data(), name.size())) return {};
  const size_t zero = name.find('\0');
  if (zero != std::string::npos) name.resize(zero);
  return name;
}

int32_t TDBXfile::DbxAttachmentCount() {
  if (!EnsureParsed()) return 0;
  return static_cast<int32_t>(std::min<size_t>(parsed_->attachments().size(), INT32_MAX));
}

std::vector<std::string> TDBXfile::DbxAttachmentNames() {
  std::vector<std::string> names;
  if (!parsed_ && !parse_tried_) {
    std::string raw;
    if (ReadRawBody(raw) <= 0) return names;
    if (!kept_ || raw != kept_raw_) {
      if (std::optional<std::vector<std::string>> outline = MimeAttachmentNames(raw)) return std::move(*outline);
    }
  }
  if (!EnsureParsed()) return names;
  for (const MailAttachment& a : parsed_->attachments()) names.push_back(a.name);
  return names;
}

std::string TDBXfile::DbxAttachmentName(int32_t n) {
  if (n < 0 || n > 255 || n >= DbxAttachmentCount()) return {};
  return parsed_->attachments()[static_cast<size_t>(n)].name;
}

bool TDBXfile::DbxAttachmentData(int32_t n, std::string* data) {
  if (n < 0 || n > 255 || n >= DbxAttachmentCount()) return false;
  return parsed_->Attachment_Data(static_cast<size_t>(n), data);
}

bool TDBXfile::DbxSaveAttachment(int32_t n, std::string_view folder, bool use_own_name, std::string_view file_name) {
  if (n < 0 || n > 255 || n >= DbxAttachmentCount()) return false;
  std::string dir;
  if (!NativeExistingPath(folder, &dir)) return false;
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const std::string name =
      PlainFileName(use_own_name ? std::string_view(parsed_->attachments()[static_cast<size_t>(n)].name) : file_name);
  if (name.empty()) return false;
  if (dir.back() != '/') dir += '/';
  std::string data;
  if (!DbxAttachmentData(n, &data)) return true;  // nothing to save
  const int fd = open((dir + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t w = write(fd, data.data() + done, data.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  const bool ok = close(fd) == 0 && done == data.size();
  return ok;
}

}  // namespace kelm::mail
