// A reader of an index folder's files written for the tests from the file
// layouts alone (no engine code): the address file, the block file with its
// header, the vocabulary trees and the occurrence chains, and the document
// table. Tests compare what the engine wrote with what they expect.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace kelm::test {

// Loads the three index files whole into memory and decodes them at fixed offsets, so a test sees
// the index as it stood when IndexFiles was built and needs a new object after later engine
// writes. Words walks tree 1 through WalkPage and hands each positive data number to Chain. Both
// reach their bytes through Block, which looks a block number up in KELM.IXA and returns a place
// in KELM.IXB. The pointers handed out point into the object's own buffers and must not outlive
// it.
struct IndexRef {
  int32_t document;
  uint16_t paragraph, word;
  bool operator==(const IndexRef&) const = default;
  auto operator<=>(const IndexRef& o) const {
    return std::tie(document, paragraph, word) <=> std::tie(o.document, o.paragraph, o.word);
  }
};

// A common word keeps refs empty, since Words follows a chain only when data is positive; for
// other words field + 1 can be checked against refs.size().
struct IndexWord {
  int32_t data = 0;   // head block, -1 for a common word
  int32_t field = 0;  // references - 1
  std::vector<IndexRef> refs;  // newest first, as the chain reads
};

class IndexFiles {
 public:
  explicit IndexFiles(const std::string& folder) {
    ixa_ = Load(folder + "/KELM.IXA");
    ixb_ = Load(folder + "/KELM.IXB");
    ixc_ = Load(folder + "/KELM.IXC");
    // The header accessors index ixb_ without checks of their own, up to byte 336, so a shorter
    // file has to be refused here.
    if (ixb_.size() < 3330) throw std::runtime_error("short KELM.IXB");
  }

