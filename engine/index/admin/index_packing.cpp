// OPTIMIZE CD [COMPRESS]: the rebuilt index copied into packed files beside
// it, then put in place.
#include "engine/index/admin/index_packing.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/files/paths.h"
#include "engine/index/store/block_store.h"
#include "engine/index/database/database.h"
#include "engine/index/database/document_table.h"
#include "engine/index/store/index_file.h"
#include "engine/index/store/index_header.h"
#include "engine/index/store/index_install.h"
#include "engine/index/chains/occurrence_chain.h"
#include "engine/index/store/rollback_journal.h"
#include "engine/index/vocabulary/vocabulary_tree.h"
#include "engine/index/vocabulary/vtree_page.h"
#include "platform/fs/errors.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {

constexpr int kClasses = 3;
constexpr char kNotPerformed[] = "CD optimization not performed: ";

// The report of an optimization given up, and why. Built by appending: gcc 12
// warns falsely (array-bounds) of a string literal added to a temporary.
std::string NotPerformed(std::string_view why) { return std::string(kNotPerformed).append(why); }

void RemoveNewFiles(const ShortString& folder) {
  for (const TPackedReplacement& r : kPackedReplacements) plat::DeleteFile(Rbld_Path(folder, r.made));
}

// A new file written in runs, each from a position on, through a buffer;
// finished by a sync.
class PackedFile {
 public:
  ~PackedFile() { file_.Close(); }
  bool Create(const std::string& path) {
    path_ = path;
    if (file_.Open(path, plat::FileOptionsFromMode(kShareExclusive, plat::FileCreate::kCreateAlways)) !=
        plat::kFsOk) {
      Err_Report(kErrFileCreate, path);
      return false;
    }
    buf_.reserve(kBuffer);
    return true;
  }
  // Where the next bytes go.
  bool Seek(int64_t pos) {
    if (!Drain()) return false;
    pos_ = pos;
    return true;
  }
  int64_t Position() const { return pos_ + static_cast<int64_t>(buf_.size()); }
  bool Put(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    while (n > 0) {
      if (buf_.size() == kBuffer && !Drain()) return false;
      const size_t k = std::min(n, kBuffer - buf_.size());
      buf_.insert(buf_.end(), b, b + k);
      b += k;
      n -= k;
    }
    return true;
  }
  bool Finish() {
    if (!Drain()) return false;
    if (file_.Flush() != plat::kFsOk || file_.Close() != plat::kFsOk) return Failed();
    return true;
  }

 private:
  static constexpr size_t kBuffer = 1 << 16;
  bool Drain() {
    if (buf_.empty()) return true;
    size_t done = 0;
    if (file_.WriteAt(pos_, buf_.data(), buf_.size(), &done) != plat::kFsOk || done != buf_.size()) return Failed();
    pos_ += static_cast<int64_t>(buf_.size());
    buf_.clear();
    Idx_Test_Count_Write();
    return true;
  }
  bool Failed() {
    if (!Err_Flag()) Err_Report(kErrWrite, path_);
    return false;
  }
  plat::File file_;
  std::string path_;
  std::vector<uint8_t> buf_;
  int64_t pos_ = 0;
};

bool Corrupt(int32_t block, const char* what) {
  Err_Report(kErrCorruptIndex, "block " + std::to_string(block) + ": " + what);
  return false;
}

bool TooLarge() {
  Err_Report(kErrRebuildNotPerformed, NotPerformed("the packed index would pass 2 GB"));
  return false;
}

// The pass over the rebuilt blocks: their stored lengths and new positions,
// then the packed files. The positions are kept in memory (4 bytes a block)
// rather than in a work file.
class Packer {
 public:
  Packer(const TRebuildLayout& layout, bool compress) : l_(layout), compress_(compress) {}
  ~Packer() {
    for (THuffCodeTable* c : code_) Huff_Free_Code(c);
  }
  Packer(const Packer&) = delete;
  Packer& operator=(const Packer&) = delete;

  bool Check_Layout();
  bool Profiles();
  bool Sizes();
  bool Write_Blocks(const std::string& path);
  bool Write_Records(const std::string& path);
  bool Write_Addresses(const ShortString& folder, const std::string& path);

