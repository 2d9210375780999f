/*
 * Huffman coding of index blocks, with one code table built from byte frequencies gathered over
 * many blocks. The order of calls is to clear the counts, count the pages, build the code, and
 * then measure or encode pages with the resulting table. Counting, measuring and encoding share
 * one walk over a page, so they agree on which bytes are coded, stored raw or left out. Decoding
 * needs no table: it follows the tree in the profile that the build wrote, and repeats the walk's
 * order by hand, so a change to a page layout must be made in both places.
 */
#include "engine/index/store/page_compression.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/index/store/block_store.h"
#include "engine/index/store/index_header.h"

namespace kelm {

namespace {

// The frequency table lives from Huff_Clear_Counts to Huff_Build_Code. Counts are
// kept in 64 bits: the sums of a large class would pass int32.
struct HuffState {
  // Indexed by byte value. It is empty before the first count and after a build; its users bring
  // it to 256 zeros when they find another size.
  std::vector<int64_t> counts;
};

// Byte roles of a page by its class.
enum Role : uint8_t { kCoded, kRaw, kDropped };

// Walks the bytes of a block in the order its class stores them and calls
// emit(position, role) for each; gives false when a vocabulary page's items do
// not lie inside the block.
template <class Emit>
bool WalkPage(const uint8_t* block, int length, int page_class, Emit&& emit) {
  if (page_class == kHuffClassChain) {
    for (int i = 0; i < length && i < 2; ++i) emit(i, kCoded);
    // A second byte of 128 or more means that no raw bytes follow. Below that, bytes 2 to 5 are
    // raw. The decoder makes the same choice from out[1], which is why both first bytes are coded
    // before it.
    const bool all_coded = length > 1 && block[1] >= 128;
    for (int i = 2; i < length; ++i) emit(i, (all_coded || i >= 6) ? kCoded : kRaw);
    return true;
  }
  if (page_class == kHuffClassTag) {
    for (int i = 0; i < length; ++i) emit(i, i < 6 ? kRaw : kCoded);
    return true;
  }
  // Vocabulary page: count, 4 raw bytes, then each item of the offset table.
  if (length < 6) return false;
  const int count = block[0];
  if (6 + 2 * count > length) return false;
  // Byte 1 is not emitted, and neither is the offset table: the decoder writes 0 for the one and
  // rebuilds the other from where it places the items.
  emit(0, kCoded);
  for (int i = 2; i < 6; ++i) emit(i, kRaw);
  for (int item = 0; item < count; ++item) {
    // Offsets count from 125, so an offset of 1 is an item at byte 126. A position outside the
    // block is read as kind 0 and refused by the switch.
    const int kind_pos = 125 + LoadLeI16(block + 6 + 2 * item);
    int key_at, raw_before;
    switch (kind_pos >= 0 && kind_pos < length ? block[kind_pos] : 0) {
      case 1: key_at = 5, raw_before = 0; break;
      case 2: key_at = 9, raw_before = 0; break;
      case 3: key_at = 13, raw_before = 4; break;
      default: return false;
    }
    if (kind_pos + key_at >= length) return false;
    // key_at leads to the key's length byte, and the key follows it. A kind 1 item at 126 with a
    // key of 3 bytes has its length at 131 and ends before 135.
    const int end = kind_pos + key_at + 1 + block[kind_pos + key_at];
    if (end > length) return false;
    emit(kind_pos, kCoded);
    for (int p = kind_pos + 1; p < end; ++p) emit(p, p <= kind_pos + raw_before ? kRaw : kCoded);
  }
  return true;
}

class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : out_(out) {}
  // Writes the lowest bits of value, highest bit first. Put(5, 3) into an empty stream gives 101,
  // a first byte of 0xA0.
  void Put(uint32_t value, int bits) {
    for (int b = bits - 1; b >= 0; --b) {
      if (count_ / 8 >= kHuffMaxCoded) Err_Internal("HrHuff-02");
      const int byte = count_ / 8;
      // Each byte is zeroed when its first bit arrives, so the caller need not clear the buffer
      // and the unused tail bits of the last byte are 0.
      if (count_ % 8 == 0) out_[byte] = 0;
      if ((value >> b) & 1) out_[byte] |= static_cast<uint8_t>(0x80 >> (count_ % 8));
      ++count_;
    }
  }
  int32_t bits() const { return count_; }

 private:
  uint8_t* out_;
  int32_t count_ = 0;
};

// Reads a stream from disk: never past the bit count, decodes only by a
// validated profile. Any shortfall marks the stream bad.
class BitReader {
 public:
  BitReader(const uint8_t* in, int32_t bits, const uint8_t* profile) : in_(in), bits_(bits), profile_(profile) {
    nodes_ = LoadLeI16(profile);
  }
  bool More() const { return pos_ < bits_; }
  bool bad() const { return bad_; }

