// REBUILD / OPTIMIZE: copy the index out, load it back into new files beside
// the old ones, then put the new files in place.
#include "engine/index/admin/index_rebuild.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/config/index_config.h"
#include "engine/core/files/paths.h"
#include "engine/index/command_words.h"
#include "engine/index/store/block_store.h"
#include "engine/index/database/database.h"
#include "engine/index/database/document_table.h"
#include "engine/index/store/index_file.h"
#include "engine/index/store/index_header.h"
#include "engine/index/store/index_install.h"
#include "engine/index/admin/index_packing.h"
#include "engine/index/chains/chain_appender.h"
#include "engine/index/chains/chain_reader.h"
#include "engine/index/chains/occurrence_chain.h"
#include "engine/index/store/rollback_journal.h"
#include "engine/index/chains/tag_chain.h"
#include "engine/index/vocabulary/vocabulary_tree.h"
#include "platform/fs/disk.h"
#include "platform/fs/errors.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {

// Titles shorter than this are filled with dots so that the figures line up: "Extracting Words"
// has 16 characters and gets 32 dots.
constexpr int kTitleWidth = 48;

// Handed out by reference so that the test setter and the disk check share one value; 0 means that
// the file system is asked instead.
uint64_t& FreeSpaceForTest() {
  static uint64_t bytes = 0;
  return bytes;
}

// A work file in the index folder, written once in order and read back in
// the same order, through a buffer.
class WorkFile {
 public:
  // Ties the file on disk to the object: dropping an IndexCopy removes its work files on the
  // failing paths as well as the good one.
  ~WorkFile() { Erase(); }
  bool Create(const std::string& path) {
    path_ = path;
    if (file_.Open(path, plat::FileOptionsFromMode(0x12, plat::FileCreate::kCreateAlways)) != plat::kFsOk) {
      Err_Report(kErrRebuildNotPerformed, "Cannot create work files");
      return false;
    }
    // Put and Get move data through this buffer, so Create has to succeed before either is called.
    buf_.resize(kBuffer);
    return true;
  }
  // A full buffer is written out when more bytes arrive, and a value may straddle two fillings:
  // with 4 bytes free, a 10-byte item puts 4 in, drains, then puts 6 at the start.
  bool Put(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    while (n > 0) {
      if (end_ == buf_.size() && !Drain()) return false;
      const size_t k = std::min(n, buf_.size() - end_);
      std::memcpy(buf_.data() + end_, b, k);
      end_ += k;
      b += k;
      n -= k;
    }
    return true;
  }
  // Stores the object's raw bytes, which suits plain types without pointers; the same process
  // reads them back, so layout and byte order agree.
  template <class T>
  bool Put(const T& v) { return Put(&v, sizeof v); }
  // From the start again, for reading.
  bool Rewind() {
    // The first Rewind writes out the tail still in the buffer. Later ones must not, because end_
    // then counts bytes read, and draining would write them into the file again.
    if (!reading_ && !Drain()) return false;
    reading_ = true;
    // Forgets what was read ahead, so the next Get starts with a fresh read at offset 0.
    pos_ = end_ = 0;
    if (file_.Seek(0, 0) != plat::kFsOk) return Failed(kErrIO, "Reading Work File");
    return true;
  }
  bool Get(void* p, size_t n) {
    auto* b = static_cast<uint8_t*>(p);
    while (n > 0) {
      // The buffer is used up. A short read is accepted and the loop comes back for the rest, but
      // zero bytes is an error: the reader expects exactly what was put.
      if (pos_ == end_) {
        size_t got = 0;
        if (file_.Read(buf_.data(), buf_.size(), &got) != plat::kFsOk || got == 0)
          return Failed(kErrIO, "Reading Work File");
        pos_ = 0;
        end_ = got;
      }
      const size_t k = std::min(n, end_ - pos_);
      std::memcpy(b, buf_.data() + pos_, k);
      pos_ += k;
      b += k;
      n -= k;
    }
    return true;
  }
  template <class T>
  bool Get(T& v) { return Get(&v, sizeof v); }
  void Erase() {
    // An empty path means nothing was created or it is already erased, so an explicit Erase
    // followed by the destructor does no harm.
    if (path_.empty()) return;
    file_.Close();
    plat::DeleteFile(path_);
    path_.clear();
  }