 private:
  int ClassOf(int32_t n) const {
    if (n >= l_.chains_first && n <= l_.chains_last) return kHuffClassChain;
    if (n >= l_.words_first && n <= l_.names_last) return kHuffClassVocabulary;
    if (n >= l_.tags_first && n <= l_.tags_last) return kHuffClassTag;
    return 0;
  }
  int32_t First(int c) const {
    return c == kHuffClassChain ? l_.chains_first : c == kHuffClassVocabulary ? l_.words_first : l_.tags_first;
  }
  int32_t Last(int c) const {
    return c == kHuffClassChain ? l_.chains_last : c == kHuffClassVocabulary ? l_.names_last : l_.tags_last;
  }
  THuffCodeTable*& Code(int c) { return code_[c - 1]; }
  // Where block n goes, and where the block after it.
  int64_t Next(int64_t n) const { return n < positions_.count() ? positions_.Of(n + 1) : positions_.end(); }
  bool Map(int32_t& v, int32_t first, int32_t last, const std::string& from);
  // Block n's bytes as they are packed: its references to other blocks
  // turned into their new positions; with links false only the data
  // references of word pages (coded bytes, so they count for the size; the
  // links and child pages are raw bytes of a fixed size, known later).
  // nullptr after an error.
  const uint8_t* Page(int32_t n, int16_t& length, bool links);
  // The bytes block n takes after its int16: its length, or coded, the
  // bytes of its bit count. 0 after an error.
  int32_t StoredLength(int32_t n, const uint8_t* bytes, int16_t length);
  bool Size(int32_t n);
  bool Emit(PackedFile& f, int32_t n);

  const TRebuildLayout l_;
  const bool compress_;
  int32_t blocks_ = 0;
  TPackedPositions positions_;
  THuffCodeTable* code_[kClasses] = {};
  uint8_t profile_[kClasses][kHuffProfileSize] = {};
  uint8_t page_[kBlkMaxLength] = {};
  uint8_t coded_[kHuffMaxCoded] = {};
};

bool Packer::Check_Layout() {
  blocks_ = static_cast<int32_t>(std::min<int64_t>(Blk_File_Size('A') / TBlockAddress::kSize - 1, INT32_MAX));
  // The reload made the kinds one after another from block 1, and nothing
  // else: an update since would have moved the count.
  const TIndexHeader& h = Blk_Header();
  const bool follow = l_.chains_first == 1 && l_.words_first == l_.chains_last + 1 &&
                      l_.names_first == l_.words_last + 1 && l_.tags_first == l_.names_last + 1 &&
                      l_.tags_last == blocks_ && l_.chains_last >= 0 && l_.words_last >= l_.chains_last &&
                      l_.names_last >= l_.words_last && l_.tags_last >= l_.names_last &&
                      h.I16(TIndexHeader::kUpdateCount) == l_.update_count;
  if (!follow) {
    Err_Report(kErrRebuild, NotPerformed("the index is not the one just rebuilt"));
    return false;
  }
  if (h.bytes[TIndexHeader::kUpdating] != 0 || h.bytes[TIndexHeader::kPacked] != 0) {
    Err_Report(kErrRebuild, NotPerformed("the index is not a whole rebuilt one"));
    return false;
  }
  positions_.Reserve(static_cast<size_t>(blocks_) + kClasses);
  return true;
}

bool Packer::Map(int32_t& v, int32_t first, int32_t last, const std::string& from) {
  if (v < first || v > last) {
    Err_Report(kErrCorruptIndex, from + " names block " + std::to_string(v) + ", outside the blocks of its kind");
    return false;
  }
  v = positions_.Of(v);
  if (v == 0) Err_Internal("badio-67");  // a position the size pass did not reach
  return true;
}

