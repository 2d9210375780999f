// The concording run: documents added to an index open for update. The caller
// starts the run, hands over one queued document at a time and closes the
// run. Each document is read through the line layer; it gets the next
// document number, its words become index keys (common words dropped, date
// and number keys added), it gets a title and a reader checkpoint every 18
// display lines, and its references collect in the reference batch, which
// reaches the index in merges (engine/index/update/index_merge.h).
//
// Work files of the run (swap folder): KELM.$1$ the reference runs,
// KELM.$2$ the records of documents read to their end (TConcordDocRecord),
// KELM.$3$ the checkpoints (TDocTag) in reading order, each document's list
// ended by an all-zero record. KELM.LOG (current folder) lists documents that
// failed to open or were found corrupt; it is erased at the start of a run.
//
// Call order: Idx_Start_Run, any number of Idx_Concord_File, Idx_Close_Run
// (or Idx_Erase_Work_Files to discard the run). The database stays open and
// unswitched for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "engine/core/strings/short_string.h"
#include "engine/index/database/document_record.h"
#include "engine/index/scan/scan_record.h"

namespace kelm {

// TConcordDocRecord (633 bytes): the record of the document being read, and
// of KELM.$2$. Bytes 0-611 are the TDocumentRecord finally written to
// KELM.IXC; during indexing:
//   612 byte   stored: 1 once written to KELM.IXC (the document counts in the header)
//   613 int32  document number (-1 in the live record between documents)
//   617 int32  record number of the document's first checkpoint in KELM.$3$, -1 none
//   621 4      link while waiting in memory (meaningless in the file; 0)
//   625 int32  words already added to the header totals
//   629 int32  indexed words already added to the header totals
//   632 byte   0
struct TConcordDocRecord {
  static constexpr int kSize = 633;
  static constexpr int kStored = 612;
  static constexpr int kDocNumber = 613;
  static constexpr int kFirstTag = 617;
  static constexpr int kLink = 621;
  static constexpr int kCountedWords = 625;
  static constexpr int kCountedIndexed = 629;
  static constexpr int kSpare = 632;

  TDocumentRecord doc;                                  // bytes 0-611
  ByteRecord<kSize - kDocRecordSize> tail;              // bytes 612-632, at offsets less 612

  uint8_t* Bytes() { return doc.bytes; }  // the whole record: doc and tail are contiguous
  bool Stored() const { return tail.bytes[kStored - kDocRecordSize] != 0; }
  void SetStored(bool v) { tail.bytes[kStored - kDocRecordSize] = v ? 1 : 0; }
  int32_t DocNumber() const { return tail.I32(kDocNumber - kDocRecordSize); }
  void SetDocNumber(int32_t v) { tail.SetI32(kDocNumber - kDocRecordSize, v); }
  int32_t FirstTag() const { return tail.I32(kFirstTag - kDocRecordSize); }
  void SetFirstTag(int32_t v) { tail.SetI32(kFirstTag - kDocRecordSize, v); }
  int32_t CountedWords() const { return tail.I32(kCountedWords - kDocRecordSize); }
  void SetCountedWords(int32_t v) { tail.SetI32(kCountedWords - kDocRecordSize, v); }
  int32_t CountedIndexed() const { return tail.I32(kCountedIndexed - kDocRecordSize); }
  void SetCountedIndexed(int32_t v) { tail.SetI32(kCountedIndexed - kDocRecordSize, v); }
};
static_assert(sizeof(TConcordDocRecord) == TConcordDocRecord::kSize && TConcordDocRecord::kSize == 633);
static_assert(offsetof(TConcordDocRecord, tail) == TConcordDocRecord::kStored);

// The caller's routine called for each document once its record is filled:
// (1, the live TConcordDocRecord, its title at offset 256). It may change both.
using TConcordHook = void (*)(int32_t kind, void* record, unsigned char* title);

// Counters of the run, shown in the 'F' message; the update driver counts
// documents indexed, failed and remaining and the words of each document.
struct IdxRunStats {
  int32_t documents_indexed = 0;
  int32_t words = 0;               // words processed before the current document
  int32_t remaining = 0;
  int32_t start_ms = 0;            // start of the run on the engine's clock
  int64_t free_disk = 0;           // free bytes of the current drive
  int32_t open_failures = 0;
  std::string last_failure;        // open status of the last document that failed
  int32_t current_words = 0;       // words of the document being read
  int32_t read_apart = 0;          // documents a worker read (IdxReadAhead)
};
IdxRunStats& Idx_Run_Stats();

// The run. Idx_Start_Run: `remaining` documents are queued (the scan's new
// and changed documents; 0 when unknown).
void Idx_Start_Run(int32_t remaining = 0);
// Reads one queued document; the new document number, or 0 when it could not
// be opened (no number is used up).
int32_t Idx_Concord_File(const TScanRecord& queued);

// The keys the document of a record gives when it is read now, on the
// caller's thread: its words, dates and number phrases, and its file-name
// words when the open index takes them. False when it does not open or
// read to its end; its errors are not left behind.
bool Idx_Read_Document_Keys(const TDocumentRecord& record, std::set<std::string>* keys);
// Final merge, messages, work files erased.
void Idx_Close_Run();

// Reading ahead: the queued documents of a run read on worker threads, each
// in a copy of the caller's state, while the caller, the one writer, gives
// them their numbers and merges their references in scan order. What a
// worker read is replayed at the document's turn, so the index files and
// every host message, ping, interrupt check and callback are those of reading
// on the caller's thread, and happen there. A document that only the caller
// may read (doc_dispatch.h: Doc_Can_Read_Apart) is read there at its turn.
// With 1 worker nothing runs apart: each record is read as it is taken.
class IdxReadAhead {
 public:
  // The next queued record in scan order: 1, 0 at the end, -1 when it could
  // not be read (the caller reports that at its turn).
  using NextRecord = int (*)(void* context, TScanRecord& record);