 private:
  static constexpr size_t kBuffer = 1 << 16;
  bool Drain() {
    if (end_ == 0) return true;
    size_t put = 0;
    // A write that takes fewer bytes than asked counts as failed, as on a full disk; the copy
    // would otherwise have a hole.
    if (file_.Write(buf_.data(), end_, &put) != plat::kFsOk || put != end_)
      return Failed(kErrRebuildNotPerformed, "Error writing work file");
    end_ = 0;
    return true;
  }
  // Keeps the first error reported, since a later one is often just its consequence, and returns
  // false so that callers can pass it straight on.
  bool Failed(int16_t code, const char* what) {
    if (!Err_Flag()) Err_Report(code, what);
    return false;
  }
  plat::File file_;
  std::string path_;
  std::vector<uint8_t> buf_;
  // While writing, end_ is the number of bytes waiting and pos_ stays 0; while reading, the bytes
  // from pos_ up to end_ are those not yet handed out.
  size_t pos_ = 0, end_ = 0;
  bool reading_ = false;
};

// The copied index: the words (key, data reference, field, reference count)
// in tree order, their references (newest first, documents renumbered), the
// document records that stay in their new order with the checkpoint count of
// each, the checkpoints, and the names with their new numbers.
struct IndexCopy {
  // A full copy, because the old index is closed before Reload needs its settings.
  TIndexHeader header;
  WorkFile words, refs, docs, tags, names;
  int64_t word_count = 0, ref_count = 0, doc_count = 0, name_count = 0;
  // Held in memory because the reference pass settles both after the words file is written; that
  // file still has the old field. Entry i belongs to the i-th word in the file.
  std::vector<int32_t> counts, fields;  // per word: references kept, field

  bool Create(const ShortString& folder) {
    const char* ext[] = {"$1$", "$2$", "$3$", "$5$", "$6$"};
    WorkFile* files[] = {&words, &refs, &docs, &tags, &names};
    // The folder is joined to the name as it is, so it must end with its separator. If one file
    // fails, those already made go with their destructors.
    for (int i = 0; i < 5; ++i)
      if (!files[i]->Create(folder.str() + "KELMWORK." + ext[i])) return false;
    return true;
  }
  bool Rewind() { return words.Rewind() && refs.Rewind() && docs.Rewind() && tags.Rewind() && names.Rewind(); }
};

// One length byte, then the text without a terminator: "THE" takes 4 bytes. The length must
// therefore fit in a byte.
bool PutKey(WorkFile& f, const ShortString& key) {
  const auto n = static_cast<uint8_t>(key.size());
  return f.Put(n) && f.Put(key.view().data(), n);
}
bool GetKey(WorkFile& f, ShortString& key) {
  uint8_t n = 0;
  // Room for the longest text a length byte can announce, 255, so the length read needs no check.
  char text[256];
  if (!f.Get(n) || !f.Get(text, n)) return false;
  key = ShortString(std::string_view(text, n));
  return true;
}

// A step's progress: its padded title as a message line, the percentage as a
// report line whenever it changes, the count and " Done" at the end.
class Step {
 public:
  // A base of 0, as for an index without documents, becomes 1 to keep the division in At valid.
  Step(std::string_view title, int64_t base) : title_(title), base_(base > 0 ? base : 1) {
    if (title_.size() < kTitleWidth) title_.append(kTitleWidth - title_.size(), '.');
    Msg_Line(title_);
  }
  void At(int64_t i) {
    const int pct = static_cast<int>(i * 100 / base_);
    // Sends one line per whole percent instead of one per item. last_ starts at -1 so that 0% is
    // reported too; with a base of 300, items 1 and 2 give 0 and item 3 gives 1.
    if (pct == last_) return;
    last_ = pct;
    std::string p = std::to_string(pct);
    if (p.size() < 2) p.insert(0, 1, ' ');
    Msg_Send_Report(title_ + p + "%");
  }
  void Done(int64_t count) { Msg_Send_Report(title_ + std::to_string(count) + " Done"); }

