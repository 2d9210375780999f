/*
 * Carries one indexing run from start to close: it sets up the run's work files, stores finished
 * document records in the index when the reference batch merges, and reports progress to the host.
 * The functions share the ConcordState reached through St(), whose run pointer is set between
 * Idx_Start_Run and Idx_Erase_Work_Files. A merge calls back through hooks: StoreDocuments writes
 * the records and checkpoints, OnStage sends messages and StopWriting reports the error flag.
 * Idx_Flush and Idx_Batch_Full move the waiting records to their work file before handing over to
 * the batch, and empty the work files only after a merge went through.
 */
#include "engine/index/update/concording_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/core/dos_date.h"
#include "engine/core/files/dos_files.h"
#include "engine/core/error.h"
#include "engine/core/config/format_registry.h"
#include "engine/core/host_messages.h"
#include "engine/core/config/index_config.h"
#include "engine/core/instance_state.h"
#include "engine/core/files/path_forms.h"
#include "engine/core/files/paths.h"
#include "engine/core/strings/string_utils.h"
#include "engine/index/store/block_store.h"
#include "engine/index/update/concording_run_internal.h"
#include "engine/index/database/database.h"
#include "engine/index/update/index_merge.h"
#include "engine/index/chains/tag_chain.h"
#include "engine/index/update/vtree_word_tree.h"
#include "engine/input/dispatch/document_time_stamp.h"
#include "engine/input/input_settings.h"
#include "engine/input/line_layer.h"
#include "engine/input/bridges/viewer_bridge.h"
#include "engine/input/zip/zip_kept_copy.h"
#include "engine/text/date_words.h"
#include "engine/text/number_words.h"
#include "engine/text/query_tokenizer.h"
#include "platform/fs/file_ops.h"

