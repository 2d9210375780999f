// Finds on opened databases: the summary record, the busy retries, an
// interrupt from the ping handler and chained indexes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/index/block_store.h"
#include "engine/index/database.h"
#include "engine/index/database_test_util.h"
#include "engine/index/index_merge.h"
#include "engine/index/vtree_word_tree.h"
#include "engine/instance/instances.h"
#include "engine/lists/list_test_util.h"
#include "engine/retrieval/current_list.h"
#include "engine/retrieval/finds.h"
#include "platform/win/clock.h"
#include "platform/win/window.h"
#include "tests/support/reference_oracle.h"

namespace kelm {
namespace {

using oracle::Refs;

struct Pings {
  int count = 0;
  int busy_until = 0;    // the first n pings report the index as busy
  bool interrupt = false;
  char err[kErrorTextSize] = {};
};

plat::LRESULT PingProc(void* ctx, plat::HWND, plat::MSGID, plat::WPARAM, plat::LPARAM l) {
  auto* p = static_cast<Pings*>(ctx);
  const char* block = reinterpret_cast<const char*>(l);
  if (!block || block[0] != 'B') return 0;  // term lines are no pings
  ++p->count;
  if (p->count <= p->busy_until) Blk_Set_Index_Busy(true);
  if (p->interrupt) Inst_Interrupt_Processing(p->err);
  return 0;
}

class FindPerform : public test::DatabaseFixture {
 protected:
  void TearDown() override {
    if (window_) plat::DestroyWindow(window_);
    Find_Close();
    test::DatabaseFixture::TearDown();
  }

  // An index in `name` whose documents and words are the corpus's.
  std::string Indexed(const std::string& name, const oracle::Corpus& corpus) {
    const std::string dir = MakeIndex(name);
    std::vector<std::string> names;
    for (auto& [d, paras] : corpus.docs) names.push_back("C:\\DOCS\\" + name + std::to_string(d) + ".TXT");
    AddDocs(dir, names);
    Db_Set_Folder(test::WinPath(dir));
    Db_Open(true, kShareUpdate);
    EXPECT_FALSE(Err_Flag()) << Err_Text_String();
    VtreeWordTree tree(Db_Word_Tree());
    IndexBatch batch(tree);
    EXPECT_TRUE(batch.Start(dir));
    int32_t n = 0;
    for (auto& [d, paras] : corpus.docs) {
      ++n;
      for (size_t p = 0; p < paras.size(); ++p)
        for (size_t k = 0; k < paras[p].size(); ++k)
          batch.Add_Occurrence(paras[p][k], n, static_cast<uint16_t>(p + 1), static_cast<uint16_t>(k + 1));
    }
    batch.Flush(false);
    batch.Erase_Work_Files();
    Blk_Header().SetI32(TIndexHeader::kDocumentCount, n);
    Db_Close();
    EXPECT_FALSE(Err_Flag()) << Err_Text_String();
    return dir;
  }

  void Open(const std::string& folders) {
    Database_Open(folders, false);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  }

  // Perform_Find's work as the export frame runs it.
  TQRB Find(const std::string& query, plat::HWND window = 0) {
    Clear();
    TQRB qrb{};
    Find_Perform(query, 0, window, &qrb);
    return qrb;
  }

  plat::HWND Window(Pings* pings) {
    window_ = plat::CreateWindow(&PingProc, pings);
    return window_;
  }