 private:
  std::string title_;
  int64_t base_;
  int last_ = -1;
};

// Results are ignored because the files are often not there: this runs before a reload as well as
// after a failure.
void RemoveNewFiles(const ShortString& folder) {
  for (const char* ext : kRebuildExtensions) plat::DeleteFile(Rbld_Path(folder, std::string(kRebuildStem) + ext));
}

// Writes the file's data to the device; 0 or the failing step's code.
int SyncFile(const std::string& path) {
  // Opens the finished file again, without creating it, as the block store and the document table
  // have closed theirs by then. A flush error takes precedence over a close error.
  plat::File f;
  int rc = f.Open(path, plat::FileOptionsFromMode(0x12));
  if (rc != plat::kFsOk) return rc;
  rc = f.Flush();
  const int closed = f.Close();
  return rc != plat::kFsOk ? rc : closed;
}

// Documents are read before names and references because both need the renumber table. The words
// are saved first and then read back from the work file to follow their chains. Nothing is written
// to the old index.
bool Extract(IndexCopy& c) {
  c.header = Blk_Header();
  {
    Step step("Extracting Words", Blk_Get_Key_Count(1));
    if (!Vtree_Walk_All_Keys(Db_Word_Tree(), [&](const ShortString& key, int32_t data, int32_t field) {
          step.At(++c.word_count);
          return PutKey(c.words, key) && c.words.Put(data) && c.words.Put(field);
        }))
      return false;
    step.Done(c.word_count);
  }
  const int32_t records = Dt_Record_Count();
  // Old number to new number, with 0 for a record that holds no document; slot 0 is unused as
  // numbers start at 1. With records 2 and 5 of six empty, slots 1 to 6 become 1, 0, 2, 3, 0, 4.
  std::vector<int32_t> renumber(static_cast<size_t>(records) + 1, 0);
  {
    Step step("Extracting Documents", records);
    for (int32_t i = 1; i <= records && !Err_Flag(); ++i) {
      TDocumentRecord record;
      if (!Dt_Read(i, record)) return false;
      step.At(i);
      if (record.Empty()) continue;
      std::vector<uint8_t> tags;
      const int32_t tag_head = record.I32(TDocumentRecord::kTagHead);
      if (tag_head != 0 && !Tag_Read_Chain(tag_head, tags)) return false;
      // The old block number means nothing in the new file, so the field carries the number of
      // tags instead. Reload uses it to know how much to take from the tags file, then puts the
      // real head there.
      record.SetI32(TDocumentRecord::kTagHead, static_cast<int32_t>(tags.size() / kDocTagSize));
      if (!c.docs.Put(record.bytes, sizeof record.bytes) || !c.tags.Put(tags.data(), tags.size())) return false;
      // The running count is also the new number, so numbers follow the order of the records in
      // the docs file.
      renumber[static_cast<size_t>(i)] = static_cast<int32_t>(++c.doc_count);
    }
    step.Done(c.doc_count);
  }
  if (!Vtree_Walk_All_Keys(Db_Name_Tree(), [&](const ShortString& key, int32_t data, int32_t) {
        // Returning true skips a name without a document and lets the walk go on. The range test
        // comes first because it guards the table lookup.
        if (data < 1 || data > records || renumber[static_cast<size_t>(data)] == 0) return true;
        ++c.name_count;
        return PutKey(c.names, key) && c.names.Put(renumber[static_cast<size_t>(data)]);
      }))
    return false;
  if (Err_Flag()) return false;

  if (Err_Flag() || !c.words.Rewind()) return false;

  Step step("Extracting References", c.word_count);
  c.counts.reserve(static_cast<size_t>(c.word_count));
  c.fields.reserve(static_cast<size_t>(c.word_count));
  for (int64_t i = 1; i <= c.word_count; ++i) {
    ShortString key;
    int32_t data = 0, field = 0, count = 0;
    if (!GetKey(c.words, key) || !c.words.Get(data) || !c.words.Get(field)) return false;
    step.At(i);
    // Common words and words without a chain have nothing to follow; they get a count of 0 and
    // keep their field.
    if (data != kChainCommonWord && data > 0) {
      ChainReader reader;
      reader.Open(data);
      TReference ref;
      bool dropped = false;
      while (reader.Next(ref)) {
        // A reference to a record that holds no document points at nothing.
        if (ref.document < 1 || ref.document > records || renumber[static_cast<size_t>(ref.document)] == 0) {
          dropped = true;
          continue;
        }
        // New numbers rise in the same order as old ones, so the chain stays sorted, newest first,
        // without another sort.
        ref.document = renumber[static_cast<size_t>(ref.document)];
        if (!c.refs.Put(ref)) return false;
        ++count;
      }
      // The loop ends the same way at the end of a chain and at damage, so the reader is asked
      // afterwards which it was.
      if (Err_Flag() || reader.Corrupt()) return false;
      // The field is the number of references less one. A word with two references that loses one
      // gets 0; one that loses both gets -1, and Reload leaves it out.
      if (dropped) field = count - 1;
    }
    c.counts.push_back(count);
    c.fields.push_back(field);
    c.ref_count += count;
  }
  step.Done(c.ref_count);
  return !Err_Flag();
}