const uint8_t* Packer::Page(int32_t n, int16_t& length, bool links) {
  length = 0;
  int16_t read = 0;
  const uint8_t* bytes = Blk_Read_Block(n, read);
  if (!bytes) return nullptr;
  std::memcpy(page_, bytes, static_cast<size_t>(read));
  Blk_Demote_Block(n);  // each block is read once a pass
  const std::string from = "block " + std::to_string(n);
  auto field = [&](int at, int32_t first, int32_t last) {
    int32_t v = LoadLeI32(page_ + at);
    if (!Map(v, first, last, from)) return false;
    StoreLe32(page_ + at, v);
    return true;
  };
  const int c = ClassOf(n);
  if (c == kHuffClassChain) {
    if (read < 2) return Corrupt(n, "chain block too short"), nullptr;
    if (links && (LoadLe16(page_) & kChainNoLink) == 0) {
      if (read < 6) return Corrupt(n, "chain block too short"), nullptr;
      if (!field(2, l_.chains_first, l_.chains_last)) return nullptr;
    }
  } else if (c == kHuffClassTag) {
    if (read < 6) return Corrupt(n, "tag block too short"), nullptr;
    if (links && LoadLeI32(page_ + 2) != 0 && !field(2, l_.tags_first, l_.tags_last)) return nullptr;
  } else {
    const bool words = n <= l_.words_last;
    const int32_t first = words ? l_.words_first : l_.names_first, last = words ? l_.words_last : l_.names_last;
    const VtreePageView view(page_, read);
    if (!view.Check(words ? kVtreeWordKeyLength : kVtreeNameKeyLength, n)) return nullptr;
    if (links && view.Leftmost() != 0 && !field(kVtreeLeftmost, first, last)) return nullptr;
    for (int i = 1; i <= view.Count(); ++i) {
      const int kind_at = 125 + LoadLeI16(page_ + 4 + 2 * i);
      const int kind = page_[kind_at];
      if (kind == 3 && links && !field(kind_at + 1, first, last)) return nullptr;
      // Names lead to document numbers, which stay; common words keep -1.
      const int data_at = kind_at + (kind == 3 ? 5 : 1);
      if (words && LoadLeI32(page_ + data_at) != kChainCommonWord && !field(data_at, l_.chains_first, l_.chains_last))
        return nullptr;
    }
  }
  length = read;
  return page_;
}

int32_t Packer::StoredLength(int32_t n, const uint8_t* bytes, int16_t length) {
  const int c = ClassOf(n);
  if (!compress_ || c == 0) return length;
  const int64_t bits = Huff_Page_Bits(*Code(c), bytes, length, c);
  if (bits < 1) return Corrupt(n, "vocabulary page items outside the block"), 0;
  const int64_t stored = (bits - 1) / 8 + 1;
  if (stored > kHuffMaxCoded) {
    Err_Report(kErrRebuildNotPerformed, NotPerformed("block " + std::to_string(n) + " does not fit when coded"));
    return 0;
  }
  return static_cast<int32_t>(stored);
}

bool Packer::Profiles() {
  if (!compress_) return true;
  // The word pages' profile follows the chains' positions (the size pass).
  for (int c : {kHuffClassChain, kHuffClassTag}) {
    Code(c) = Rbld_Build_Profiles(
        c, First(c), Last(c), [&](int32_t n, int16_t& length) { return Page(n, length, false); }, profile_[c - 1]);
    if (!Code(c)) return false;
  }
  Msg_Line("       Completed compression profiles.");
  return true;
}

bool Packer::Size(int32_t n) {
  int16_t length = 0;
  const uint8_t* bytes = Page(n, length, false);
  if (!bytes) return false;
  const int32_t stored = StoredLength(n, bytes, length);
  if (stored == 0) return false;
  return positions_.Add(stored) || TooLarge();
}

bool Packer::Sizes() {
  for (int32_t n = 1; n <= l_.chains_last; ++n)
    if (!Size(n)) return false;
  // Word pages are coded with the chain heads' new positions in them.
  if (compress_) {
    const int c = kHuffClassVocabulary;
    Code(c) = Rbld_Build_Profiles(
        c, First(c), Last(c), [&](int32_t n, int16_t& length) { return Page(n, length, false); }, profile_[c - 1]);
    if (!Code(c)) return false;
  }
  for (int32_t n = l_.chains_last + 1; n <= blocks_; ++n)
    if (!Size(n)) return false;
  if (compress_)
    for (int c = 1; c <= kClasses; ++c)
      if (!positions_.Add(kHuffProfileSize)) return TooLarge();
  Msg_Line("       Completed space reallocation.");
  return true;
}

