/*
 * Builds a complete PST mail store in memory from a test's description of folders, messages and
 * attachments, in the ANSI or the Unicode layout. Writer reserves the header region, then appends
 * data blocks while walking the folder tree, noting each block in one list and each node in
 * another. Inner parts are written before the parts that refer to them, because a block's id is
 * known only once it is added. When the walk is over, the two lists are sorted and written as
 * B-trees, and the header is filled in last from their roots, the final size and the next free
 * ids.
 */
#include "tests/support/pst_writer.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include "platform/byte_order.h"
#include "platform/mapi/pst_layout.h"

namespace kelm::test::pst {

namespace {

// --- layout constants (64-bit "Unicode" files) ---------------------------
constexpr size_t kHeaderRegion = 0x4600;   // header, then the (invalid) first AMap page
constexpr size_t kPageSize = 512;
constexpr size_t kBlockAlign = 64;
constexpr size_t kBlockSize = 8192;
constexpr uint8_t kPtypeBbt = 0x80;
constexpr uint8_t kPtypeNbt = 0x81;

// What differs between the two kinds: the width of identifiers and offsets
// and the places of the fields that follow from it.
struct Kind {
  size_t id;              // bytes of a block id, node id in lists, file offset
  size_t page_entries;    // rgentries; then cEnt, cEntMax, cbEnt, cLevel
  size_t page_trailer;    // ptype, ptypeRepeat, wSig, then bid and dwCRC (ANSI) or dwCRC and bid
  size_t block_trailer;   // cb, wSig, then dwCRC and bid (Unicode) or bid and dwCRC
  size_t bbt_entry, nbt_entry, bt_entry;
  size_t sl_header;       // btype, cLevel, cEnt (and padding)
  size_t row_index;       // bytes of a row's index in a table's row index
};
// The entry sizes decide how many entries fit a page: a Unicode page takes 488 / 24 = 20 block
// entries or 488 / 32 = 15 node entries, an ANSI page 496 / 12 = 41 or 496 / 16 = 31.
constexpr Kind kUnicode = {8, 488, 496, 16, 24, 32, 24, 8, 4};
constexpr Kind kAnsi = {4, 496, 500, 12, 12, 16, 12, 4, 2};
constexpr uint8_t kHeapSig = 0xEC;
constexpr uint8_t kClientPc = 0xBC;
constexpr uint8_t kClientTc = 0x7C;

// Property types.
constexpr uint16_t kTypeInt16 = 0x0002;
constexpr uint16_t kTypeInt32 = 0x0003;
constexpr uint16_t kTypeBool = 0x000B;
constexpr uint16_t kTypeObject = 0x000D;
constexpr uint16_t kTypeString8 = 0x001E;
constexpr uint16_t kTypeUnicode = 0x001F;
constexpr uint16_t kTypeTime = 0x0040;
constexpr uint16_t kTypeBinary = 0x0102;

// Node types (low five bits of a node identifier).
constexpr uint32_t kNidNormalFolder = 0x02;
constexpr uint32_t kNidNormalMessage = 0x04;
constexpr uint32_t kNidAttachment = 0x05;
constexpr uint32_t kNidLtp = 0x1F;
constexpr uint32_t kNidAttachmentTable = 0x671;

constexpr uint32_t kNidRecipientTable = 0x692;

// Values larger than this go to a subnode of their own rather than the heap;
// so does a row matrix larger than kHeapMatrixMax.
constexpr size_t kHeapValueMax = 256;
// With rows of 21 bytes, 146 recipients (3066 bytes) stay on the heap and 147 (3087 bytes) move to
// a subnode.
constexpr size_t kHeapMatrixMax = 3072;

// NDB_CRYPT_PERMUTE: the inverse of the reader's decoding.
uint8_t PermuteEncode(uint8_t b) {
  // Built once, on the first call. Where decoding turns i into d, this stores i at d, which fills
  // each slot because the decoding table is a permutation.
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[plat::mapi::pst_layout::kPermuteDecode[i]] = static_cast<uint8_t>(i);
    return t;
  }();
  return table[b];
}

uint32_t Crc32(const uint8_t* p, size_t n) {
  static uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    made = true;
  }
  // The register starts at 0 and is not inverted at the end, unlike the common zlib CRC-32, so a
  // library routine with the usual defaults gives other values.
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Folds the low 32 bits of offset and id into 16. For offset 0x12340 and id 8 the XOR is 0x12348,
// and folding in the upper half (1) gives 0x2349. As the offset takes part, a block or page cannot
// be moved without a new signature.
uint16_t Signature(uint64_t ib, uint64_t bid) {
  const uint32_t v = static_cast<uint32_t>(ib) ^ static_cast<uint32_t>(bid);
  return static_cast<uint16_t>((v >> 16) ^ v);
}

void Add16(std::string& s, uint16_t v) {
  s.append(2, '\0');
  StoreLe16(&s[s.size() - 2], v);
}
void Add32(std::string& s, uint32_t v) {
  s.append(4, '\0');
  StoreLe32(&s[s.size() - 4], v);
}
void Add64(std::string& s, uint64_t v) {
  s.append(8, '\0');
  StoreLe64(&s[s.size() - 8], v);
}

// Gives little-endian bytes with no byte order mark or terminator. Continuation bytes are taken
// unchecked, and a lead byte that ends the string stands as a code point of its own, so nothing is
// read past the end.
std::string Utf16(const std::string& utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<uint8_t>(utf8[i]);
    uint32_t cp = c;
    size_t n = 1;
    if (c >= 0xF0 && i + 3 < utf8.size() + 0) {
      cp = ((c & 0x07u) << 18) | ((utf8[i + 1] & 0x3Fu) << 12) | ((utf8[i + 2] & 0x3Fu) << 6) | (utf8[i + 3] & 0x3Fu);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < utf8.size()) {
      cp = ((c & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < utf8.size()) {
      cp = ((c & 0x1Fu) << 6) | (utf8[i + 1] & 0x3Fu);
      n = 2;
    }
    i += n;
    if (cp >= 0x10000) {
      // A surrogate pair, for example U+1F600: less 0x10000 it is 0xF600, whose upper part 0x3D
      // gives 0xD83D and whose low ten bits 0x200 give 0xDE00.
      cp -= 0x10000;
      Add16(out, static_cast<uint16_t>(0xD800 + (cp >> 10)));
      Add16(out, static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      Add16(out, static_cast<uint16_t>(cp));
    }
  }
  return out;
}

struct Prop {
  uint16_t id;
  uint16_t type;
  std::string value;  // raw bytes (integers little-endian)
};

// UTF-8 as Windows-1252 for ANSI files (what it cannot hold becomes "?").
// UTF-8 text in the 8-bit code page of an ANSI file ("?" for what it lacks):
// Windows-1252 by Latin-1's rule, any other by iconv.
std::string Ansi(const std::string& utf8, int code_page) {
  std::string out;
  if (code_page != 1252) {
    iconv_t cd = iconv_open(("CP" + std::to_string(code_page)).c_str(), "UTF-8");
    // iconv_open reports an unknown code page with this value, not with null.
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::invalid_argument("pst code page");
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    while (in_left > 0) {
      char buf[256];
      char* o = buf;
      size_t o_left = sizeof buf;
      const size_t r = iconv(cd, &in, &in_left, &o, &o_left);
      out.append(buf, static_cast<size_t>(o - buf));
      // E2BIG only means that buf is full, so the loop goes round again with the rest. Any other
      // error puts out "?" and steps over one input byte, so the loop always moves forward.
      if (r == static_cast<size_t>(-1) && errno != E2BIG) {
        out.push_back('?');
        ++in;
        --in_left;
      }
    }
    iconv_close(cd);
    return out;
  }
  const std::string w = Utf16(utf8);
  for (size_t i = 0; i + 1 < w.size(); i += 2) {
    const uint16_t c = static_cast<uint8_t>(w[i]) | (static_cast<uint8_t>(w[i + 1]) << 8);
    // Works on UTF-16 units: U+00E9 becomes the byte 0xE9, while U+20AC and the range 0x80 to 0x9F
    // become "?". A character beyond U+FFFF is two units and so gives two "?".
    out.push_back(c < 0x80 || (c >= 0xA0 && c <= 0xFF) ? static_cast<char>(c) : '?');
  }
  return out;
}
Prop Bin(uint16_t id, std::string bytes) { return {id, kTypeBinary, std::move(bytes)}; }
Prop Int(uint16_t id, uint32_t v) {
  std::string s;
  Add32(s, v);
  return {id, kTypeInt32, s};
}
// Held in four bytes like an integer, because a property context stores it directly in the
// four-byte value field of its record.
Prop Bool(uint16_t id, bool v) {
  std::string s;
  Add32(s, v ? 1 : 0);
  return {id, kTypeBool, s};
}
// Eight bytes do not fit a record's value field, so AddPropertyContext puts a time on the heap.
Prop Time(uint16_t id, uint64_t ft) {
  std::string s;
  Add64(s, ft);
  return {id, kTypeTime, s};
}

// An entry of a node's private list of subnodes. A bid_sub of 0 means that the subnode has none of
// its own.
struct SubNode {
  uint64_t nid;
  uint64_t bid_data;
  uint64_t bid_sub;
};

// A heap-on-node: items addressed by HID (1-based index << 5).
class Heap {
 public:
  // The first item gets 0x20, the second 0x40. The table and context builders write such ids as
  // constants before the heap exists, so the order of their Add calls is part of the layout.
  uint32_t Add(std::string item) {
    items_.push_back(std::move(item));
    return static_cast<uint32_t>(items_.size()) << 5;
  }
  std::string Bytes(uint8_t client_sig, uint32_t user_root) const {
    // Room for the heap header, which is filled in after the items, when the place of the page map
    // is known. Item offsets therefore start at 12.
    std::string b(12, '\0');
    std::vector<uint16_t> starts;
    for (const std::string& it : items_) {
      starts.push_back(static_cast<uint16_t>(b.size()));
      b += it;
    }
    // Taken before the padding, since an item's length is the distance to the next offset. Items
    // of 8 and 5 bytes start at 12 and 20 and end at 25; one padding byte puts the map at 26, and
    // the last item still measures 5.
    const uint16_t end = static_cast<uint16_t>(b.size());
    if (b.size() % 2) b.push_back('\0');
    StoreLe16(&b[0], static_cast<uint16_t>(b.size()));  // ibHnpm
    b[2] = static_cast<char>(kHeapSig);
    b[3] = static_cast<char>(client_sig);
    StoreLe32(&b[4], user_root);
    Add16(b, static_cast<uint16_t>(items_.size()));  // cAlloc
    Add16(b, 0);                                     // cFree
    for (uint16_t s : starts) Add16(b, s);
    Add16(b, end);
    return b;
  }

 private:
  std::vector<std::string> items_;
};

// Serves for one file only: the id counters and lists run on, and Finish moves the buffer out.
class Writer {
 public:
  Writer(bool ansi, int code_page, bool permute)
      : k_(ansi ? kAnsi : kUnicode), ansi_(ansi), code_page_(code_page), permute_(permute), out_(kHeaderRegion, '\0') {}

  std::string Finish(const Store& store, Layout* layout) {
    WriteStore(store);
    // The B-trees need ascending keys. Nodes arrive in the order of the walk, where a folder can
    // follow another folder's messages although its id is lower.
    std::sort(nbt_.begin(), nbt_.end(), [](const Node& a, const Node& b) { return a.nid < b.nid; });
    std::sort(bbt_.begin(), bbt_.end(), [](const Block& a, const Block& b) { return a.bid < b.bid; });
    Tree nbt = WriteNbt();
    Tree bbt = WriteBbt();
    // Comes after both trees, as it stores their roots, the next free page id and the final file
    // size.
    WriteHeader(nbt, bbt);
    if (layout) {
      layout->nbt_root = nbt.ib;
      layout->bbt_root = bbt.ib;
      layout->tree_pages = pages_;
      // Takes in the internal blocks as well as the data, in order of block id. The offsets are
      // appended to what the caller's list already holds.
      for (const Block& b : bbt_) layout->data_blocks.push_back(b.ib);
      layout->recipient_tables = recipient_tables_;
    }
    return std::move(out_);
  }

 private:
  // cb is the length of the data alone, without padding and trailer.
  struct Block {
    uint64_t bid, ib;
    uint16_t cb;
  };
  // bid_sub is 0 for a node without subnodes; parent is the id of the folder that holds it.
  struct Node {
    uint64_t nid, bid_data, bid_sub;
    uint32_t parent;
  };
  struct Tree {
    uint64_t bid = 0, ib = 0;
  };

  // 8176 bytes in Unicode files, 8180 in ANSI ones.
  size_t MaxBlockData() const { return kBlockSize - k_.block_trailer; }
  void AddId(std::string& s, uint64_t v) const {
    if (k_.id == 4) Add32(s, static_cast<uint32_t>(v));
    else Add64(s, v);
  }
  void PutId(std::string& s, size_t at, uint64_t v) const {
    if (k_.id == 4) StoreLe32(&s[at], static_cast<uint32_t>(v));
    else StoreLe64(&s[at], v);
  }
  Prop Str(uint16_t id, const std::string& utf8) const {
    return ansi_ ? Prop{id, kTypeString8, Ansi(utf8, code_page_)} : Prop{id, kTypeUnicode, Utf16(utf8)};
  }

  // Appends one block and returns its id, by which contexts, subnode lists and nodes refer to it.
  // The offset is kept only in bbt_, from which the block tree is made later.
  uint64_t AddBlock(const std::string& data, bool internal) {
    if (data.size() > MaxBlockData()) throw std::length_error("pst block too large");
    while (out_.size() % kBlockAlign) out_.push_back('\0');
    // Ids go up by 4, which leaves the low two bits free; the value 2 marks a block holding block
    // ids or subnode entries instead of user data. A data block 4 may be followed by an internal
    // block 10 and a data block 12.
    const uint64_t bid = next_bid_ | (internal ? 2u : 0u);
    next_bid_ += 4;
    const uint64_t ib = out_.size();
    // The trailer sits at the end of the last 64-byte unit, not right behind the data: 100 bytes
    // in a Unicode file take a slot of 128, with the trailer at 112.
    const size_t slot = (data.size() + k_.block_trailer + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
    std::string b(slot, '\0');
    std::memcpy(&b[0], data.data(), data.size());
    // Only user data is encoded. The CRC below is taken after this step, so it covers the bytes as
    // they are stored, without the padding.
    if (permute_ && !internal)
      for (size_t i = 0; i < data.size(); ++i) b[i] = static_cast<char>(PermuteEncode(static_cast<uint8_t>(b[i])));
    const size_t t = slot - k_.block_trailer;
    const uint32_t crc = Crc32(reinterpret_cast<const uint8_t*>(b.data()), data.size());
    StoreLe16(&b[t], static_cast<uint16_t>(data.size()));
    StoreLe16(&b[t + 2], Signature(ib, bid));
    if (ansi_) {
      StoreLe32(&b[t + 4], static_cast<uint32_t>(bid));
      StoreLe32(&b[t + 8], crc);
    } else {
      StoreLe32(&b[t + 4], crc);
      StoreLe64(&b[t + 8], bid);
    }
    out_ += b;
    bbt_.push_back({bid, ib, static_cast<uint16_t>(data.size())});
    return bid;
  }

  // Data of any length: one block, or an XBLOCK over blocks of the largest size.
  uint64_t AddData(const std::string& data) {
    if (data.size() <= MaxBlockData()) return AddBlock(data, false);
    std::vector<uint64_t> bids;
    // Each block but the last is filled completely: 20000 bytes in a Unicode file become 8176,
    // 8176 and 3648. AddRecipientTable counts on these exact cuts when it pads its rows.
    for (size_t at = 0; at < data.size(); at += MaxBlockData())
      bids.push_back(AddBlock(data.substr(at, MaxBlockData()), false));
    // There is just one level of block list, so Unicode data ends at 1021 blocks (8 + 1021 * 8 =
    // 8176), or 8347696 bytes.
    if (8 + bids.size() * k_.id > MaxBlockData()) throw std::length_error("pst data too large");
    std::string x;
    x.push_back('\x01');  // btype XBLOCK
    x.push_back('\x01');  // cLevel
    Add16(x, static_cast<uint16_t>(bids.size()));
    Add32(x, static_cast<uint32_t>(data.size()));
    for (uint64_t b : bids) AddId(x, b);
    return AddBlock(x, true);
  }

  // An empty list gives 0, the mark for no subnodes, and writes nothing. The list is a copy, so
  // sorting it by node id leaves the caller's order alone. The entries must fit one block, at most
  // 340 in Unicode files and 681 in ANSI ones; AddBlock throws beyond that.
  uint64_t AddSubNodes(std::vector<SubNode> subs) {
    if (subs.empty()) return 0;
    std::sort(subs.begin(), subs.end(), [](const SubNode& a, const SubNode& b) { return a.nid < b.nid; });
    std::string s;
    s.push_back('\x02');  // btype SLBLOCK
    s.push_back('\x00');  // cLevel
    Add16(s, static_cast<uint16_t>(subs.size()));
    // Pads the four bytes so far to eight in Unicode files; in ANSI files the entries follow at
    // once.
    s.resize(k_.sl_header, '\0');
    for (const SubNode& e : subs) {
      AddId(s, e.nid);
      AddId(s, e.bid_data);
      AddId(s, e.bid_sub);
    }
    return AddBlock(s, true);
  }

  // A property context; values too large for the heap become subnodes.
  uint64_t AddPropertyContext(std::vector<Prop> props, std::vector<SubNode>* subs) {
    // The records form a search tree keyed by property id, so callers may add properties in any
    // order.
    std::sort(props.begin(), props.end(), [](const Prop& a, const Prop& b) { return a.id < b.id; });
    std::string header;
    header.push_back('\xB5');
    header.push_back('\x02');  // cbKey
    header.push_back('\x06');  // cbEnt
    header.push_back('\x00');  // bIdxLevels
    Add32(header, 0);
    std::string records;
    std::vector<std::string> values;
    for (const Prop& p : props) {
      uint32_t v = 0;
      // These types live in the record itself. Other types store a reference there, to a heap item
      // or to a subnode.
      if (p.type == kTypeInt16 || p.type == kTypeInt32 || p.type == kTypeBool) {
        std::memcpy(&v, p.value.data(), std::min<size_t>(4, p.value.size()));
      } else if (p.value.size() <= kHeapValueMax) {
        // The first value is heap item 3, so its id is (1 + 2) << 5 = 0x60. This holds only while
        // the header and the records are added first and the values follow in this order.
        values.push_back(p.value);
        v = (static_cast<uint32_t>(values.size()) + 2) << 5;  // after the header and the records
      } else {
        // The first such id is (0x100 << 5) | 0x1F = 0x201F. Heap ids have their low five bits
        // clear, so the two kinds of reference can be told apart.
        const uint64_t nid = (next_ltp_++ << 5) | kNidLtp;
        subs->push_back({nid, AddData(p.value), 0});
        v = static_cast<uint32_t>(nid);
      }
      Add16(records, p.id);
      Add16(records, p.type);
      Add32(records, v);
    }
    Heap built;
    // The root was left 0 above and is set here, once it is known whether there are records. The
    // records item is added even when empty, which keeps the numbering.
    StoreLe32(&header[4], records.empty() ? 0 : (2u << 5));
    built.Add(header);
    built.Add(records);
    for (std::string& v : values) built.Add(std::move(v));
    // The whole heap must fit one block, or AddBlock throws; moving long values to subnodes keeps
    // it small.
    return AddBlock(built.Bytes(kClientPc, 1u << 5), false);
  }

  // The attachment table: one row per attachment, its row id the
  // attachment's subnode.
  uint64_t AddAttachmentTable(const std::vector<uint32_t>& row_ids) {
    // Heap items in order: 1 table info, 2 row index header, 3 row index, 4 row matrix. The ids
    // written below depend on that order.
    Heap heap;
    std::string info;
    info.push_back('\x7C');
    info.push_back('\x02');  // cCols
    Add16(info, 8);          // end of 4-byte values
    Add16(info, 8);          // end of 2-byte values
    Add16(info, 8);          // end of 1-byte values
    Add16(info, 9);          // end of the cell-existence bitmap: the row size
    Add32(info, 2u << 5);    // hidRowIndex
    Add32(info, row_ids.empty() ? 0 : (4u << 5));  // hnidRows
    Add32(info, 0);          // hidIndex
    Add32(info, 0x67F20003); // LTP row id
    Add16(info, 0);
    info.push_back('\x04');
    info.push_back('\x00');
    Add32(info, 0x67F30003); // LTP row version
    Add16(info, 4);
    info.push_back('\x04');
    info.push_back('\x01');
    heap.Add(info);
    std::string bth;
    bth.push_back('\xB5');
    bth.push_back('\x04');  // cbKey
    // The row number that follows the four-byte row id in the index: four bytes in Unicode files,
    // two in ANSI ones.
    bth.push_back(static_cast<char>(k_.row_index));  // cbEnt
    bth.push_back('\x00');
    Add32(bth, row_ids.empty() ? 0 : (3u << 5));
    heap.Add(bth);
    std::string index, rows;
    for (size_t i = 0; i < row_ids.size(); ++i) {
      Add32(index, row_ids[i]);
      if (k_.row_index == 2) Add16(index, static_cast<uint16_t>(i));
      else Add32(index, static_cast<uint32_t>(i));
      Add32(rows, row_ids[i]);
      Add32(rows, 1);
      // Bits count from the highest down, so 0xC0 marks columns 0 and 1 as present.
      rows.push_back('\xC0');
    }
    heap.Add(index);
    if (!row_ids.empty()) heap.Add(rows);
    return AddBlock(heap.Bytes(kClientTc, 1u << 5), false);
  }

  // The recipient table: per row the LTP row id and version, the type and
  // the HNIDs of the name and address (heap items, or subnodes of the table
  // for long ones). Rows of 21 bytes: five 4-byte cells, a 1-byte bitmap.
  SubNode AddRecipientTable(const std::vector<Recipient>& recipients) {
    // The low half of a column tag is its type, so the two text columns must match what Str
    // produces for this kind of file.
    const uint16_t str = ansi_ ? kTypeString8 : kTypeUnicode;
    // Listed by ascending tag, while the offsets follow the row: id at 0, version at 4, type at 8,
    // name at 12, address at 16. The pushes in the row loop have to keep that second order.
    const struct {
      uint32_t tag;
      uint16_t offset;
      uint8_t bit;
    } cols[] = {{0x0C150003, 8, 2}, {0x30010000u | str, 12, 3}, {0x30030000u | str, 16, 4},
                {0x67F20003, 0, 0}, {0x67F30003, 4, 1}};
    constexpr size_t kRow = 21;
    std::string info;
    info.push_back('\x7C');
    info.push_back(static_cast<char>(std::size(cols)));
    Add16(info, 20);  // end of 4-byte values
    Add16(info, 20);  // end of 2-byte values
    Add16(info, 20);  // end of 1-byte values
    Add16(info, static_cast<uint16_t>(kRow));
    Add32(info, 2u << 5);  // hidRowIndex
    Add32(info, 0);        // hnidRows, below
    Add32(info, 0);        // hidIndex
    for (const auto& c : cols) {
      Add32(info, c.tag);
      Add16(info, c.offset);
      info.push_back('\x04');
      info.push_back(static_cast<char>(c.bit));
    }
    std::string bth;
    bth.push_back('\xB5');
    bth.push_back('\x04');
    bth.push_back(static_cast<char>(k_.row_index));
    bth.push_back('\x00');
    Add32(bth, 3u << 5);
    // Heap items: 1 info, 2 row index header, 3 row index, 4 row matrix
    // (when on the heap), then the texts.
    std::vector<SubNode> subs;
    // Held back until the rows are done, because the texts come after the matrix in the heap.
    std::vector<std::string> texts;
    const bool matrix_on_heap = recipients.size() * kRow <= kHeapMatrixMax;
    // Returns the four-byte cell for a text: 0 when empty, a node id when long, otherwise the id
    // of a heap item to come. The first text is item 5 (0xA0) with the matrix on the heap and item
    // 4 (0x80) without it.
    auto hnid = [&](const std::string& utf8) -> uint32_t {
      if (utf8.empty()) return 0;
      Prop p = Str(0, utf8);
      if (p.value.size() > kHeapValueMax) {
        const uint64_t nid = (next_ltp_++ << 5) | kNidLtp;
        subs.push_back({nid, AddData(p.value), 0});
        return static_cast<uint32_t>(nid);
      }
      texts.push_back(std::move(p.value));
      return static_cast<uint32_t>(texts.size() + (matrix_on_heap ? 4 : 3)) << 5;
    };
    std::string index, rows;
    // 389 rows for both kinds of file, 8169 bytes. In a Unicode file seven zero bytes follow, so
    // row 389 starts at 8176, just where AddData begins the next block.
    const size_t per_block = MaxBlockData() / kRow;
    for (size_t i = 0; i < recipients.size(); ++i) {
      const Recipient& r = recipients[i];
      const uint32_t row_id = static_cast<uint32_t>(0x1000 + i);
      Add32(index, row_id);
      if (k_.row_index == 2) Add16(index, static_cast<uint16_t>(i));
      else Add32(index, static_cast<uint32_t>(i));
      // In a subnode, rows do not cross blocks: each block is padded.
      if (!matrix_on_heap && i && i % per_block == 0) rows.resize((i / per_block) * MaxBlockData(), '\0');
      Add32(rows, row_id);
      Add32(rows, 1);
      Add32(rows, static_cast<uint32_t>(r.type));
      Add32(rows, hnid(r.name));
      Add32(rows, hnid(r.address));
      // The five highest bits mark the five columns as present, also where a name or address cell
      // is 0.
      rows.push_back('\xF8');
    }
    if (!matrix_on_heap) {
      const uint64_t nid = (next_ltp_++ << 5) | kNidLtp;
      subs.push_back({nid, AddData(rows), 0});
      // Offset 14 is the hnidRows field left 0 above: two single bytes, four 16-bit ends and the
      // four-byte hidRowIndex come before it.
      StoreLe32(&info[14], static_cast<uint32_t>(nid));
    } else {
      StoreLe32(&info[14], 4u << 5);
    }
    Heap heap;
    heap.Add(info);
    heap.Add(bth);
    heap.Add(index);
    if (matrix_on_heap) heap.Add(rows);
    for (std::string& t : texts) heap.Add(std::move(t));
    const std::string bytes = heap.Bytes(kClientTc, 1u << 5);
    const uint64_t bid = AddBlock(bytes, false);
    // Must run before AddSubNodes below, while bbt_.back() is still this table's block. Permuted
    // files are left out, and so are tables whose matrix is in a subnode.
    if (!permute_ && matrix_on_heap) {
      const size_t map = static_cast<uint8_t>(bytes[0]) | (static_cast<uint8_t>(bytes[1]) << 8);
      // The page map holds two 16-bit counts and then one offset per item, so the fourth item's
      // offset is at 4 + 3 * 2 = 10. The entry recorded below points at map + 12, where the matrix
      // ends, and matrix + 12, the first row's name cell.
      const size_t matrix = static_cast<uint8_t>(bytes[map + 10]) | (static_cast<uint8_t>(bytes[map + 11]) << 8);
      recipient_tables_.push_back({bbt_.back().ib, map + 12, matrix + 12});
    }
    return {kNidRecipientTable, bid, AddSubNodes(subs)};
  }

  // A rough size from UTF-8 lengths plus a fixed 64. An embedded message adds nothing for its own
  // content.
  static int32_t Estimate(const Message& m) {
    size_t n = 64 + m.subject.size() + m.sender_name.size() + m.sender_email.size() + m.display_to.size() +
               m.transport_headers.size();
    if (m.body) n += m.body->size();
    if (m.html) n += m.html->size();
    for (const Attachment& a : m.attachments) n += a.data.size() + a.long_filename.size();
    return static_cast<int32_t>(n);
  }

  // A message's property context and subnodes (attachments among them).
  void AddMessage(const Message& m, uint64_t* bid_data, uint64_t* bid_sub) {
    std::vector<Prop> props;
    props.push_back(Str(0x001A, m.message_class));
    props.push_back(Str(0x0037, m.subject));
    // The sender, also as the represented sender that mail exporters show.
    if (!m.sender_name.empty()) {
      props.push_back(Str(0x0C1A, m.sender_name));
      props.push_back(Str(0x0042, m.sender_name));
    }
    if (!m.sender_email.empty()) {
      props.push_back(Str(0x0C1F, m.sender_email));
      props.push_back(Str(0x0C1E, "SMTP"));
      props.push_back(Str(0x0065, m.sender_email));
      props.push_back(Str(0x0064, "SMTP"));
    }
    if (!m.display_to.empty()) props.push_back(Str(0x0E04, m.display_to));
    if (!m.display_cc.empty()) props.push_back(Str(0x0E03, m.display_cc));
    if (!m.display_bcc.empty()) props.push_back(Str(0x0E02, m.display_bcc));
    if (!m.transport_headers.empty()) props.push_back(Str(0x007D, m.transport_headers));
    // Body and HTML are optional values, so an empty one that is set still gets its property,
    // unlike the texts above, which are left out when empty.
    if (m.body) props.push_back(Str(0x1000, *m.body));
    if (m.html) props.push_back(Bin(0x1013, *m.html));
    if (m.internet_cpid) props.push_back(Int(0x3FDE, static_cast<uint32_t>(m.internet_cpid)));
    if (m.delivery_time) {
      props.push_back(Time(0x0E06, m.delivery_time));
      props.push_back(Time(0x0039, m.delivery_time));
    }
    if (m.modification_time) props.push_back(Time(0x3008, m.modification_time));
    // A negative message_size asks for the estimate; 0 is written as 0.
    props.push_back(Int(0x0E08, static_cast<uint32_t>(m.message_size >= 0 ? m.message_size : Estimate(m))));
    props.push_back(Int(0x0E07, 0x01u | (m.attachments.empty() ? 0u : 0x10u)));

    std::vector<SubNode> subs;
    std::vector<uint32_t> rows;
    for (size_t i = 0; i < m.attachments.size(); ++i) {
      const Attachment& a = m.attachments[i];
      // The first attachment gets (0x400 << 5) | 5 = 0x8005, the next 0x8025. The same number
      // serves as subnode id and as row id in the attachment table, which is how a row leads to
      // its attachment.
      const uint32_t nid = static_cast<uint32_t>(((0x400 + i) << 5) | kNidAttachment);
      std::vector<SubNode> att_subs;
      std::vector<Prop> ap;
      if (!a.filename.empty()) ap.push_back(Str(0x3704, a.filename));
      if (!a.long_filename.empty()) {
        ap.push_back(Str(0x3707, a.long_filename));
        ap.push_back(Str(0x3001, a.long_filename));
      }
      if (a.embedded) {
        ap.push_back(Int(0x3705, 5));
        uint64_t eb = 0, es = 0;
        // Recursion, so messages may nest. next_ltp_ is not reset here, and long values inside go
        // on with the numbering of the enclosing node.
        AddMessage(*a.embedded, &eb, &es);
        // Always 0xFFE4. The id can repeat because each embedded message sits in the subnode list
        // of its own attachment.
        const uint32_t enid = (0x7FFu << 5) | kNidNormalMessage;
        att_subs.push_back({enid, eb, es});
        std::string ref;
        // The object value is eight bytes, the subnode id and then a size, and therefore lands on
        // the heap.
        Add32(ref, enid);
        Add32(ref, static_cast<uint32_t>(Estimate(*a.embedded)));
        ap.push_back({0x3701, kTypeObject, ref});
        ap.push_back(Int(0x0E20, static_cast<uint32_t>(Estimate(*a.embedded))));
      } else {
        ap.push_back(Int(0x3705, 1));
        ap.push_back(Bin(0x3701, a.data));
        ap.push_back(Int(0x0E20, static_cast<uint32_t>(a.data.size())));
      }
      // Attachment contexts are read without their subnodes, so their large
      // values (the data) are looked up among them by node id.
      const uint64_t pc = AddPropertyContext(ap, &att_subs);
      // The subnode list may be written only now: AddPropertyContext adds to att_subs when the
      // data or a name is too long for the heap.
      subs.push_back({nid, pc, AddSubNodes(att_subs)});
      rows.push_back(nid);
    }
    if (!rows.empty()) subs.push_back({kNidAttachmentTable, AddAttachmentTable(rows), 0});
    if (!m.recipients.empty()) subs.push_back(AddRecipientTable(m.recipients));
    *bid_data = AddPropertyContext(props, &subs);
    *bid_sub = AddSubNodes(subs);
  }

  void AddNode(uint32_t nid, uint32_t parent, const std::vector<Prop>& props) {
    next_ltp_ = kFirstLtp;
    std::vector<SubNode> subs;
    const uint64_t pc = AddPropertyContext(props, &subs);
    nbt_.push_back({nid, pc, AddSubNodes(subs), parent});
  }

  std::vector<Prop> FolderProps(const Folder& f) {
    // The counts come from the Folder passed in, so the caller must fill its messages and folders
    // even when it writes those itself.
    std::vector<Prop> p = {Str(0x3001, f.name), Int(0x3602, static_cast<uint32_t>(f.messages.size())),
                           Int(0x3603, 0), Bool(0x360A, !f.folders.empty())};
    if (!f.container_class.empty()) p.push_back(Str(0x3613, f.container_class));
    return p;
  }

  void WriteFolder(const Folder& f, uint32_t parent) {
    // Folders are numbered depth first from (0x402 << 5) | 2 = 0x8042, so a folder put in early
    // shifts the ids of those after it.
    const uint32_t nid = (next_folder_++ << 5) | kNidNormalFolder;
    // Kept for WriteStore, which refers to these two folders once the walk is over. If several
    // folders have the same role, the last one counts.
    if (f.role == FolderRole::kDeletedItems) deleted_nid_ = nid;
    if (f.role == FolderRole::kSentItems) sent_nid_ = nid;
    AddNode(nid, parent, FolderProps(f));
    WriteMessages(f.messages, nid);
    for (const Folder& sub : f.folders) WriteFolder(sub, nid);
  }

  void WriteMessages(const std::vector<Message>& messages, uint32_t folder) {
    for (const Message& m : messages) {
      // A given index also pushes the counter past itself: after 0x10005 the next automatic one is
      // 0x10006, while a low one such as 5 leaves the counter at 0x10000. Automatic indexes so
      // never repeat an earlier one.
      const uint32_t index = m.node_index != 0 ? m.node_index : next_message_;
      next_message_ = std::max(next_message_, index + 1);
      const uint32_t mnid = (index << 5) | kNidNormalMessage;
      // Subnode identifiers belong to their node: an item written again
      // is written alike, as a mail program leaves an item it does not change.
      next_ltp_ = kFirstLtp;
      uint64_t bd = 0, bs = 0;
      AddMessage(m, &bd, &bs);
      nbt_.push_back({mnid, bd, bs, folder});
    }
  }

  // 24 bytes: four zero bytes, the store's 16-byte record key and the node id. The key must be the
  // one written in the store's own properties.
  std::string EntryId(const Store& s, uint32_t nid) {
    std::string e(4, '\0');
    e.append(reinterpret_cast<const char*>(s.record_key.data()), 16);
    Add32(e, nid);
    return e;
  }

  void WriteStore(const Store& s) {
    Folder root;
    root.container_class.clear();
    // An empty placeholder that only makes FolderProps report subfolders. The real child is the
    // node written next, with the root as its parent.
    root.folders.resize(1);
    AddNode(kRootFolderNid, kRootFolderNid, FolderProps(root));
    Folder top;
    top.name = "Top of Personal Folders";
    top.container_class.clear();
    // Copied for the properties alone; the loop and the WriteMessages call below write the
    // contents from s.
    top.folders = s.folders;
    top.messages = s.messages;
    AddNode(kTopOfFoldersNid, kRootFolderNid, FolderProps(top));
    for (const Folder& f : s.folders) WriteFolder(f, kTopOfFoldersNid);
    // After the folders' messages, so that adding some here leaves theirs
    // with the identifiers they had.
    WriteMessages(s.messages, kTopOfFoldersNid);
    std::vector<Prop> p = {Bin(0x0FF9, std::string(reinterpret_cast<const char*>(s.record_key.data()), 16)),
                           Str(0x3001, s.display_name), Int(0x35DF, 0x89),
                           Bin(0x35E0, EntryId(s, kTopOfFoldersNid))};
    if (deleted_nid_) p.push_back(Bin(0x35E3, EntryId(s, deleted_nid_)));
    if (sent_nid_) p.push_back(Bin(0x35E4, EntryId(s, sent_nid_)));
    // Added last, since its properties hold entry ids of folders that get their node ids during
    // the walk.
    AddNode(kStoreNid, 0, p);
  }

  // One B-tree page at a 512-byte boundary.
  Tree AddPage(uint8_t ptype, uint8_t level, size_t entry_size, const std::string& entries, size_t count) {
    while (out_.size() % kPageSize) out_.push_back('\0');
    const uint64_t ib = out_.size();
    // Pages count from their own start, apart from the blocks, and are not entered in bbt_;
    // writing the block tree therefore does not change what it lists.
    const uint64_t bid = next_page_bid_;
    next_page_bid_ += 4;
    std::string p(kPageSize, '\0');
    std::memcpy(&p[0], entries.data(), entries.size());
    const size_t e = k_.page_entries, t = k_.page_trailer;
    p[e] = static_cast<char>(count);
    // The most entries a page can hold, for example 488 / 24 = 20. AddTree keeps count within the
    // same limit, so the entries copied above stop short of these fields.
    p[e + 1] = static_cast<char>(e / entry_size);
    p[e + 2] = static_cast<char>(entry_size);
    p[e + 3] = static_cast<char>(level);
    p[t] = static_cast<char>(ptype);
    p[t + 1] = static_cast<char>(ptype);
    StoreLe16(&p[t + 2], Signature(ib, bid));
    if (ansi_) {
      StoreLe32(&p[t + 4], static_cast<uint32_t>(bid));
      StoreLe32(&p[t + 8], Crc32(reinterpret_cast<const uint8_t*>(p.data()), e));
    } else {
      StoreLe32(&p[t + 4], Crc32(reinterpret_cast<const uint8_t*>(p.data()), e));
      StoreLe64(&p[t + 8], bid);
    }
    out_ += p;
    pages_.push_back(ib);
    return {bid, ib};
  }

  // Builds the levels of a tree from its sorted leaf entries (key first).
  Tree AddTree(uint8_t ptype, size_t leaf_size, const std::vector<std::string>& leaves) {
    // A finished page and its lowest key, which is what the level above needs to point at it.
    struct Child {
      uint64_t key;
      Tree page;
    };
    std::vector<Child> level;
    const size_t per_leaf = k_.page_entries / leaf_size;
    // Without leaves this still runs once and writes an empty page, so that the header has a root
    // to name. Otherwise 40 Unicode nodes give leaf pages of 15, 15 and 10 entries.
    for (size_t at = 0; at < leaves.size() || (at == 0 && leaves.empty()); at += per_leaf) {
      std::string e;
      const size_t n = std::min(per_leaf, leaves.size() - at);
      for (size_t i = 0; i < n; ++i) e += leaves[at + i];
      uint64_t key = 0;
      // Entries start with a little-endian key, so on a little-endian machine the copy yields its
      // value; in ANSI files four bytes are copied and the upper half stays 0.
      if (n) std::memcpy(&key, leaves[at].data(), k_.id);
      level.push_back({key, AddPage(ptype, 0, leaf_size, e, n)});
      if (leaves.empty()) break;
    }
    uint8_t depth = 1;
    const size_t per_node = k_.page_entries / k_.bt_entry;
    // Groups pages under parents until one is left. Three leaf pages get a single level 1 page
    // with three entries; a lone leaf page is the root itself, at level 0.
    while (level.size() > 1) {
      std::vector<Child> up;
      for (size_t at = 0; at < level.size(); at += per_node) {
        std::string e;
        const size_t n = std::min(per_node, level.size() - at);
        for (size_t i = 0; i < n; ++i) {
          AddId(e, level[at + i].key);
          AddId(e, level[at + i].page.bid);
          AddId(e, level[at + i].page.ib);
        }
        up.push_back({level[at].key, AddPage(ptype, depth, k_.bt_entry, e, n)});
      }
      level = std::move(up);
      ++depth;
    }
    return level[0].page;
  }

  Tree WriteNbt() {
    std::vector<std::string> leaves;
    for (const Node& n : nbt_) {
      std::string e;
      AddId(e, n.nid);
      AddId(e, n.bid_data);
      AddId(e, n.bid_sub);
      Add32(e, n.parent);
      // Pads 28 bytes to 32 in Unicode files; the ANSI fields already make up the full 16.
      e.resize(k_.nbt_entry, '\0');
      leaves.push_back(e);
    }
    return AddTree(kPtypeNbt, k_.nbt_entry, leaves);
  }

  Tree WriteBbt() {
    std::vector<std::string> leaves;
    for (const Block& b : bbt_) {
      std::string e;
      AddId(e, b.bid);
      AddId(e, b.ib);
      Add16(e, b.cb);
      Add16(e, 2);
      // Unicode entries grow from 20 bytes to 24, ANSI entries are complete at 12.
      e.resize(k_.bbt_entry, '\0');
      leaves.push_back(e);
    }
    return AddTree(kPtypeBbt, k_.bbt_entry, leaves);
  }

  void WriteHeader(const Tree& nbt, const Tree& bbt) {
    // Fills the region reserved by the constructor in place, so nothing already written moves and
    // recorded offsets stay valid.
    std::string& h = out_;
    std::memcpy(&h[0], "!BDN", 4);
    h[8] = 'S';
    h[9] = 'M';
    StoreLe16(&h[10], ansi_ ? 14 : 23);  // wVer: ANSI or Unicode
    StoreLe16(&h[12], 19);               // wVerClient
    h[14] = 1;
    h[15] = 1;
    // Unicode: bidUnused 24, bidNextP 32, dwUnique 40, rgnid 44, ROOT 180,
    // rgbFM 256, rgbFP 384, bSentinel 512, bCryptMethod 513, bidNextB 516.
    // ANSI: bidNextB 24, bidNextP 28, dwUnique 32, rgnid 36, ROOT 164, rgbFM
    // 204, rgbFP 332, bSentinel 460, bCryptMethod 461.
    const size_t root = ansi_ ? 164 : 180;
    PutId(h, ansi_ ? 28 : 32, next_page_bid_);
    StoreLe32(&h[ansi_ ? 32 : 40], 1);
    for (int i = 0; i < 32; ++i) StoreLe32(&h[(ansi_ ? 36 : 44) + 4 * i], 0x400);
    PutId(h, root + 4, out_.size());  // ibFileEof
    // 216 in Unicode files and 184 in ANSI ones. Four fields follow here, id and offset of the
    // node tree root and then of the block tree root.
    const size_t brefs = root + 4 + 4 * k_.id;  // after ibFileEof, ibAMapLast, cbAMapFree, cbPMapFree
    PutId(h, brefs, nbt.bid);
    PutId(h, brefs + k_.id, nbt.ib);
    PutId(h, brefs + 2 * k_.id, bbt.bid);
    PutId(h, brefs + 3 * k_.id, bbt.ib);
    h[brefs + 4 * k_.id] = 0;  // fAMapValid: no valid allocation map
    const size_t fm = ansi_ ? 204 : 256;
    // Two maps of 128 bytes. The next two bytes, the sentinel and the encoding method, follow
    // directly, at 512 in Unicode files and 460 in ANSI ones.
    std::memset(&h[fm], 0xFF, 256);  // rgbFM, rgbFP
    h[fm + 256] = static_cast<char>(0x80);
    h[fm + 257] = permute_ ? 1 : 0;  // bCryptMethod
    if (ansi_) {
      // This field lies inside the range of the checksum, so it has to be stored first.
      PutId(h, 24, next_bid_);
      StoreLe32(&h[4], Crc32(reinterpret_cast<const uint8_t*>(h.data()) + 8, 471));
    } else {
      StoreLe64(&h[516], next_bid_);
      StoreLe32(&h[4], Crc32(reinterpret_cast<const uint8_t*>(h.data()) + 8, 471));
      // Covers bytes 8 to 523 and so takes in the next block id at 516, which must already be in
      // place. The checksum at 4 stops at byte 478.
      StoreLe32(&h[524], Crc32(reinterpret_cast<const uint8_t*>(h.data()) + 8, 516));
    }
  }

  const Kind k_;
  const bool ansi_;
  const int code_page_;
  const bool permute_;
  // The file so far. Data is only appended behind the header region, so the size, once aligned, is
  // the offset of the next block or page.
  std::string out_;
  std::vector<Layout::Table> recipient_tables_;
  std::vector<Block> bbt_;
  std::vector<Node> nbt_;
  std::vector<uint64_t> pages_;
  uint64_t next_bid_ = 4;
  uint64_t next_page_bid_ = 0x100000;
  uint32_t next_folder_ = 0x402;
  uint32_t next_message_ = 0x10000;
  static constexpr uint64_t kFirstLtp = 0x100;
  // Numbers the subnodes of long values within one node; it starts again for each top-level node
  // and message.
  uint64_t next_ltp_ = kFirstLtp;
  uint32_t deleted_nid_ = 0;
  uint32_t sent_nid_ = 0;
};

}  // namespace

std::string WritePst(const Store& store, Layout* layout) {
  Writer w(store.ansi, store.code_page, store.permute);
  return w.Finish(store, layout);
}

std::string WritePst(const Store& store) { return WritePst(store, nullptr); }

bool WritePstFile(const Store& store, const std::string& path) {
  const std::string bytes = WritePst(store);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // A short write is remembered rather than returned at once, so that the file still gets closed.
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing flushes the buffered bytes and can fail by itself, so success needs both results.
  return std::fclose(f) == 0 && ok;
}

uint64_t FileTimeOfUnix(int64_t seconds) {
  // Counts 100-nanosecond steps from 1601, which is 11644473600 seconds before 1970: 0 becomes
  // 116444736000000000.
  return static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ULL;
}

}  // namespace kelm::test::pst