namespace kelm {
namespace {

// Smallest gaps in ticks between progress messages while reading and while merging. Both are
// measured from the same last_stats_tick, so an 'F' also delays the next 'H' and the reverse.
constexpr int32_t kReadStatsTicks = 6;
constexpr int32_t kMergeStatsTicks = 8;
constexpr int kStatsBlanks = 56;

// Formats the time since start_ms as hh:mm:ss. 3,725,000 ms gives 3725 seconds and so "01:02:05";
// the hours wrap to 00 after 99, which keeps the text at eight characters.
std::string Elapsed(int32_t start_ms) {
  const uint32_t secs = Clock_Elapsed(start_ms, Clock_Milliseconds()) / 1000;
  char b[16];
  std::snprintf(b, sizeof b, "%02u:%02u:%02u", (secs / 3600) % 100, (secs / 60) % 60, secs % 60);
  return b;
}

// Both limits are inclusive and the k form drops the fraction: 1024 gives "1024", 1536 gives "1k",
// 1048576 gives "1024k" and 1572864 gives "1.5M".
std::string DiskText(int64_t n) {
  char b[32];
  if (n <= 1024) {
    std::snprintf(b, sizeof b, "%lld", static_cast<long long>(n));
  } else if (n <= 1048576) {
    std::snprintf(b, sizeof b, "%lldk", static_cast<long long>(n / 1024));
  } else {
    std::snprintf(b, sizeof b, "%.1fM", static_cast<double>(n) / 1048576.0);
  }
  return b;
}

// The 'F' and 'H' data area: 56 blanks, then three int32 counters, a clock
// text at +12, a text at +32 and an int32 at +52.
void SendStats(char kind, int32_t a, int32_t b, int32_t c, const std::string& clock, const std::string& text,
               int32_t d) {
  uint8_t data[kStatsBlanks];
  std::memset(data, ' ', sizeof data);
  StoreLe32(data + 0, a);
  StoreLe32(data + 4, b);
  StoreLe32(data + 8, c);
  // A text is cut to 19 characters so that its closing zero still fits before the next field: 12 +
  // 19 = 31 lies just before the text at 32, and 32 + 19 = 51 just before the counter at 52.
  const size_t nc = std::min<size_t>(clock.size(), 19);
  std::memcpy(data + 12, clock.data(), nc);
  data[12 + nc] = 0;
  const size_t nt = std::min<size_t>(text.size(), 19);
  std::memcpy(data + 32, text.data(), nt);
  data[32 + nt] = 0;
  StoreLe32(data + 52, d);
  Msg_Send_Data(kind, data, sizeof data);
}

}  // namespace

ConcordState& St() { return State<ConcordState>(); }
void SendFreeDisk() { St().stats.free_disk = Dos_Disk_Free(0); }

// ---- work files ----

bool WorkFile::Create(const std::string& folder, const char* name, int32_t record_size) {
  name_ = name;
  path_ = folder + name;
  size_ = record_size;
  // records_ counts everything appended and written_ what has reached the disk; the records
  // between the two are held in pending_. The other methods rely on this split.
  records_ = written_ = 0;
  pending_.clear();
  plat::FileOptions o;
  o.access = plat::FileAccess::kReadWrite;
  o.create = plat::FileCreate::kCreateAlways;
  o.mode = 0600;
  o.no_follow = true;
  const int rc = file_.Open(path_, o);
  if (rc != 0) {
    Err_Report(kErrFileCreate, name_ + " RC=" + std::to_string(rc));
    return false;
  }
  return true;
}

// Size at which Append writes the buffer out. With 633-byte records that happens at the 104th,
// when the buffer reaches 65,832 bytes.
constexpr size_t kWorkBuffer = 64 * 1024;

bool WorkFile::Flush() {
  if (pending_.empty()) return true;
  size_t done = 0;
  const int rc = file_.WriteAt(written_ * size_, pending_.data(), pending_.size(), &done);
  // A short write counts as a failure too. pending_ and written_ then stay as they were, so Read
  // still finds those records in memory.
  if (rc != 0 || done != pending_.size()) {
    Err_Report(kErrWrite, flush_detail_.empty() ? name_ : flush_detail_ + std::to_string(rc));
    return false;
  }
  written_ = records_;
  pending_.clear();
  return true;
}

bool WorkFile::Append(const void* record, const char* detail) {
  // The detail is kept for later flushes, since the write that fails may come many appends after
  // the one that named it.
  if (detail) flush_detail_ = detail;
  const auto* p = static_cast<const uint8_t*>(record);
  pending_.insert(pending_.end(), p, p + size_);
  ++records_;
  if (pending_.size() >= kWorkBuffer) return Flush();
  return true;
}

bool WorkFile::Read(int64_t n, void* record) {
  // Records not yet on disk are copied from the buffer, so a caller need not flush before reading.
  // With written_ 100 and records_ 103, record 101 is the second one in pending_.
  if (n >= written_ && n < records_) {
    std::memcpy(record, pending_.data() + (n - written_) * size_, static_cast<size_t>(size_));
    return true;
  }
  size_t done = 0;
  const int rc = file_.ReadAt(n * size_, record, static_cast<size_t>(size_), &done);
  if (rc != 0 || done != static_cast<size_t>(size_)) {
    Err_Report(kErrRead, name_);
    return false;
  }
  return true;
}

// Drops buffered and written records alike but keeps the file open, so the next Append becomes
// record 0. Record numbers taken earlier no longer hold.
bool WorkFile::Empty_File() {
  pending_.clear();
  written_ = records_ = 0;
  const int rc = file_.Truncate(0);
  if (rc != 0) {
    Err_Report(kErrIO, "B/" + std::to_string(rc) + " " + name_);
    return false;
  }
  return true;
}

void WorkFile::Erase() {
  // Makes a second call, or a call after a failed Create, do nothing.
  if (!file_.is_open()) return;
  file_.Close();
  plat::DeleteFile(path_);
}

// ---- the run's log and messages ----

void Idx_Log_Line(std::string_view line) {
  plat::File f;
  plat::FileOptions o;
  o.access = plat::FileAccess::kReadWrite;
  o.create = plat::FileCreate::kOpenAlways;
  if (f.Open("KELM.LOG", o) != 0) {
    o.create = plat::FileCreate::kCreateAlways;
    if (f.Open("KELM.LOG", o) != 0) return;
  }
  // Goes to the end of the file so that each line is added after those already logged.
  f.Seek(0, 2);
  std::string text(line);
  text += "\r\n";
  size_t done = 0;
  f.Write(text.data(), text.size(), &done);
}

void Idx_Send_Read_Stats(bool force) {
  ConcordState& st = St();
  ConcordRun* run = st.run;
  const int32_t now = Msg_Tick();
  // The unsigned comparison makes a clock that has stepped back count as a large gap, so messages
  // are not held up. Without a run there is no last tick to compare with, and the message is sent
  // at once.
  if (run && !force && static_cast<uint32_t>(now - run->last_stats_tick) < kReadStatsTicks) return;
  if (run) run->last_stats_tick = now;
  const IdxRunStats& s = st.stats;
  SendStats('F', s.documents_indexed, s.words + s.current_words, s.remaining, Elapsed(s.start_ms),
            DiskText(s.free_disk), s.open_failures);
}

void Idx_Show_Read_Stats() { Idx_Send_Read_Stats(false); }

namespace {

void SendMergeStats(ConcordRun& run) {
  const int32_t now = Msg_Tick();
  if (static_cast<uint32_t>(now - run.last_stats_tick) < kMergeStatsTicks) return;
  run.last_stats_tick = now;
  const IndexMergeStats& m = run.batch->Stats();
  // Multiplies before dividing to keep whole percents: 50 of 200 gives 25. Nothing to merge gives
  // 0 instead of a division by zero.
  const int64_t pct = m.to_merge > 0 ? m.merged * 100 / m.to_merge : 0;
  const IdxRunStats& s = St().stats;
  SendStats('H', static_cast<int32_t>(pct), static_cast<int32_t>(m.merged), static_cast<int32_t>(m.to_merge),
            Elapsed(s.start_ms), std::to_string(run.h_base + s.words + s.current_words), m.new_words);
}

void OnStage(char kind) {
  ConcordRun* run = St().run;
  if (!run) return;
  switch (kind) {
    case 'G':
    case 'E':
      // Takes the header's word total afresh at this stage, as the base of the word count that
      // SendMergeStats shows.
      if (kind == 'E') run->h_base = Blk_Header().I32(TIndexHeader::kTotalWords);
      Msg_Send_Code(kind, "");
      break;
    case 'H':
      SendMergeStats(*run);
      break;
    default:
      SendFreeDisk();
      Idx_Show_Read_Stats();
      break;
  }
}

bool StopWriting() { return Err_Flag(); }

}  // namespace

// ---- storing document records ----

void Idx_Store_Doc_Record(TConcordDocRecord& rec, bool force) {
  ConcordRun& run = *St().run;
  TDocumentRecord& doc = rec.doc;
  const int32_t number = rec.DocNumber();
  // 1. The checkpoints of the record from KELM.$3$ into its tag chain.
  if (rec.FirstTag() >= 0 && (force || doc.Lines() >= kTagMinLines)) {
    std::vector<uint8_t> tags;
    TDocTag t;
    for (int64_t n = rec.FirstTag(); n < run.tags.Records(); ++n) {
      if (!run.tags.Read(n, t.bytes)) return;
      if (t.IsEndMark()) break;
      tags.insert(tags.end(), t.bytes, t.bytes + TDocTag::kSize);
    }
    if (!tags.empty()) {
      int32_t head = doc.TagHead();
      // The chain's head is passed in a local and put back into the record afterwards, so that new
      // checkpoints join the chain an earlier merge may have stored.
      Tag_Store_Chain(head, tags.data(), static_cast<int32_t>(tags.size() / TDocTag::kSize));
      doc.SetTagHead(head);
      if (Err_Flag()) return;
    }
  }
  // 2-3. The name leads to this number; a second document of the same name
  // takes it over, and that is reported.
  const ShortString name = doc.Name();
  ShortString key = name;
  const bool added = Vtree_Insert_Key(Db_Name_Tree(), number, 0, key);
  if (Err_Flag()) return;
  // A record stored by an earlier merge finds its own name in the tree, so only a first store that
  // meets an existing name is reported.
  if (!added && !rec.Stored()) {
    const std::string line = "CRITICAL ERROR: NON-UNIQUE " + name.str();
    Msg_Line(line);
    Idx_Log_Line(line);
    const ShortString title = doc.Title();
    if (!title.empty()) {
      const std::string tline = "    Title: " + title.str();
      Msg_Line(tline);
      Idx_Log_Line(tline);
    }
  }
  // 4. A short complete document keeps no checkpoints.
  if (doc.Complete() && doc.TagHead() != 0 && doc.Lines() < kTagMinLines) {
    int32_t head = doc.TagHead();
    Tag_Free_Chain(head);
    doc.SetTagHead(head);
    if (Err_Flag()) return;
  }
  // 5-6. The record, and the header's counts (totals by difference, so a
  // record stored twice counts once).
  Db_Write_Doc_Record(doc, number);
  if (Err_Flag()) return;
  TIndexHeader& h = Blk_Header();
  if (!rec.Stored()) h.SetI32(TIndexHeader::kDocumentCount, h.I32(TIndexHeader::kDocumentCount) + 1);
  // Example: a document merged at 500 words adds 500; finished later at 800, with 500 already
  // counted, it adds 300. The counted values must be updated after these sums, not before.
  h.SetI32(TIndexHeader::kTotalWords,
           int64_t{h.I32(TIndexHeader::kTotalWords)} + doc.WordsRead() - rec.CountedWords());
  h.SetI32(TIndexHeader::kIndexedWords,
           int64_t{h.I32(TIndexHeader::kIndexedWords)} + doc.IndexedWords() - rec.CountedIndexed());
  rec.SetCountedWords(doc.WordsRead());
  rec.SetCountedIndexed(doc.IndexedWords());
  rec.SetStored(true);
}

namespace {

// The merge's first step inside the update phase: every record of KELM.$2$,
// then the document still being read.
void StoreDocuments() {
  ConcordRun& run = *St().run;
  TDocTag end;
  // Closes the checkpoint list of a document still being read, which has no end mark yet.
  if (!run.tags.Append(end.bytes, "KELM.$3$ rc=")) return;
  run.since_merge = 0;
  TConcordDocRecord rec;
  for (int64_t n = 0; n < run.docs.Records(); ++n) {
    if (!run.docs.Read(n, rec.Bytes())) return;
    if (n % 16 == 15) Idx_Show_Read_Stats();
    // Records reach this work file only once their document has been read to its end, unlike
    // run.live below.
    rec.doc.SetComplete(true);
    Idx_Store_Doc_Record(rec, false);
    if (Err_Flag()) return;
  }
  if (run.in_progress) {
    Idx_Store_Doc_Record(run.live, true);
    run.live.SetFirstTag(-1);  // new checkpoints start in the emptied KELM.$3$
  }
}

// The waiting records go to KELM.$2$ before any run is written.
bool MoveWaiting(ConcordRun& run) {
  for (const TConcordDocRecord& r : run.waiting) {
    // Bytes() is not const, so the record is copied before its bytes are taken.
    TConcordDocRecord copy = r;
    if (!run.docs.Append(copy.Bytes(), nullptr)) return false;
  }
  run.waiting.clear();
  return true;
}

// After a merge that went through: the backup of an intermediate merge, then
// the two work files of this module are emptied.
void AfterMerge(ConcordRun& run, bool intermediate) {
  if (intermediate && Cfg().auto_index_backup > 0) Db_Backup_Index();
  // On an error, including one from the backup, the work files keep their contents.
  if (Err_Flag()) return;
  if (!run.tags.Empty_File()) return;
  run.docs.Empty_File();
}

// The running counts are kept in the run while a document is read. They must be in the live record
// before a merge, because Idx_Store_Doc_Record takes the header totals from it.
void SyncLiveCounts(ConcordRun& run) {
  run.live.doc.SetWordsRead(run.doc_words);
  run.live.doc.SetIndexedWords(run.doc_indexed);
  St().stats.current_words = run.doc_words;
}

}  // namespace

void Idx_Flush(bool intermediate) {
  ConcordRun& run = *St().run;
  if (run.in_progress) SyncLiveCounts(run);
  // Comparing the merge count before and after shows whether the batch really merged. If it did
  // not, the records and checkpoints are still needed by a later merge and must stay in the work
  // files.
  const int32_t merges = run.batch->Stats().merges;
  SendFreeDisk();
  if (!MoveWaiting(run)) return;
  run.batch->Flush(intermediate);
  if (run.batch->Stats().merges != merges) AfterMerge(run, intermediate);
  SendFreeDisk();
  Idx_Show_Read_Stats();
}

void Idx_Batch_Full() {
  ConcordRun& run = *St().run;
  if (run.in_progress) SyncLiveCounts(run);
  const int32_t merges = run.batch->Stats().merges;
  // Counted before the waiting records are moved: with 10 records in the file and 3 waiting, r2 is
  // 10.
  const int64_t r2 = run.docs.Records(), r3 = run.tags.Records();
  SendFreeDisk();
  if (!MoveWaiting(run)) return;
  run.batch->Batch_Full(r2, r3);
  if (run.batch->Stats().merges != merges) AfterMerge(run, true);
}

// ---- the run ----

IdxRunStats& Idx_Run_Stats() { return St().stats; }
bool Idx_Run_Active() { return St().run != nullptr; }
int64_t Idx_Pool_Bytes() {
  ConcordState& st = St();
  if (st.run) return st.run->batch->Pool_Bytes();
  // Without a run, answers for the batch the next run would create, using the same choice of pages
  // as Idx_Start_Run.
  return int64_t{st.pool_pages > 0 ? st.pool_pages : kPoolPages} * kPoolPageSize;
}
int32_t Idx_Highest_Document() { return St().run ? St().run->highest : St().last_highest; }

void Idx_Set_Concord_Option(int16_t flags, std::string_view class_text) {
  St().option_flags = flags;
  St().option_class = ShortString(class_text.substr(0, std::min<size_t>(class_text.size(), 12)));
}
int16_t Idx_Concord_Option_Flags() { return St().option_flags; }
ShortString Idx_Concord_Option_Class() { return St().option_class; }
void Idx_Set_Callback_Hook(TConcordHook hook) { St().hook = hook; }
void Idx_Set_Pending_Content(std::string_view content_file, int32_t transaction_value) {
  St().pending_content = ShortString(content_file);
  St().pending_value = transaction_value;
}
void Idx_Set_Pool_Pages(int32_t pages) { St().pool_pages = pages; }

void Idx_Report_Corrupt_Document() { Idx_Report_Corrupt(Rdr().DocumentPath.view()); }

void Idx_Report_Corrupt(std::string_view document_path) {
  const std::string line = "PROBABLE CORRUPT DOCUMENT: " + std::string(document_path);
  Msg_Line(line);
  Idx_Log_Line(line);
  // Makes Idx_Close_Run point the user to the log. Without a run the report is still shown and
  // logged.
  if (ConcordRun* run = St().run) run->read_error = true;
}

void Idx_Start_Run(int32_t remaining) {
  ConcordState& st = St();
  // A run left open is discarded without a final merge, since only one can be active.
  if (st.run) Idx_Erase_Work_Files();
  IdxRunStats& s = st.stats;
  s = IdxRunStats{};
  s.remaining = remaining;
  s.start_ms = Clock_Milliseconds();
  s.free_disk = Dos_Disk_Free(0);
  Wys_Switches().indexing_read = true;  // viewer documents are read for their text
  Zip_Keep_Copies(true);  // an archive attachment is copied once for its members
  auto run = std::make_unique<ConcordRun>();
  // Set this early because the progress messages below look the run up through St(). The
  // unique_ptr keeps ownership until release(); from then on Idx_Erase_Work_Files deletes the run.
  st.run = run.get();
  Msg_Send_Code('E', "");
  Idx_Send_Read_Stats(true);
  // The work files go to the swap folder, else to the current folder of this
  // run (not kept as the instance's swap folder, so a later run in another
  // folder uses its own).
  std::string swap = Path_Swap_Folder().str();
  if (swap.empty()) swap = Path_Current_Dir().str();
  // File names are appended straight to the folder, so it must end in a backslash.
  if (!swap.empty() && swap.back() != '\\') swap += '\\';
  run->swap = swap;
  Msg_Send_Code('E', "");
  if (plat::FileExists("KELM.LOG")) plat::DeleteFile("KELM.LOG");
  run->read_error = false;

  // Created before the batch, which is given a reference to it.
  run->words = std::make_unique<VtreeWordTree>(Db_Word_Tree());
  IndexMergeHooks hooks;
  hooks.store_documents = StoreDocuments;
  hooks.stop = StopWriting;
  hooks.stage = OnStage;
  run->batch = std::make_unique<IndexBatch>(*run->words, hooks, st.pool_pages > 0 ? st.pool_pages : kPoolPages);
  run->live.SetDocNumber(-1);
  run.release();
  ConcordRun& r = *st.run;
  Input_Set_Corrupt_Report_Hook(Idx_Report_Corrupt_Document);
  // A failure here or in the file creation below leaves the run active, so it still has to be
  // ended with Idx_Close_Run or Idx_Erase_Work_Files.
  if (!r.batch->Start(swap)) return;
  r.h_base = Blk_Header().I32(TIndexHeader::kTotalWords);
  r.highest = Db_Record_Count();
  if (!r.docs.Create(swap, "KELM.$2$", TConcordDocRecord::kSize)) return;
  r.tags.Create(swap, "KELM.$3$", static_cast<int32_t>(TDocTag::kSize));
}

void Idx_Erase_Work_Files() {
  ConcordState& st = St();
  ConcordRun* run = st.run;
  if (!run) return;
  if (run->batch) run->batch->Erase_Work_Files();
  run->docs.Erase();
  run->tags.Erase();
  // Saved before the run is deleted, so that Idx_Highest_Document can still answer afterwards.
  st.last_highest = run->highest;
  st.run = nullptr;
  delete run;
  Input_Set_Corrupt_Report_Hook(nullptr);
  // An archive attachment's copy kept for its members goes with the run.
  Zip_Keep_Copies(false);
}

void Idx_Close_Run() {
  ConcordState& st = St();
  if (!st.run) return;
  Idx_Flush(false);
  if (Err_Flag()) Blk_Flush_All();
  Msg_Send_Code('E', "");
  Idx_Show_Read_Stats();
  // Must be read before Idx_Erase_Work_Files, which deletes the run and the flag with it.
  if (st.run->read_error) {
    Msg_Line("");
    Msg_Line("Read errors on some documents. Details can be found in KELM.LOG");
  }
  Msg_Line("");
  Msg_Line("");
  Msg_Line("Indexing Complete.");
  Idx_Erase_Work_Files();
  SendFreeDisk();
  Idx_Send_Read_Stats(true);
}

}  // namespace kelm