bool Packer::Emit(PackedFile& f, int32_t n) {
  int16_t length = 0;
  const uint8_t* bytes = Page(n, length, true);
  if (!bytes) return false;
  const int c = ClassOf(n);
  const uint8_t* stored = bytes;
  int32_t count = length, prefix = length;
  if (compress_ && c != 0) {
    prefix = Huff_Encode_Page(*Code(c), bytes, length, c, coded_);
    if (Err_Flag()) return false;
    count = (prefix - 1) / 8 + 1;
    stored = coded_;
  }
  // The size pass put every later block after this length.
  if (f.Position() != positions_.Of(n) || Next(n) - positions_.Of(n) != 2 + count) {
    Err_Report(kErrRebuild, NotPerformed("block " + std::to_string(n) + " changed its size"));
    return false;
  }
  uint8_t head[2];
  StoreLe16(head, prefix);
  return f.Put(head, 2) && f.Put(stored, static_cast<size_t>(count));
}

bool Packer::Write_Blocks(const std::string& path) {
  TIndexHeader h = Blk_Header();
  h.bytes[TIndexHeader::kUpdating] = 0;
  h.bytes[TIndexHeader::kPacked] = 1;
  h.bytes[TIndexHeader::kCompressed] = compress_ ? 1 : 0;
  std::memset(h.bytes + TIndexHeader::kClassRange, 0, kClasses * TIndexHeader::kClassRangeSize);
  std::memset(h.bytes + TIndexHeader::kFreeTable, 0, kIndexHeaderSize - TIndexHeader::kFreeTable);
  if (compress_) {
    for (int c = 1; c <= kClasses; ++c) {
      const int at = TIndexHeader::kClassRange + (c - 1) * TIndexHeader::kClassRangeSize;
      if (First(c) <= Last(c)) {
        h.SetI32(at, positions_.Of(First(c)));
        h.SetI32(at + 4, positions_.Of(Last(c)));
      }
      h.SetI32(at + 8, positions_.Of(int64_t{blocks_} + c));
    }
  }
  for (int tree = 1; tree <= 2; ++tree) {
    int32_t root = Blk_Get_Tree_Root(tree);
    const int32_t first = tree == 1 ? l_.words_first : l_.names_first, last = tree == 1 ? l_.words_last : l_.names_last;
    if (root != 0 && !Map(root, first, last, "the root of tree " + std::to_string(tree))) return false;
    h.SetI32(TIndexHeader::kTreeRoot + 4 * (tree - 1), root);
  }

  PackedFile f;
  const uint8_t unread[2] = {0, 0};
  if (!f.Create(path) || !f.Put(h.bytes, kIndexHeaderSize) || !f.Put(unread, sizeof unread)) return false;
  // Tags, word pages, chains: the order the messages tell.
  static const char* const kDone[] = {"", "       Completed concordance blocks.", "       Completed word indexes.",
                                      "       Completed document tags."};
  for (int c : {kHuffClassTag, kHuffClassVocabulary, kHuffClassChain}) {
    if (First(c) <= Last(c)) {
      if (!f.Seek(positions_.Of(First(c)))) return false;
      for (int32_t n = First(c); n <= Last(c); ++n)
        if (!Emit(f, n)) return false;
    }
    Msg_Line(kDone[c]);
  }
  if (compress_) {
    if (!f.Seek(positions_.Of(int64_t{blocks_} + 1))) return false;
    for (const uint8_t* profile : profile_) {
      uint8_t head[2];
      StoreLe16(head, kHuffProfileSize);
      if (!f.Put(head, 2) || !f.Put(profile, kHuffProfileSize)) return false;
    }
  }
  return f.Finish();
}

bool Packer::Write_Records(const std::string& path) {
  PackedFile f;
  if (!f.Create(path)) return false;
  const int32_t records = Dt_Record_Count();
  for (int32_t i = 1; i <= records; ++i) {
    TDocumentRecord r;
    if (!Dt_Read(i, r)) return false;
    int32_t head = r.TagHead();
    if (head != 0 && !Map(head, l_.tags_first, l_.tags_last, "document " + std::to_string(i))) return false;
    r.SetTagHead(head);
    if (!f.Put(r.bytes, kDocRecordPackedSize)) return false;
  }
  if (!f.Finish()) return false;
  Msg_Line("       Completed document references.");
  return true;
}