// The settings, statistics and creation stamp the rebuilt index keeps.
void CarryHeader(const TIndexHeader& old, TIndexHeader& h, int32_t documents) {
  auto copy = [&](int off, int n) {
    for (int i = 0; i < n; ++i) h.bytes[off + i] = old.bytes[off + i];
  };
  copy(TIndexHeader::kCreated, 4);
  copy(TIndexHeader::kCharClass, 256);
  copy(TIndexHeader::kReserved, 28);
  // The count of live documents, not the old value: emptied records are not carried over.
  h.SetI32(TIndexHeader::kDocumentCount, documents);
  copy(TIndexHeader::kTotalWords, 4);
  copy(TIndexHeader::kIndexedWords, 4);
  copy(TIndexHeader::kCommonWords, 2);
  copy(TIndexHeader::kDrive, 4);  // the drive letter and the int16 beside it
  copy(TIndexHeader::kTitleChecksum, 2);
  copy(TIndexHeader::kDateRecognition, 5);
  copy(TIndexHeader::kLanguage, 1);
  copy(TIndexHeader::kCodePage, 2);
}

// The next block number the reload makes (it frees none).
int32_t NextBlock() { return static_cast<int32_t>(Blk_File_Size('A') / TBlockAddress::kSize); }

// Loads the copy into new, empty files KELMRB.* of the folder; the layout
// records where each kind of block went.
bool Reload(IndexCopy& c, const ShortString& folder, TRebuildLayout& layout) {
  const std::string base = Rbld_Path(folder, kRebuildStem);
  RemoveNewFiles(folder);
  // Also writes out the last buffered part of each work file, so a full disk shows here, before
  // new files are made.
  if (!c.Rewind()) return false;
  Blk_Create_Files(base);
  if (Err_Flag()) return false;
  Blk_Request_Large_Cache();
  Blk_Open_Files(base, true, kShareExclusive);
  if (Err_Flag()) {
    Blk_Close_Files();
    return false;
  }
  TVtreeHandle words, names;
  Vtree_Create(words, 1);
  Vtree_Create(names, 2);
  Dt_Create(base + ".IXC");
  // Must follow the creation of the new files: Blk_Header now gives their header, while c.header
  // still has the old one.
  CarryHeader(c.header, Blk_Header(), static_cast<int32_t>(c.doc_count));
  Msg_Blank_Lines(1);
  Msg_Line("Database reinitialised");
  Msg_Blank_Lines(1);
  Blk_Begin_Update();

  struct Word {
    ShortString key;
    int32_t data = 0, field = 0, count = 0;
  };
  // Position in counts and fields, moving in step with the words file; it has to go back to 0
  // whenever that file is rewound.
  int64_t at = 0;
  auto next_word = [&](Word& w) {
    if (!GetKey(c.words, w.key) || !c.words.Get(w.data) || !c.words.Get(w.field)) return false;
    w.count = c.counts[static_cast<size_t>(at)];
    w.field = c.fields[static_cast<size_t>(at)];
    ++at;
    return true;
  };
  std::vector<int32_t> heads;
  heads.reserve(static_cast<size_t>(c.word_count));
  layout.chains_first = NextBlock();
  if (!Err_Flag()) {
    Step step("Reloading References", c.ref_count);
    int64_t done = 0;
    std::vector<TReference> refs;
    Word w;
    for (int64_t i = 0; i < c.word_count && !Err_Flag(); ++i) {
      if (!next_word(w)) break;
      if (w.count <= 0) {
        // Keeps heads aligned with the words, one entry each. It stands here for common words and
        // also for words that lost their references, which the next pass drops by looking at the
        // old data value.
        heads.push_back(kChainCommonWord);
        continue;
      }
      refs.resize(static_cast<size_t>(w.count));
      if (!c.refs.Get(refs.data(), refs.size() * sizeof(TReference))) break;
      ChainAppender chain;
      chain.Begin(0, w.key.view());
      // The copy is newest first while a chain is built oldest first, so it is added backwards:
      // documents 4, 3, 2, 1 go in as 1, 2, 3, 4.
      for (auto r = refs.rbegin(); r != refs.rend(); ++r) chain.Add(r->document, r->paragraph, r->word);
      heads.push_back(chain.Finish());
      done += w.count;
      step.At(done);
    }
    step.Done(done);
  }
  // The last number is inclusive, so a kind without blocks ends one below its start, for example
  // first 12 and last 11.
  layout.chains_last = NextBlock() - 1;
  layout.words_first = NextBlock();
  at = 0;
  if (!Err_Flag() && c.words.Rewind()) {
    Step step("Reloading Words", c.word_count);
    int64_t n = 0;
    Word w;
    for (int64_t i = 0; i < c.word_count && !Err_Flag(); ++i) {
      if (!next_word(w)) break;
      // A word whose every reference went with its documents goes too.
      if (w.data != kChainCommonWord && w.count == 0) continue;
      // The tree takes the count and gives back one less on lookup, hence the + 1: a field of 3
      // goes in as 4. The internal error is raised when the insert failed without reporting one
      // itself.
      if (!Vtree_Insert_Key(words, heads[static_cast<size_t>(i)], w.field + 1, w.key) && !Err_Flag())
        Err_Internal("HwRbuild-01");
      step.At(++n);
    }
    step.Done(n);
  }
  layout.words_last = NextBlock() - 1;
  layout.names_first = NextBlock();
  if (!Err_Flag()) {
    Step step("Reloading Document Names", c.name_count);
    for (int64_t n = 1; n <= c.name_count && !Err_Flag(); ++n) {
      ShortString key;
      int32_t doc = 0;
      if (!GetKey(c.names, key) || !c.names.Get(doc)) break;
      if (!Vtree_Insert_Key(names, doc, 1, key) && !Err_Flag()) Err_Internal("HwRbuild-02");
      step.At(n);
    }
    step.Done(c.name_count);
  }
  layout.names_last = NextBlock() - 1;
  layout.tags_first = NextBlock();
  if (!Err_Flag()) {
    Step step("Reloading Document Details", c.doc_count);
    std::vector<uint8_t> tags;
    // Records come back in the order Extract numbered them, so k is the new number that the names
    // and references already use.
    for (int32_t k = 1; k <= c.doc_count && !Err_Flag(); ++k) {
      TDocumentRecord record;
      if (!c.docs.Get(record.bytes, sizeof record.bytes)) break;
      const int32_t count = record.I32(TDocumentRecord::kTagHead);
      // Takes the borrowed count out again; a document without tags is written with head 0.
      record.SetI32(TDocumentRecord::kTagHead, 0);
      if (count > 0) {
        tags.resize(static_cast<size_t>(count) * kDocTagSize);
        if (!c.tags.Get(tags.data(), tags.size())) break;
        int32_t head = 0;
        Tag_Store_Chain(head, tags.data(), count);
        record.SetI32(TDocumentRecord::kTagHead, head);
      }
      if (!Err_Flag() && !Dt_Write(k, record)) Err_Report(kErrIO, "Writing Work File");
      step.At(k);
    }
    step.Done(c.doc_count);
  }
  layout.tags_last = NextBlock() - 1;
  Blk_End_Update();
  Vtree_Close(words);
  Vtree_Close(names);
  // Read after the update has ended but before the files close, while the header is still that of
  // the new index.
  layout.update_count = Blk_Header().I16(TIndexHeader::kUpdateCount);
  Blk_Close_Files();
  if (!Dt_Flush() && !Err_Flag()) Err_Report(kErrIO, "Writing Work File");
  Dt_Close();
  // Syncing waits until both stores have closed their files, so that it covers their last writes.
  // A failure here keeps Install from running.
  if (!Err_Flag())
    for (const char* ext : kRebuildExtensions)
      if (const int rc = SyncFile(base + ext); rc != 0 && !Err_Flag())
        Err_Report(kErrRebuildNotPerformed, "Error writing work file");
  return !Err_Flag();
}

