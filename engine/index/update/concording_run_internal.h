// Internal to the concording run: the state of one run and the pieces its
// files share. Not for other modules.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/strings/short_string.h"
#include "engine/index/scan/scan_record.h"
#include "engine/index/update/concord_doc_record.h"
#include "engine/index/update/concord_run_stats.h"
#include "engine/index/update/index_merge.h"
#include "engine/index/update/vtree_word_tree.h"
#include "platform/fs/file.h"

namespace kelm {

// A work file of fixed-size records in the swap folder. Appended records
// collect in memory and reach the file in large writes (a record a line or a
// document would cost a system call each).
class WorkFile {
 public:
  // Creates (or empties) the file; error 2025 "<name> RC=<io>".
  bool Create(const std::string& folder, const char* name, int32_t record_size);
  // Error 2022 with `detail` + the I/O result, or the file's name when null.
  bool Append(const void* record, const char* detail);
  bool Read(int64_t n, void* record);  // error 2026 "<name>"
  bool Empty_File();                   // error 2009 "B/<io> <name>"
  void Erase();                        // closes and deletes the file
  int64_t Records() const { return records_; }

 private:
  bool Flush();

  plat::File file_;
  std::vector<uint8_t> pending_;  // records from `written_` on, not yet in the file
  int64_t written_ = 0;
  std::string name_, path_, flush_detail_;
  int32_t size_ = 1;
  int64_t records_ = 0;
};

// One run: owned by the instance's state through a plain pointer, created by
// Idx_Start_Run and freed by Idx_Erase_Work_Files.
struct ConcordRun {
  std::unique_ptr<VtreeWordTree> words;
  std::unique_ptr<IndexBatch> batch;
  WorkFile docs;  // KELM.$2$
  WorkFile tags;  // KELM.$3$
  std::string swap;  // folder of the work files, ending in "\"
  TConcordDocRecord live;  // the document being read (number -1 between documents)
  bool in_progress = false;
  std::vector<TConcordDocRecord> waiting;  // read to their end, not yet in KELM.$2$
  int32_t highest = 0;
  int32_t since_merge = 0;
  bool read_error = false;
  int32_t last_stats_tick = -1000;  // last 'F' or 'H'
  int32_t last_word_tick = 0;
  int64_t h_base = 0;
  // The document being read.
  int32_t doc_words = 0;
  int32_t doc_indexed = 0;
};

struct ConcordState {
  ConcordRun* run = nullptr;  // the active run; freed by Idx_Erase_Work_Files
  int32_t last_highest = 0;   // the highest document number of the last run
  TConcordHook hook = nullptr;
  int16_t option_flags = 0;
  ShortString option_class;
  ShortString pending_content;
  int32_t pending_value = 0;
  int32_t pool_pages = 0;
  IdxRunStats stats;
};
ConcordState& St();

void SendFreeDisk();
void Idx_Log_Line(std::string_view line);
// The corrupt-document report of the document of that path (message line,
// KELM.LOG, the run's read error).
void Idx_Report_Corrupt(std::string_view document_path);
void Idx_Send_Read_Stats(bool force);
void Idx_Store_Doc_Record(TConcordDocRecord& rec, bool force);
void Idx_Flush(bool intermediate);
// The pool is nearly full in the middle of a document: a run or a merge.
void Idx_Batch_Full();

// A document read apart from the writer: its open, then its reading as a
// stream of events in the order reading made them (index keys, words, display
// lines, deferred host calls), then its close. The writer replays it where
// reading on its own thread would have done the same.
struct IdxApartDocument {
  int16_t result = 0;            // of Line_Open_Document
  std::string status;            // OpenStatus of the result
  std::string open_exception;    // what() of an exception of the open
  uint8_t format = 0;            // after the open
  uint8_t original_format = 0;
  int32_t time_stamp = 0;
  int32_t size = 0;
  ShortString title;             // the reader's title, trimmed
  ShortString document_path;   // the path read; "" for a temporary copy (named as displayed)
  ShortString text_cut;          // where the open cut the input ("" none)
  std::string events;            // see concording_run_document.cpp
  std::vector<std::exception_ptr> failures;  // rethrown at their 'F' events
};

// The header switches of the open index that reading follows.
struct IdxReadSwitches {
  bool dates = false, numbers = false, file_names = false;
};
IdxReadSwitches Idx_Read_Switches();

// Reads a queued document on the calling thread (a worker's, in its own
// state set), stopping early once `stop` is set.
void Idx_Read_Apart(const TScanRecord& queued, const IdxReadSwitches& sw, const std::atomic<bool>& stop,
                    IdxApartDocument& out);
// Idx_Concord_File of a document read apart: the writer's half.
int32_t Idx_Concord_Apart(const TScanRecord& queued, IdxApartDocument& read);
// Whether a run's documents may be read apart at all (no indexing callback,
// no transaction content pending).
bool Idx_Can_Read_Apart();

// The title rule over one completed display line (title still empty).
// Returns the title the line gives, empty when it gives none.
ShortString Idx_Title_From_Line(std::string_view line, uint8_t format);

}  // namespace kelm
