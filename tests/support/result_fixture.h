// Test helpers for the result modules: a fresh instance with a current result
// list built from references, and a table of document records read in place
// of the database.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/core/paged_memory.h"
#include "engine/index/database/document_record.h"
#include "engine/input/doc_slots.h"
#include "engine/retrieval/results/current_list.h"
#include "engine/retrieval/query/result_filters.h"
#include "engine/retrieval/results/result_records.h"
#include "engine/retrieval/results/result_seams.h"
#include "tests/support/list_fixture.h"

namespace kelm::test {

// Feeds result-list tests with document records held in memory. AddDoc turns a FakeDoc into a
// TDocumentRecord in a map shared by the whole process, and FakeReader, which SetUp installs as
// the record reader, copies records out of it. SetUp empties that map, so a test adds its
// documents in its own body, passes references to SetResult and then checks Order or the read
// count.
struct FakeDoc {
  int32_t number;
  std::string path;
  std::string title;
  int32_t words = 0;
  int32_t stamp = 0;
  uint8_t format = 2;
  int32_t bytes = 0;
  int32_t date_indexed = 0;
  int32_t first_date = 0;
};

inline std::map<int32_t, TDocumentRecord>& FakeTable() {
  static std::map<int32_t, TDocumentRecord> table;
  return table;
}

inline int& FakeReads() {
  static int reads = 0;
  return reads;
}

inline void FakeReader(TDocumentRecord& record, int32_t n) {
  // Counted before the lookup, so a read of a number missing from the table counts too.
  ++FakeReads();
  auto it = FakeTable().find(n);
  if (it == FakeTable().end()) {
    // Without this the caller's record would keep what it held before the failed read.
    record.Clear();
    Err_Report(kErrCorruptIndex, "test table has no record " + std::to_string(n));
    return;
  }
  record = it->second;
}

inline void AddDoc(const FakeDoc& d) {
  TDocumentRecord r;
  r.SetName(d.path);
  r.SetTitle(d.title);
  r.SetWordsRead(d.words);
  r.SetTimeStamp(d.stamp);
  r.SetFormat(d.format);
  r.SetBytes(d.bytes);
  r.SetDateIndexed(d.date_indexed);
  r.SetFirstDate(d.first_date);
  // Adding a number a second time replaces its earlier record.
  FakeTable()[d.number] = r;
}

class ResultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCurrentStateSet(&set_);
    Fresh_List_Instance();
    // The table and the counter are function statics that outlive a test, so each test has to
    // start them afresh.
    FakeTable().clear();
    FakeReads() = 0;
    Res_Set_Doc_Record_Reader_For_Testing(&FakeReader);
    Doc_Slots_Init();
  }
  void TearDown() override {
    Res_Set_Doc_Record_Reader_For_Testing(nullptr);
    Doc_Slots_Done();
    Qry_Release_Auth_Library();
    Rlist_Release_All();
    Res_Free_Records();
    // Checked after the releases above, so a count over 0 means pages were still held. EXPECT lets
    // the line below run even then.
    EXPECT_EQ(Vm_Blocks_In_Use(), 0) << "a list kept its pages";
    // set_ dies with the fixture, so the pointer to it is dropped first.
    SetCurrentStateSet(nullptr);
  }

  // Makes the references (in descending order) the completed current result.
  void SetResult(const std::vector<TReference>& refs) {
    TRlist& list = *Rlist_Current_Rlist();
    for (const TReference& r : refs) Rlist_Append_Entry(list, r);
    Rlist_End_Append(list);
    Res_Compute_Spacing_Range(list);
    Qry_Start_Result_Records();
  }

  std::vector<int32_t> Order() {
    std::vector<int32_t> docs;
    // Result numbers start at 1: with three documents n runs 1, 2, 3.
    for (int32_t n = 1; n <= Res_Document_Count(); ++n) docs.push_back(Res_Get_Record(n, false).document);
    return docs;
  }

  StateSet set_;
};

}  // namespace kelm::test