// Puts the synced KELMRB.* files in place. The marker says they are complete:
// from there on an interrupted install is finished by the next open.
bool Install(const ShortString& folder) {
  // Readers hold the old files open: a rename over one of them would fail
  // half way, so the install waits for a rebuild that has the index alone.
  for (const char* ext : kRebuildExtensions) {
    plat::File f;
    // Tries the access a replacement needs before anything is changed. Whatever the cause, a file
    // that can't be opened is reported as in use and the new files are dropped.
    if (f.Open(Rbld_Path(folder, std::string("KELM") + ext), plat::FileOptionsFromMode(0x12)) != plat::kFsOk) {
      RemoveNewFiles(folder);
      Err_Report(kErrNotExclusive, "   (index in use)");
      return false;
    }
  }
  {
    plat::File marker;
    int rc = marker.Open(Rbld_Path(folder, kRebuildMarker), plat::FileOptionsFromMode(0x12, plat::FileCreate::kCreateAlways));
    if (rc == plat::kFsOk) rc = marker.Flush();
    const int closed = marker.Close();
    if (rc != plat::kFsOk || closed != plat::kFsOk) {
      // A marker left behind would make the next open install files although this command reported
      // failure.
      plat::DeleteFile(Rbld_Path(folder, kRebuildMarker));
      Err_Report(kErrRebuildNotPerformed, "Cannot create work files");
      return false;
    }
  }
  // The marker's directory entry should reach the device before the renames do, or an interruption
  // could leave a mixed set without a marker.
  plat::SyncDirectory(folder.view());
  Idx_Test_Count_Write();
  // The renames are done by the same routine that finishes an interrupted install, so both cases
  // take one path.
  Rbld_Recover(folder.view());
  return !Err_Flag();
}