  uint8_t Raw() {
    if (bits_ - pos_ < 8) return Fail();
    int v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 1) | Bit();
    return static_cast<uint8_t>(v);
  }
  // Walks from the root, which has the highest node number, taking one child per bit. A positive
  // child is another node; zero or below is a leaf holding the negated byte, so -65 gives 65 and 0
  // gives byte 0. Each step uses up a bit, so even a profile whose nodes form a loop comes to an
  // end.
  uint8_t Decode() {
    int node = nodes_;
    for (;;) {
      if (!More()) return Fail();
      const int child = LoadLeI16(profile_ + 2 + 4 * (node - 1) + 2 * Bit());
      if (child <= 0) {
        if (child < -255) return Fail();
        return static_cast<uint8_t>(-child);
      }
      if (child > nodes_) return Fail();
      node = child;
    }
  }

 private:
  // Does not check the end itself; Raw and Decode do so before calling it.
  int Bit() {
    const int b = (in_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return b;
  }
  uint8_t Fail() {
    bad_ = true;
    // Moving to the end makes More() false, so the loops that depend on it stop after a failure.
    pos_ = bits_;
    return 0;
  }

  const uint8_t* in_;
  int32_t bits_;
  int32_t pos_ = 0;
  const uint8_t* profile_;
  int nodes_;
  bool bad_ = false;
};

}  // namespace

void Huff_Clear_Counts() { State<HuffState>().counts.assign(256, 0); }

// Raw bytes are not counted, as they get no code. Items counted before a bad one is met stay in
// the counts.
void Huff_Count_Page(const uint8_t* block, int length, int page_class) {
  auto& counts = State<HuffState>().counts;
  if (counts.size() != 256) counts.assign(256, 0);
  if (!WalkPage(block, length, page_class, [&](int pos, Role role) {
        if (role == kCoded) ++counts[block[pos]];
      }))
    Err_Report(kErrCorruptIndex, "vocabulary page items outside the block");
}

// The caller owns the table and releases it with Huff_Free_Code; profile must have room for
// kHuffProfileSize bytes. The counts are used up, so another build needs a new count.
THuffCodeTable* Huff_Build_Code(uint8_t* profile) {
  auto& st = State<HuffState>();
  if (st.counts.size() != 256) st.counts.assign(256, 0);

  // Nodes 0..255 are the leaves (byte values), 256..510 the merges.
  constexpr int kNodes = 511;
  int64_t weight[kNodes];
  int left[kNodes], right[kNodes];
  // Bytes with a count of 0 stay in as leaves, so there are 255 merges whatever the pages held.
  for (int i = 0; i < 256; ++i) weight[i] = st.counts[i];
  int slot[256];  // slot i (1..256 in the algorithm's terms) holds a node, or -1 when empty
  for (int i = 0; i < 256; ++i) slot[i] = i;
  // On equal weights the lowest slot wins, so the same counts give the same tree.
  auto take_min = [&]() {
    int best = -1;
    for (int i = 0; i < 256; ++i)
      if (slot[i] >= 0 && (best < 0 || weight[slot[i]] < weight[slot[best]])) best = i;
    return best;
  };
  for (int m = 0; m < 255; ++m) {
    const int a = take_min();
    const int node_a = slot[a];
    slot[a] = -1;
    const int b = take_min();
    const int node = 256 + m;
    left[node] = node_a;
    right[node] = slot[b];
    weight[node] = weight[node_a] + weight[slot[b]];
    slot[b] = node;
  }
  const int root = 256 + 254;

  // Post-order numbering from 1 (the root gets 255), codes from the root down.
  auto* table = new THuffCodeTable;
  std::memset(profile, 0, kHuffProfileSize);
  int number[kNodes] = {};
  int next_number = 1;
  struct Frame {
    int node;
    uint64_t code;
    int depth;
    bool expanded;
  };
  std::vector<Frame> stack{{root, 0, 0, false}};
  bool too_long = false;
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    if (f.node < 256) {
      table->code[f.node].bits = static_cast<int32_t>(static_cast<uint32_t>(f.code));
      table->code[f.node].length = static_cast<int16_t>(f.depth);
      // Only bytes that occurred matter here. Unused ones can form long chains: with all counts 0,
      // each merge takes the previous merge and the next leaf, down to depth 255. Their codes do
      // not fit in 32 bits, and the encoder refuses them.
      if (f.depth > 32 && weight[f.node] > 0) too_long = true;
      continue;
    }
    if (!f.expanded) {
      stack.push_back({f.node, f.code, f.depth, true});
      // The left child is pushed last and so handled first; both subtrees are numbered before
      // their parent comes up again.
      stack.push_back({right[f.node], (f.code << 1) | 1, f.depth + 1, false});
      stack.push_back({left[f.node], f.code << 1, f.depth + 1, false});
      continue;
    }
    // Node k has its two children at 2 + 4 * (k - 1), left then right. Numbers start at 1, which
    // leaves 0 free to mean the leaf of byte 0.
    const int k = number[f.node] = next_number++;
    auto value = [&](int child) { return child < 256 ? -child : number[child]; };
    StoreLe16(profile + 2 + 4 * (k - 1), value(left[f.node]));
    StoreLe16(profile + 4 + 4 * (k - 1), value(right[f.node]));
  }
  StoreLe16(profile, number[root]);
  st.counts.clear();
  st.counts.shrink_to_fit();
  if (too_long) {
    delete table;
    Err_Internal("HrHuff-01");
  }
  return table;
}

