/*
 * Turns an agent's store file into a TAgentStore and back, and finds names for new stores. Loading
 * takes the file into one buffer and parses it through the bounds-checked Reader, keeping the
 * items that came whole; saving builds the new image in memory and swaps it in by a rename.
 * Nothing is held between calls, so a change is a Store_Load, some Store_Put calls and a
 * Store_Save made by the caller.
 */
#include "engine/retrieval/agents/agent_store.h"

#include <algorithm>

#include "engine/core/code_pages/code_pages.h"
#include "engine/retrieval/browse/annotations.h"
#include "platform/byte_order.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {

// Steps through packed little-endian fields. The views that Bytes hands out point into the
// caller's buffer and last only as long as it does.
class Reader {
 public:
  // Over bytes the caller keeps for the reader's life.
  explicit Reader(std::string_view bytes) : b_(bytes) {}
  bool Bytes(size_t n, std::string_view* out) {
    // pos_ never passes the end, so the subtraction cannot wrap, while pos_ + n could. With 10
    // bytes, pos_ 8 and n 3, 2 < 3 fails and pos_ stays put.
    if (b_.size() - pos_ < n) return false;
    *out = b_.substr(pos_, n);
    pos_ += n;
    return true;
  }
  bool U8(uint8_t* v) {
    std::string_view s;
    if (!Bytes(1, &s)) return false;
    *v = static_cast<uint8_t>(s[0]);
    return true;
  }
  bool U16(uint16_t* v) {
    std::string_view s;
    if (!Bytes(2, &s)) return false;
    *v = LoadLe16(s.data());
    return true;
  }
  // Built from two halves, low one first: bytes 78 56 34 12 give lo 0x5678 and hi 0x1234, so
  // 0x12345678.
  bool I32(int32_t* v) {
    uint16_t lo = 0, hi = 0;
    if (!U16(&lo) || !U16(&hi)) return false;
    *v = static_cast<int32_t>(static_cast<uint32_t>(lo) | static_cast<uint32_t>(hi) << 16);
    return true;
  }

 private:
  std::string_view b_;
  size_t pos_ = 0;
};

bool Read_Whole(std::string_view path, std::string* out) {
  plat::File f;
  if (f.Open(path, plat::FileOptions{}) != 0) return false;
  int64_t size = 0;
  if (f.Size(&size) != 0 || size < 0) return false;
  // A store holds at most 4,000 items of 255 + 40,000 + 7 bytes.
  const int64_t cap = int64_t{2} + int64_t{kStoreItemsMax} * (255 + 7 + 4 * int64_t{kStoreHitsMax});
  // The cap comes to 2 + 4,000 x 40,262 = 161,048,002 bytes, which bounds the buffer however large
  // the file is.
  out->resize(static_cast<size_t>(std::min(size, cap)));
  size_t done = 0;
  // Trims the buffer to what was really read, so the parser sees a short read as a short file and
  // not as zero bytes.
  return f.Read(out->data(), out->size(), &done) == 0 && (out->resize(done), true);
}

bool In_Deletes(std::string_view name, const std::vector<ShortString>& deletes) {
  const ShortString up = Str_Upper(name);
  for (const ShortString& d : deletes)
    if (Str_Upper(d.view()) == up) return true;
  return false;
}

}  // namespace

TAgentStore Store_Load(std::string_view path) {
  TAgentStore store;
  std::string bytes;
  if (!Read_Whole(path, &bytes)) return store;
  Reader r(bytes);
  uint16_t count = 0;
  if (!r.U16(&count)) return store;
  // The count is a signed 16-bit field: 0xFFFF is -1 and gives no items, 5,000 is held to 4,000.
  const size_t n = std::min<size_t>(static_cast<int16_t>(count) < 0 ? 0 : count, kStoreItemsMax);
  for (size_t i = 0; i < n; ++i) {
    TStoreItem item;
    uint8_t len = 0;
    std::string_view name;
    uint16_t hits = 0;
    if (!r.U8(&len) || !r.Bytes(len, &name) || !r.U16(&hits) || !r.I32(&item.document)) break;
    item.name = ShortString(name);
    // A count above the limit is damage: what follows cannot be trusted.
    if (hits > kStoreHitsMax) break;
    item.hits.resize(hits);
    bool whole = true;
    // After the first failed read the && skips the rest, and the half-read item is dropped below.
    for (TStoreHit& h : item.hits) whole = whole && r.U16(&h.paragraph) && r.U16(&h.word);
    if (!whole) break;
    store.items.push_back(std::move(item));
  }
  return store;
}