  // Puts the low byte first whatever the machine's own order or alignment: 01 02 00 00 gives 513.
  // The bytes are widened to unsigned so that the shift by 24 cannot overflow a signed int.
  static int32_t I32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                                (uint32_t{p[3]} << 24));
  }
  static int16_t I16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

  const uint8_t* Header() const { return ixb_.data(); }
  bool Updating() const { return ixb_[42] != 0; }
  int32_t Documents() const { return I32(ixb_.data() + 325); }
  int32_t TotalWords() const { return I32(ixb_.data() + 329); }
  int32_t IndexedWords() const { return I32(ixb_.data() + 333); }
  // A partial record at the end is not counted. Record and the accessors built on it do not check
  // n, so callers keep it within 1 to Records().
  int32_t Records() const { return static_cast<int32_t>(ixc_.size() / 612); }
  // Record n (1-based) of KELM.IXC.
  const uint8_t* Record(int32_t n) const { return ixc_.data() + (n - 1) * 612; }
  // The first byte is the length and the characters follow without a terminator: 3, T, H, E reads
  // as THE.
  static std::string Str(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }
  std::string Name(int32_t n) const { return Str(Record(n)); }
  std::string Title(int32_t n) const { return Str(Record(n) + 256); }
  int32_t Words(int32_t n) const { return I32(Record(n) + 412); }
  int32_t Indexed(int32_t n) const { return I32(Record(n) + 416); }
  bool Complete(int32_t n) const { return Record(n)[451] == 1; }
  int32_t TagHead(int32_t n) const { return I32(Record(n) + 452); }
  int32_t Lines(int32_t n) const { return I32(Record(n) + 456); }

  // Block n: its bytes and length (the address entry: units of 6 bytes).
  const uint8_t* Block(int32_t n, int& length) const {
    // Entry n starts at byte 6 * n, so the file must hold (n + 1) * 6 bytes; block 0 is refused
    // because links use 0 for none.
    if (n <= 0 || (static_cast<size_t>(n) + 1) * 6 > ixa_.size()) throw std::runtime_error("block number");
    const uint8_t* e = ixa_.data() + 6 * n;
    // Widened to 64 bits before multiplying, as a unit count that fits 32 bits can give a byte
    // position that does not.
    const int64_t pos = int64_t{I32(e)} * 6;
    length = I16(e + 4);
    if (length <= 0 || pos + length > static_cast<int64_t>(ixb_.size())) throw std::runtime_error("block place");
    return ixb_.data() + pos;
  }

  // Every key of a tree in key order: (key, data, field).
  void Walk(int tree, const std::function<void(const std::string&, int32_t, int32_t)>& f) const {
    // Trees are numbered from 1 and their roots lie four bytes apart, so tree 2 is read at byte
    // 49. A root of 0 is an empty tree and f is not called.
    const int32_t root = I32(ixb_.data() + 45 + 4 * (tree - 1));
    if (root > 0) WalkPage(root, f, 0);
  }

  // The words of tree 1 with their chains.
  std::map<std::string, IndexWord> Words() const {
    std::map<std::string, IndexWord> out;
    Walk(1, [&](const std::string& key, int32_t data, int32_t field) {
      IndexWord w;
      w.data = data;
      w.field = field;
      if (data > 0) w.refs = Chain(data);
      out.emplace(key, std::move(w));
    });
    return out;
  }

  // The chain from its head, read backwards block by block.
  std::vector<IndexRef> Chain(int32_t head) const {
    std::vector<IndexRef> out;
    int64_t current = -1;
    for (int32_t b = head, guard = 0; b > 0; ++guard) {
      // A damaged link could lead back to an earlier block; the limit turns an endless loop into
      // an error.
      if (guard > 1000000) throw std::runtime_error("chain cycle");
      int length = 0;
      const uint8_t* p = Block(b, length);
      // The top bit says that the block has no link, in which case the data starts at byte 2
      // instead of 6. The low 15 bits count the half bytes in use.
      const uint16_t h = static_cast<uint16_t>(I16(p));
      const bool no_link = (h & 0x8000) != 0;
      int32_t n = h & 0x7FFF;
      const uint8_t* data = p + (no_link ? 2 : 6);
      const int32_t link = no_link ? 0 : I32(p + 2);
      // Half bytes count from 1, the low half of each byte first: k = 1 and 2 are the two halves
      // of data[0], k = 3 is the low half of data[1].
      auto nib = [&](int32_t k) { return (k & 1) ? (data[(k - 1) / 2] & 15) : (data[(k - 1) / 2] >> 4); };
      // Takes half bytes from the end of the block towards its start. Each adds three bits, lowest
      // first, and one above 7 ends the number: reading 2 and then 9 gives 2 + (1 << 3) = 10.
      auto number = [&]() {
        uint32_t v = 0;
        int shift = 0;
        while (n > 0) {
          const int x = nib(n--);
          v |= static_cast<uint32_t>(x & 7) << shift;
          shift += 3;
          if (x > 7) break;
        }
        return v;
      };
      while (n > 0) {
        const uint32_t x = number();
        // The chain's first number is a document, later ones are distances back from it: 7, 2, 0
        // gives documents 7, 5, 5. current lives outside the block loop because the distances run
        // on across blocks.
        current = current < 0 ? x : current - x;
        const uint32_t para = number();
        const uint32_t word = number();
        out.push_back({static_cast<int32_t>(current), static_cast<uint16_t>(para), static_cast<uint16_t>(word)});
      }
      b = link;
    }
    return out;
  }

  // Entries of a document's tag chain.
  int32_t Tag_Count(int32_t head) const {
    // Each block starts with its own 16-bit entry count, followed by the link; a head of 0 gives a
    // count of 0.
    int32_t count = 0;
    for (int32_t b = head; b > 0;) {
      int length = 0;
      const uint8_t* p = Block(b, length);
      count += I16(p);
      b = I32(p + 2);
    }
    return count;
  }

 private:
  static std::vector<uint8_t> Load(const std::string& path) {
    // Opening at the end lets tellg give the size, so the position must go back to 0 before the
    // read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }

  void WalkPage(int32_t page, const std::function<void(const std::string&, int32_t, int32_t)>& f,
                int depth) const {
    if (depth > 20) throw std::runtime_error("tree too deep");
    int length = 0;
    const uint8_t* p = Block(page, length);
    const int m = I16(p);
    const int32_t leftmost = I32(p + 2);
    // Keys below the first item come first, and each item's child follows the item itself; this
    // order is what makes Walk deliver sorted keys.
    if (leftmost > 0) WalkPage(leftmost, f, depth + 1);
    for (int i = 1; i <= m; ++i) {
      // The offset table starts at byte 6 for item 1, and its offsets count from byte 125 of the
      // page.
      const uint8_t* a = p + 125 + I16(p + 4 + 2 * i);
      const int kind = a[0];
      int32_t child = 0, data = 0, field = 0;
      const uint8_t* key = nullptr;
      // The kind decides which numbers stand before the key. Kind 1 stores no field, so it stays
      // 0, which for a word means one reference.
      if (kind == 1) {
        data = I32(a + 1);
        key = a + 5;
      } else if (kind == 2) {
        data = I32(a + 1);
        field = I32(a + 5);
        key = a + 9;
      } else if (kind == 3) {
        child = I32(a + 1);
        data = I32(a + 5);
        field = I32(a + 9);
        key = a + 13;
      } else {
        throw std::runtime_error("item kind");
      }
      f(Str(key), data, field);
      if (child > 0) WalkPage(child, f, depth + 1);
    }
  }

  std::vector<uint8_t> ixa_, ixb_, ixc_;
};

}  // namespace kelm::test
