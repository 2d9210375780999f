#include "engine/index/update/deindexing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/index/database/document_record.h"
#include "engine/index/chains/chain_decode.h"
#include "engine/index/chains/chain_reader.h"
#include "engine/index/chains/chain_removal.h"
#include "engine/index/chains/occurrence_chain.h"
#include "engine/index/update/vtree_word_tree.h"
#include "tests/support/block_store_fixture.h"

namespace kelm {
namespace {

using Ref = std::tuple<int32_t, uint16_t, uint16_t>;
using Model = std::map<std::string, std::vector<Ref>>;  // newest first

class ChainRemovalTest : public test::BlockStoreFixture {
 protected:
  // Indexes `docs` documents: document d holds word "W<k>" at (p, w) for the
  // pairs the generator gives; common words are in the tree too.
  // even_refs: references of "EVEN" in each even document and of "ALL" in
  // every one, and "TAIL" (long chains).
  Model Build(int docs, unsigned seed, int refs_per_doc, unsigned vocabulary = 40, int even_refs = 0) {
    Vtree_Create(words_, 1);
    for (const char* k : {"\1THE", "THE"}) {
      ShortString key(k);
      Vtree_Insert_Key(words_, kChainCommonWord, 1, key);
    }
    VtreeWordTree tree(words_);
    IndexBatch batch(tree);
    EXPECT_TRUE(batch.Start(dir_));
    std::mt19937 rng(seed);
    Model model;
    for (int32_t d = 1; d <= docs; ++d) {
      uint8_t sig[kDocSignatureBytes] = {};
      for (int i = 0; i < refs_per_doc; ++i) {
        const std::string w = "W" + std::to_string(rng() % vocabulary);
        const auto p = static_cast<uint16_t>(1 + i / 20), n = static_cast<uint16_t>(i % 20);
        batch.Add_Occurrence(w, d, p, n);
        model[w].insert(model[w].begin(), Ref{d, p, n});
        Db_Sig_Set_Bit(sig, Db_Word_Hash(w));
      }
      // "TAIL": one reference in document 151, many in the last twenty.
      for (int i = 0; even_refs > 0 && i < (d == 151 ? 1 : d > docs - 20 ? 200 : 0); ++i) {
        const uint16_t p = static_cast<uint16_t>(300 + i / 50), n = static_cast<uint16_t>(i % 50);
        batch.Add_Occurrence("TAIL", d, p, n);
        model["TAIL"].insert(model["TAIL"].begin(), Ref{d, p, n});
        Db_Sig_Set_Bit(sig, Db_Word_Hash("TAIL"));
      }
      for (const char* w : {"ALL", "EVEN"}) {
        for (int i = 0; i < (d % 2 == 0 || w[0] == 'A' ? even_refs : 0); ++i) {
          const uint16_t p = static_cast<uint16_t>(w[0] == 'A' ? 100 + i : 200 + i), n = 1;
          batch.Add_Occurrence(w, d, p, n);
          model[w].insert(model[w].begin(), Ref{d, p, n});
          Db_Sig_Set_Bit(sig, Db_Word_Hash(w));
        }
      }
      signatures_[d] = std::vector<uint8_t>(sig, sig + kDocSignatureBytes);
      if (d % 50 == 0) batch.Write_Run();
    }
    batch.Flush(false);
    EXPECT_FALSE(Err_Flag()) << Err_Text_String();
    batch.Erase_Work_Files();
    return model;
  }
  static bool InSet(int32_t doc, const void* ctx) { return static_cast<const std::set<int32_t>*>(ctx)->count(doc) > 0; }
  // as_set: the documents as the batch removal gives them (a bit set), else
  // as the single removals do (a test to call).
  void Remove(std::set<int32_t> docs, int32_t bound, bool as_set = false) {
    uint8_t sig[kDocSignatureBytes] = {};
    int32_t lowest = bound + 1;
    ChainRemovalSet set(bound);
    for (int32_t d : docs) {
      Db_Sig_Or(sig, signatures_[d].data());
      lowest = std::min(lowest, d);
      set.Set(d);
    }
    Blk_Begin_Update();
    if (as_set) Del_Remove_From_Chains(words_, sig, lowest, bound, set, false);
    else Del_Remove_From_Chains(words_, sig, lowest, bound, &InSet, &docs, false);
    Blk_End_Update();
  }
  // What the tree and its chains hold now.
  Model Read() {
    Model out;
    ShortString key;
    int32_t data = 0, field = 0;
    Vtree_Find_Key_Or_Next(words_, key, data, field);
    while (Vtree_Found() && !Err_Flag()) {
      if (data != kChainCommonWord) {
        ScopedRlist list;
        EXPECT_TRUE(Chain_Decode(data, *list));
        auto& refs = out[key.str()];
        for (int32_t i = 1; i <= list->count; ++i) {
          const TReference& r = Rlist_Entry(*list, i);
          refs.emplace_back(r.document, r.paragraph, r.word);
        }
        EXPECT_EQ(field + 1, static_cast<int32_t>(refs.size())) << key.str();
      }
      Vtree_Next_Key(words_, data, field, key);
    }
    return out;
  }
  static Model Without(Model m, const std::set<int32_t>& docs) {
    for (auto it = m.begin(); it != m.end();) {
      std::erase_if(it->second, [&](const Ref& r) { return docs.count(std::get<0>(r)) > 0; });
      it = it->second.empty() ? m.erase(it) : std::next(it);
    }
    return m;
  }
  TVtreeHandle words_;
  std::map<int32_t, std::vector<uint8_t>> signatures_;
};

TEST_F(ChainRemovalTest, RemovedDocumentsLeaveEveryChainAndOthersStay) {
  const Model model = Build(300, 11, 60);
  struct Case {
    std::set<int32_t> docs;
  } cases[] = {{{300}}, {{1, 2, 3}}, {{7, 150, 151, 299}}};
  Model expect = model;
  bool as_set = false;
  for (const auto& c : cases) {
    Remove(c.docs, 300, as_set = !as_set);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    expect = Without(expect, c.docs);
    EXPECT_EQ(Read(), expect);
  }
  // 50 at random in one go.
  std::set<int32_t> more;
  std::mt19937 rng(3);
  while (more.size() < 50) more.insert(static_cast<int32_t>(10 + rng() % 280));
  Remove(more, 300, true);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  EXPECT_EQ(Read(), Without(expect, more));
  std::string reason;
  EXPECT_TRUE(Vtree_Check(words_, &reason)) << reason;
  int32_t data = 0, field = 0;
  Vtree_Find_Key(words_, "THE", data, field);
  EXPECT_EQ(data, kChainCommonWord) << "common words are never touched";
}

// Many words, most of them in none of the removed documents, and some of
// many blocks: one in the even documents only, one whose oldest block alone
// holds a removed document. The chains that keep all their references are
// found on worker threads and left alone.
TEST_F(ChainRemovalTest, ChainsWithoutRemovedDocumentsStayAsTheyAre) {
  const Model model = Build(300, 5, 40, 2000, 30);
  // As an update finds it: the index as its files hold it.
  Blk_Close_Files();
  Blk_Open_Files(base_, true, kShareUpdate);
  Vtree_Open(words_, 1, kVtreeWordKeyLength);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  std::set<int32_t> gone;
  for (int32_t d = 151; d <= 300; d += 38) gone.insert(d);  // odd documents
  Remove(gone, 300, true);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  EXPECT_EQ(Read(), Without(model, gone));
}

// The removals planned on worker threads (in one part or in many) write the
// files byte for byte as the walk on one thread does.
TEST_F(ChainRemovalTest, PlannedRemovalsWriteTheFilesAsTheWalkDoes) {
  Build(300, 7, 40, 2000, 30);
  Blk_Close_Files();
  const auto bytes = [&](const char* ext) {
    std::ifstream in(base_ + ext, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string ixa = bytes(".IXA"), ixb = bytes(".IXB");
  const auto removed_with = [&](const std::set<int32_t>& docs, int threads, int64_t plan_bytes) {
    for (const auto& [ext, b] : {std::pair{".IXA", &ixa}, std::pair{".IXB", &ixb}})
      std::ofstream(base_ + ext, std::ios::binary | std::ios::trunc) << *b;
    Chain_Set_Decode_Threads_For_Testing(threads);
    Del_Set_Plan_Bytes_For_Testing(plan_bytes);
    Blk_Open_Files(base_, true, kShareUpdate);
    Vtree_Open(words_, 1, kVtreeWordKeyLength);
    Remove(docs, 300, true);
    const bool failed = Err_Flag();
    Blk_Close_Files();
    Chain_Set_Decode_Threads_For_Testing(0);
    Del_Set_Plan_Bytes_For_Testing(0);
    EXPECT_FALSE(failed) << Err_Text_String();
    std::string ixb_now = bytes(".IXB");
    if (ixb_now.size() > 42) std::fill(ixb_now.begin() + 34, ixb_now.begin() + 42, '\0');  // created, last update
    return bytes(".IXA") + ixb_now;
  };
  std::set<int32_t> sevenths, evens, oldest{1, 2, 3}, newest{300};
  for (int32_t d = 7; d <= 300; d += 7) sevenths.insert(d);
  for (int32_t d = 2; d <= 300; d += 2) evens.insert(d);
  const struct {
    const std::set<int32_t>* docs;
    int64_t plan_bytes;  // 1: a part of 16 chains at a time
  } cases[] = {{&sevenths, 0}, {&sevenths, 1}, {&evens, 1}, {&oldest, 0}, {&newest, 1}};
  for (const auto& c : cases) {
    const std::string walked = removed_with(*c.docs, 1, 0);
    const std::string planned = removed_with(*c.docs, 4, c.plan_bytes);
    size_t at = 0;
    while (at < std::min(walked.size(), planned.size()) && walked[at] == planned[at]) ++at;
    EXPECT_TRUE(planned == walked) << c.docs->size() << " documents, plan bytes " << c.plan_bytes
                                   << ": KELM.IXA and .IXB differ from byte " << at;
  }
}

TEST_F(ChainRemovalTest, AWordUsedOnlyByRemovedDocumentsLosesItsKey) {
  const Model model = Build(20, 5, 10);
  std::set<int32_t> all;
  for (int32_t d = 1; d <= 20; ++d) all.insert(d);
  Remove(all, 20, true);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  EXPECT_TRUE(Read().empty());
  EXPECT_EQ(Blk_Get_Key_Count(1), 2) << "only the common word's two keys remain";
}

TEST_F(ChainRemovalTest, NoSignatureBitsTouchNothing) {
  const Model model = Build(30, 9, 20);
  uint8_t none[kDocSignatureBytes] = {};
  std::set<int32_t> docs{5};
  Del_Remove_From_Chains(words_, none, 5, 30, &InSet, &docs, false);
  EXPECT_EQ(Read(), model);
}

TEST_F(ChainRemovalTest, AChainNamingADocumentPastTheBoundIsCorruption) {
  Build(30, 2, 20);
  Remove({3}, 20);  // the chains hold documents up to 30
  EXPECT_TRUE(Err_Flag());
  EXPECT_NE(Err_Text_String().find("Corruption detected in index"), std::string::npos) << Err_Text_String();
}

}  // namespace
}  // namespace kelm