bool Store_Save(std::string_view path, const TAgentStore& store, const std::vector<ShortString>& deletes) {
  std::string out;
  AppendLe16(out, 0);  // the count, set below
  uint16_t written = 0;
  for (const TStoreItem& item : store.items) {
    if (In_Deletes(item.name.view(), deletes)) continue;
    out += static_cast<char>(item.name.size());
    out.append(item.name.data(), item.name.size());
    // An item with more hits than the limit would make Store_Load stop there and lose the items
    // after it.
    const size_t hits = std::min(item.hits.size(), kStoreHitsMax);
    AppendLe16(out, static_cast<uint16_t>(hits));
    AppendLe32(out, item.document);
    for (size_t h = 0; h < hits; ++h) {
      AppendLe16(out, item.hits[h].paragraph);
      AppendLe16(out, item.hits[h].word);
    }
    ++written;
  }
  // Fills in the count, low byte first, now that the left-out items are known: 300 is stored as 2C
  // 01.
  out[0] = static_cast<char>(written & 0xFF);
  out[1] = static_cast<char>(written >> 8);
  // Written beside the store and renamed over it: a failed write leaves the
  // old store whole.
  const std::string fresh = std::string(path) + "-new";
  plat::File f;
  plat::FileOptions o;
  o.access = plat::FileAccess::kWrite;
  o.create = plat::FileCreate::kCreateAlways;
  if (f.Open(fresh, o) != 0) return false;
  size_t done = 0;
  // The data is flushed before the rename, so the new name is not given to bytes still waiting to
  // be written.
  bool ok = f.Write(out.data(), out.size(), &done) == 0 && done == out.size() && f.Flush() == 0;
  // Close stands first so that it runs even when the write failed.
  ok = f.Close() == 0 && ok;
  if (ok && plat::RenameFile(fresh, path, true) == 0) return true;
  plat::DeleteFile(fresh);
  return false;
}

// Reads the two count bytes without parsing the items. An empty file, as Store_Create_New leaves
// it, gives 0.
int16_t Store_Item_Count(std::string_view path) {
  plat::File f;
  if (f.Open(path, plat::FileOptions{}) != 0) return 0;
  uint8_t b[2] = {};
  size_t done = 0;
  if (f.Read(b, 2, &done) != 0 || done != 2) return 0;
  return LoadLeI16(b);
}

void Store_Put(TAgentStore& store, std::string_view name, int32_t document, std::vector<TStoreHit> hits) {
  if (hits.size() > kStoreHitsMax) hits.resize(kStoreHitsMax);
  // Names are matched exactly here, unlike the names in Store_Save's deletes.
  for (TStoreItem& item : store.items) {
    if (item.name.view() == name) {
      item.document = document;
      item.hits = std::move(hits);
      return;
    }
  }
  if (store.items.size() >= kStoreItemsMax) return;
  store.items.push_back(TStoreItem{ShortString(name), document, std::move(hits)});
}

// Counts in base 26, the last letter moving fastest: 27 gives 'B' twice, AGENT.ABB. i must stay
// below kStoreNameLetters to keep to the letters.
std::string Store_Candidate_Name(int i) {
  std::string name = "AGENT.A";
  name += static_cast<char>('A' + i / 26);
  name += static_cast<char>('A' + i % 26);
  return name;
}

// The name is appended directly, so the folder must end in its separator.
std::string Store_Create_New(std::string_view folder) {
  if (!plat::DirectoryExists(folder)) Anno_Ensure_Directory(folder);
  for (int i = 0; i < kStoreNameLetters; ++i) {
    const std::string name = Store_Candidate_Name(i);
    const std::string path = std::string(folder) + name;
    if (plat::FileExists(path)) continue;
    plat::File f;
    plat::FileOptions o;
    o.access = plat::FileAccess::kWrite;
    // kCreateNew and not kCreateAlways, so a file that appears after the check above is not
    // emptied.
    o.create = plat::FileCreate::kCreateNew;
    if (f.Open(path, o) != 0) return "";
    f.Close();
    return name;
  }
  return "";
}

}  // namespace kelm