bool Packer::Write_Addresses(const ShortString& folder, const std::string& path) {
  // Entry 0 alone: no free block numbers (the reload leaves none) and the
  // update count.
  plat::File ixa;
  uint8_t entry[TBlockAddress::kSize] = {};
  size_t done = 0;
  if (ixa.Open(Rbld_Path(folder, "KELM.IXA"), plat::FileOptionsFromMode(kShareReaders)) != plat::kFsOk ||
      ixa.ReadAt(0, entry, sizeof entry, &done) != plat::kFsOk || done != sizeof entry) {
    Err_Report(kErrRead, Rbld_Path(folder, "KELM.IXA"));
    return false;
  }
  if (TBlockAddress::Decode(entry).address != 0) {
    Err_Report(kErrRebuild, NotPerformed("freeblk at end"));
    return false;
  }
  PackedFile f;
  return f.Create(path) && f.Put(entry, sizeof entry) && f.Finish();
}

// Puts the synced packed files in place. The marker says they are complete:
// from there on an interrupted install is finished by the next open.
bool Install(const ShortString& folder) {
  // Readers hold the rebuilt files open: the install waits for a packing that
  // has the index alone.
  for (const char* name : {"KELM.IXA", "KELM.IXB", "KELM.IXC"}) {
    plat::File f;
    if (f.Open(Rbld_Path(folder, name), plat::FileOptionsFromMode(kShareExclusive)) != plat::kFsOk) {
      RemoveNewFiles(folder);
      Err_Report(kErrNotExclusive, "   (index in use)");
      return false;
    }
  }
  {
    plat::File marker;
    int rc = marker.Open(Rbld_Path(folder, kPackedMarker),
                         plat::FileOptionsFromMode(kShareExclusive, plat::FileCreate::kCreateAlways));
    if (rc == plat::kFsOk) rc = marker.Flush();
    const int closed = marker.Close();
    if (rc != plat::kFsOk || closed != plat::kFsOk) {
      plat::DeleteFile(Rbld_Path(folder, kPackedMarker));
      RemoveNewFiles(folder);
      Err_Report(kErrFileCreate, Rbld_Path(folder, kPackedMarker));
      return false;
    }
  }
  plat::SyncDirectory(folder.view());
  Idx_Test_Count_Write();
  Rbld_Recover_Packing(folder.view());
  return !Err_Flag();
}

}  // namespace

bool TPackedPositions::Add(int32_t stored_length) {
  if (next_ > INT32_MAX) return false;
  positions_.push_back(static_cast<int32_t>(next_));
  next_ += 2 + int64_t{stored_length};
  return true;
}

THuffCodeTable* Rbld_Build_Profiles(int page_class, int32_t first, int32_t last, const TPackedPage& page,
                                    uint8_t* profile) {
  Blk_Flush_All();
  Huff_Clear_Counts();
  for (int32_t n = first; n <= last; ++n) {
    int16_t length = 0;
    const uint8_t* bytes = page(n, length);
    if (!bytes) return nullptr;
    Huff_Count_Page(bytes, length, page_class);
    if (Err_Flag()) return nullptr;
  }
  Blk_Flush_All();
  return Huff_Build_Code(profile);
}

void Rbld_Cd_Optimize(const ShortString& folder, const TRebuildLayout& layout, bool compress) {
  Msg_Blank_Lines(1);
  Msg_Line("Performing CD Optimization.");
  RemoveNewFiles(folder);
  {
    // The journal is the update lock: nothing changes the rebuilt files
    // while they are copied.
    JnlScope lock((folder + "KELM").view(), JnlKind::kRollback);
    if (!lock.begun()) return;
    Db_Set_Folder("");
    Db_Open(false, kShareUpdate);
    if (Err_Flag()) return;
    Packer packer(layout, compress);
    bool made = packer.Check_Layout() && packer.Profiles() && packer.Sizes() &&
                packer.Write_Blocks(Rbld_Path(folder, "KELM.IX2")) && packer.Write_Records(Rbld_Path(folder, "KELM.IC2"));
    Db_Close();
    // The address file is read once the store has let it go.
    made = made && !Err_Flag() && packer.Write_Addresses(folder, Rbld_Path(folder, "KELM.IA2"));
    if (!made || Err_Flag()) {
      RemoveNewFiles(folder);
      return;
    }
    lock.commit();
  }
  // Another update may have begun since the lock went: its index stays.
  if (Jnl_Recover((folder + "KELM").view()) != JnlFound::kNone || Err_Flag()) {
    RemoveNewFiles(folder);
    if (!Err_Flag()) Err_Report(kErrNotExclusive, "   (update running)");
    return;
  }
  if (!Install(folder)) return;
  Msg_Line("       Completed CD optimizations.");
}

}  // namespace kelm
