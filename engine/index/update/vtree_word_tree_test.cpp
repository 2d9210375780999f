/*
 * Runs an index batch against a real word tree and reads the result back: CAT must end up with one
 * chain of 50 references, while THE, entered as a common word, must keep its mark.
 */
#include "engine/index/update/vtree_word_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/index/chains/chain_reader.h"
#include "engine/index/chains/occurrence_chain.h"
#include "tests/support/block_store_fixture.h"

namespace kelm {
namespace {

class VtreeMergeTest : public test::BlockStoreFixture {};

TEST_F(VtreeMergeTest, MergesThroughTheWordTreeAndSkipsItsCommonWords) {
  TVtreeHandle words;
  Vtree_Create(words, 1);
  for (const char* k : {"\1THE", "THE"}) {
    ShortString key(k);
    Vtree_Insert_Key(words, kChainCommonWord, 1, key);
  }
  VtreeWordTree tree(words);
  IndexBatch batch(tree);
  ASSERT_TRUE(batch.Start(dir_));
  EXPECT_TRUE(batch.Is_Common("THE"));
  for (int32_t d = 1; d <= 50; ++d) {
    for (const char* w : {"THE", "CAT", "SAT"})
      if (!batch.Is_Common(w)) batch.Add_Occurrence(w, d, 1, static_cast<uint16_t>(d % 7));
    // Runs are written after documents 20 and 40, which leaves documents 41 to 50 for Flush, so
    // the final merge has to join several parts.
    if (d % 20 == 0) batch.Write_Run();
  }
  batch.Flush(false);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  batch.Erase_Work_Files();

  int32_t data = 0, field = 0;
  Vtree_Find_Key(words, "CAT", data, field);
  ASSERT_TRUE(Vtree_Found());
  EXPECT_EQ(field, 49);  // one less than the references
  ScopedRlist list;
  ASSERT_TRUE(Chain_Decode(data, *list));
  ASSERT_EQ(list->count, 50);
  // Entries count from 1 and run from the newest document down to the oldest.
  EXPECT_EQ(Rlist_Entry(*list, 1).document, 50);
  EXPECT_EQ(Rlist_Entry(*list, 50).document, 1);
  Vtree_Find_Key(words, "THE", data, field);
  EXPECT_EQ(data, kChainCommonWord);
  std::string reason;
  EXPECT_TRUE(Vtree_Check(words, &reason)) << reason;
}

}  // namespace
}  // namespace kelm