  // `workers` 0: Idx_Read_Workers(). Needs a started run.
  explicit IdxReadAhead(int32_t workers = 0);
  // Stops the workers; documents read ahead and not concorded are dropped
  // without a message (closed, their temporary copies erased).
  ~IdxReadAhead();
  IdxReadAhead(const IdxReadAhead&) = delete;
  IdxReadAhead& operator=(const IdxReadAhead&) = delete;

  // Takes records while there is room (count and bytes of what is read ahead).
  void Fill(NextRecord next, void* context);
  bool Empty() const;
  // The record whose turn it is, and whether it could not be read.
  const TScanRecord& Front() const;
  bool Front_Failed() const;
  // Concords the front record (Idx_Concord_File's result) and drops it.
  int32_t Concord_Front();
  int32_t Workers() const;

  struct Impl;

 private:
  Impl* impl_;
};

// Workers of a read-ahead: Worker_Count_Setting when set (1: none apart),
// else Idx_Set_Read_Workers, else the machine's hardware threads.
int32_t Idx_Read_Workers();
void Idx_Set_Read_Workers(int32_t workers);  // 0: from the machine
// Ends the run without a final merge (the update driver's discard).
void Idx_Erase_Work_Files();
bool Idx_Run_Active();
// 'F' when at least 6 ticks passed since the last 'F' or 'H'.
void Idx_Show_Read_Stats();
// Called by document input for a document that yields more words than bytes.
void Idx_Report_Corrupt_Document();
// The bytes a batch of references can hold (the update driver's disk test).
int64_t Idx_Pool_Bytes();
// The document number last assigned by the run (records of KELM.IXC at its
// start, plus one for each document added); after the run, that of the last.
int32_t Idx_Highest_Document();

// What Set_Concord_From_File_Option keeps for the exported Concord_From_File
// (class text at most 12 characters), and the instance's hook.
void Idx_Set_Concord_Option(int16_t flags, std::string_view class_text);
int16_t Idx_Concord_Option_Flags();
ShortString Idx_Concord_Option_Class();
void Idx_Set_Callback_Hook(TConcordHook hook);

// A transaction's content file and value for the next Idx_Concord_File
// (cleared by it either way).
void Idx_Set_Pending_Content(std::string_view content_file, int32_t transaction_value);

// Pool pages of the next run's batch (0: the standard 300). Tests use it to
// force runs and merges with small corpora.
void Idx_Set_Pool_Pages(int32_t pages);

}  // namespace kelm