// The rebuilt files (at most the old ones' size) and the work files (the
// document records again, 8 bytes a reference) beside the old index.
bool EnoughDiskSpace(const ShortString& folder) {
  const int64_t table = static_cast<int64_t>(Dt_Record_Count()) * Dt_Record_Size();
  const int64_t required = Blk_File_Size('A') + Blk_File_Size('B') + 2 * table + 16384 +
                           4 * static_cast<int64_t>(Dt_Record_Count()) +
                           8 * static_cast<int64_t>(static_cast<uint32_t>(Blk_Header().I32(TIndexHeader::kIndexedWords)));
  uint64_t free = FreeSpaceForTest();
  if (free == 0) {
    plat::DiskSpace space;
    if (plat::GetDiskSpace(folder.view(), &space) != 0) return true;  // unknown: the writes tell
    free = space.free_bytes;
  }
  // Free space exactly equal to the need is refused.
  if (static_cast<uint64_t>(required) < free) return true;
  Err_Report(kErrRebuildNotPerformed, std::to_string(required / 1000 + 1) + "k free disk space required");
  return false;
}

}  // namespace

void Rbld_Set_Free_Space_For_Test(uint64_t bytes) { FreeSpaceForTest() = bytes; }

// Runs in stages: copy and reload under the update lock, release it, then install and perhaps
// pack. Stages report through the error flag, which is tested between them; until Install the old
// files are left as they were.
void Rbld_Optimize() {
  const bool cd = Zud_Word(2).view() == "CD";
  // COMPRESS counts only after CD.
  const bool compress = cd && Zud_Word(3).view() == "COMPRESS";
  const ShortString folder = Path_Current_Dir();
  if (Db_Cfg_Has_Includes((folder + kCfgFileName).view())) {
    Err_Report(kErrNotice, "Cannot update a chained index, access each link individually");
    return;
  }
  // Finishes an earlier install that has its marker. This must come before Reload, which deletes
  // KELMRB.* files and would take away those still waiting to be renamed.
  Rbld_Recover(folder.view());
  if (Err_Flag()) return;
  auto copy = std::make_unique<IndexCopy>();
  TRebuildLayout layout;
  {
    // The journal is the update lock; nothing writes the old files.
    JnlScope lock((folder + "KELM").view(), JnlKind::kRollback);
    if (!lock.begun()) return;
    Db_Set_Folder("");
    Db_Open(false, kShareUpdate);
    if (Err_Flag()) return;
    Msg_Line("Optimizing Database...");
    Msg_Blank_Lines(1);
    const TIndexHeader& h = Blk_Header();
    // The refusals set the error flag rather than return, so the index is still closed below
    // before the command ends.
    if (h.bytes[TIndexHeader::kPacked] == 1) {
      Err_Report(kErrNotice, "Index has been CD-Optimized and cannot be updated. Recreate.");
    } else if (h.bytes[TIndexHeader::kUpdating] != 0) {
      Err_Report(kErrCorruptIndex, "The index is incomplete; rebuild not performed");
    } else if (EnoughDiskSpace(folder) && copy->Create(folder)) {
      Extract(*copy);
    }
    // The old index has to be closed first, since Reload opens the new files through the same
    // block store.
    Db_Close();
    if (!Err_Flag()) Reload(*copy, folder, layout);
    if (Err_Flag()) {
      RemoveNewFiles(folder);
      return;
    }
    // Reached once the new files are complete, closed and synced; earlier returns leave the scope
    // without a commit.
    lock.commit();
  }
  // The work files go before the new index is put in place (and packed).
  copy.reset();
  // Another update may have begun since the lock went: its index stays.
  if (Jnl_Recover((folder + "KELM").view()) != JnlFound::kNone || Err_Flag()) {
    RemoveNewFiles(folder);
    if (!Err_Flag()) Err_Report(kErrNotExclusive, "   (update running)");
    return;
  }
  if (!Install(folder)) return;
  if (cd) {
    // Packs the index already in place, using the block ranges from Reload. If it fails, the
    // completion message is not shown.
    Rbld_Cd_Optimize(folder, layout, compress);
    if (Err_Flag()) return;
  }
  Msg_Blank_Lines(1);
  Msg_Line("Optimize Complete.");
}

}  // namespace kelm