  plat::HWND window_ = 0;
};

oracle::Corpus CatsAndDogs() {
  oracle::Corpus c;
  c.docs[1] = {{"CAT", "DOG"}, {"BIRD"}};
  c.docs[2] = {{"CAT", "MOUSE", "CAT"}};
  c.docs[3] = {{"DOG"}};
  return c;
}

TEST_F(FindPerform, WithoutADatabaseNothingIsSearched) {
  const TQRB qrb = Find("cat");
  EXPECT_EQ(Err_Text_String(), " No database is currently selected");
  EXPECT_EQ(qrb.references, 0);
  EXPECT_FALSE(Find_Is_Open());
}

TEST_F(FindPerform, TheSummaryDescribesTheCurrentList) {
  Open(test::WinPath(Indexed("A", CatsAndDogs())));
  TQRB qrb = Find("cat OR dog");
  ASSERT_EQ(Err_Text_String(), "");
  EXPECT_EQ(qrb.references, 5);
  EXPECT_EQ(qrb.documents, 3);
  EXPECT_EQ(qrb.terms, 2);
  EXPECT_EQ(qrb.hits, 4);  // CAT DOG of document 1 are one hit
  EXPECT_EQ(qrb.filtered, 0);
  EXPECT_TRUE(Find_Is_Open());
  EXPECT_TRUE(Find_State().result_store_present);
  // A lone * gives every live document once, at paragraph 1.
  qrb = Find("*");
  ASSERT_EQ(Err_Text_String(), "");
  EXPECT_EQ(test::Contents(CurrentRlist()), (Refs{{3, 1, 1}, {2, 1, 1}, {1, 1, 1}}));
  // An empty result: 313, with the summary of the empty list.
  qrb = Find("zebra");
  EXPECT_EQ(Err_Text_String(), " No references satisfied your search terms");
  EXPECT_EQ(qrb.references, 0);
  EXPECT_FALSE(Find_State().result_store_present);
  Find_Close();
  EXPECT_FALSE(Find_Is_Open());
  EXPECT_TRUE(Find_State().terms.empty());
}

TEST_F(FindPerform, ABusyIndexIsTriedAgainTenTimesAtMost) {
  oracle::Corpus c;
  c.docs[1] = {std::vector<std::string>(300, "CAT")};  // enough references for a ping
  Open(test::WinPath(Indexed("A", c)));
  plat::TestClock clock(55 * 100);
  plat::ScopedClock scoped(&clock);
  Pings pings;
  const plat::HWND w = Window(&pings);
  // Busy twice: the third attempt stands. Each attempt pings once (the
  // clock moves only by the 200 ms waits between attempts).
  pings.busy_until = 2;
  TQRB qrb = Find("cat", w);
  EXPECT_EQ(Err_Text_String(), "");
  EXPECT_EQ(pings.count, 3);
  EXPECT_EQ(qrb.references, 300);
  // Always busy: 11 attempts, then the last attempt's outcome.
  pings.count = 0;
  pings.busy_until = 1000;
  clock.Advance(1000);  // past the gap since the last ping
  const uint64_t slept = clock.slept_ms();
  qrb = Find("cat", w);
  EXPECT_EQ(pings.count, 11);
  EXPECT_GE(clock.slept_ms() - slept, 10u * 200u);
  EXPECT_EQ(qrb.references, 300);
}

TEST_F(FindPerform, AnInterruptFromThePingHandlerStopsTheFindCleanly) {
  oracle::Corpus c;
  for (int d = 1; d <= 40; ++d) c.docs[d] = {std::vector<std::string>(50, "CAT")};
  Open(test::WinPath(Indexed("A", c)));
  plat::TestClock clock(55 * 100);
  clock.SetStepPerRead(60);
  plat::ScopedClock scoped(&clock);
  Pings pings;
  pings.interrupt = true;
  const plat::HWND w = Window(&pings);
  TQRB qrb = Find("cat", w);
  EXPECT_EQ(Err_Text_String(), " Processing Interrupted");
  EXPECT_EQ(std::string(pings.err), " Processing Interrupted");
  EXPECT_LT(qrb.references, 2000);  // stopped part way
  EXPECT_FALSE(Find_State().result_store_present);
  // The next find runs in full.
  pings.interrupt = false;
  qrb = Find("cat", w);
  EXPECT_EQ(Err_Text_String(), "");
  EXPECT_EQ(qrb.references, 2000);
  EXPECT_EQ(qrb.documents, 40);
}

TEST_F(FindPerform, AChainOfThreeLinksGivesTheUnionInGlobalNumbers) {
  oracle::Corpus a, b, c;
  a.docs[1] = {{"CAT", "DOG"}};
  a.docs[2] = {{"DOG"}};
  b.docs[1] = {{"CAT"}};
  c.docs[1] = {{"BIRD"}};
  c.docs[2] = {{"CAT", "CAT"}};
  const std::string list = test::WinPath(Indexed("A", a)) + "," + test::WinPath(Indexed("B", b)) + "," +
                           test::WinPath(Indexed("C", c));
  Open(list);
  ASSERT_EQ(Db_Link_Count(), 3);
  TQRB qrb = Find("cat");
  ASSERT_EQ(Err_Text_String(), "");
  EXPECT_EQ(test::Contents(CurrentRlist()), (Refs{{5, 1, 2}, {5, 1, 1}, {3, 1, 1}, {1, 1, 1}}));
  EXPECT_EQ(qrb.documents, 3);
  qrb = Find("cat AND dog");
  EXPECT_EQ(test::Contents(CurrentRlist()), (Refs{{1, 1, 2}, {1, 1, 1}}));
  qrb = Find("*");
  EXPECT_EQ(qrb.documents, 5);
}

}  // namespace
}  // namespace kelm