void Huff_Free_Code(THuffCodeTable* table) { delete table; }

// Returns the number of bits written, or 0 after reporting a vocabulary page that cannot be
// walked.
int32_t Huff_Encode_Page(const THuffCodeTable& table, const uint8_t* block, int length, int page_class,
                         uint8_t* coded) {
  BitWriter out(coded);
  if (!WalkPage(block, length, page_class, [&](int pos, Role role) {
        const uint8_t v = block[pos];
        if (role == kRaw) {
          out.Put(v, 8);
        } else if (role == kCoded) {
          const THuffCode& c = table.code[v];
          if (c.length > 32 || c.length < 1) Err_Internal("Huff-05/" + std::to_string(c.length));
          out.Put(static_cast<uint32_t>(c.bits), c.length);
        }
      })) {
    Err_Report(kErrCorruptIndex, "vocabulary page items outside the block");
    return 0;
  }
  return out.bits();
}

// Sums the code lengths without writing anything. A page that cannot be walked gives -1 and no
// error report.
int64_t Huff_Page_Bits(const THuffCodeTable& table, const uint8_t* block, int length, int page_class) {
  int64_t bits = 0;
  if (!WalkPage(block, length, page_class, [&](int pos, Role role) {
        if (role == kRaw) bits += 8;
        else if (role == kCoded) bits += table.code[block[pos]].length;
      }))
    return -1;
  return bits;
}

bool Huff_Decode_Page(const uint8_t* profile, int profile_length, const uint8_t* coded, int32_t bits,
                      int page_class, uint8_t* out, int16_t& length) {
  length = 0;
  auto corrupt = [&](const char* what) {
    Err_Report(kErrCorruptIndex, std::string("coded block: ") + what);
    length = 0;
    return false;
  };
  if (profile_length < 6) return corrupt("profile too short");
  const int nodes = LoadLeI16(profile);
  // Each node takes 4 bytes after the 2-byte count, so a profile of 255 nodes needs 1022.
  if (nodes < 1 || nodes > 256 || 2 + 4 * nodes > profile_length) return corrupt("bad profile");
  if (bits < 0 || bits > kHuffMaxCoded * 8) return corrupt("bad bit count");

  BitReader in(coded, bits, profile);
  int pos = 0;
  auto put = [&](uint8_t v) {
    if (pos >= kBlkMaxLength) return false;
    out[pos++] = v;
    return true;
  };
  // A failed Decode still puts one 0 byte before the loop stops; the check of bad() at the end
  // rejects the block.
  auto decode_rest = [&]() {
    while (in.More())
      if (!put(in.Decode())) return false;
    return true;
  };

  if (page_class == kHuffClassChain) {
    while (pos < 2 && in.More()) put(in.Decode());
    if (pos == 2 && out[1] < 128)
      for (int i = 0; i < 4 && in.More(); ++i) put(in.Raw());
    if (!decode_rest()) return corrupt("block too long");
  } else if (page_class == kHuffClassTag) {
    for (int i = 0; i < 6 && in.More(); ++i) put(in.Raw());
    if (!decode_rest()) return corrupt("block too long");
  } else if (page_class == kHuffClassVocabulary) {
    const int count = in.Decode();
    // The offset table (from byte 6) must end before the first item at 126.
    if (6 + 2 * count > 126) return corrupt("too many items");
    out[0] = static_cast<uint8_t>(count);
    out[1] = 0;
    for (int i = 2; i < 6; ++i) out[i] = in.Raw();
    std::memset(out + 6, 0, 120);
    pos = 6;
    for (int item = 0; item < count && !in.bad(); ++item) {
      // Items are laid end to end from byte 126 in table order. With no items the block stays 6
      // bytes long.
      if (item == 0) pos = 126;
      const int kind_pos = pos;
      const uint8_t kind = in.Decode();
      if (!put(kind)) return corrupt("block too long");
      StoreLe16(out + 6 + 2 * item, kind_pos - 125);
      int fixed, raw;
      switch (kind) {
        case 1: fixed = 5, raw = 0; break;
        case 2: fixed = 9, raw = 0; break;
        case 3: fixed = 13, raw = 4; break;
        default: return corrupt("unknown item kind");
      }
      // fixed includes the key's length byte, which is therefore in out when it is read below.
      for (int i = 1; i <= fixed; ++i)
        if (!put(i <= raw ? in.Raw() : in.Decode())) return corrupt("block too long");
      const int key_length = out[kind_pos + fixed];
      for (int i = 0; i < key_length; ++i)
        if (!put(in.Decode())) return corrupt("block too long");
    }
  } else {
    return corrupt("unknown page class");
  }
  if (in.bad()) return corrupt("stream ends inside a byte");
  if (pos == 0) return corrupt("empty block");
  length = static_cast<int16_t>(pos);
  return true;
}

}  // namespace kelm
