// Test bed of the finds: an index built in the test from a corpus of
// documents (the word index only: block files and the word tree, filled by
// the index merge), and the brute-force terms the finds are checked against.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/core/paged_memory.h"
#include "engine/index/store/block_store.h"
#include "engine/index/database/database.h"
#include "engine/index/update/index_merge.h"
#include "engine/index/chains/occurrence_chain.h"
#include "engine/index/update/vtree_word_tree.h"
#include "engine/retrieval/results/current_list.h"
#include "engine/retrieval/query/finds.h"
#include "engine/retrieval/query/term_eval.h"
#include "engine/text/stemmer.h"
#include "tests/support/list_fixture.h"
#include "tests/support/reference_oracle.h"
#include "tests/support/test_env.h"

namespace kelm::test {

// The words of a word list that a term pattern selects, as the term
// evaluation defines them.
struct TermOracle {
  const oracle::Corpus& corpus;
  std::set<std::string> vocabulary;

  explicit TermOracle(const oracle::Corpus& c) : corpus(c) {
    for (auto& [d, paras] : c.docs)
      for (auto& p : paras)
        for (auto& w : p) vocabulary.insert(w);
  }
  oracle::Refs Union(const std::vector<std::string>& words) const {
    oracle::Refs out;
    for (const std::string& w : words) {
      const oracle::Refs r = corpus.Positions(w);
      out.insert(out.end(), r.begin(), r.end());
    }
    return oracle::Desc(out);
  }
  template <class Pred>
  std::vector<std::string> Select(Pred&& pred) const {
    std::vector<std::string> out;
    for (const std::string& w : vocabulary)
      if (pred(w)) out.push_back(w);
    return out;
  }
  oracle::Refs Prefix(const std::string& p) const {
    return Union(Select([&](const std::string& w) { return w.rfind(p, 0) == 0; }));
  }
  oracle::Refs PrefixSuffix(const std::string& p, const std::string& e) const {
    return Union(Select([&](const std::string& w) {
      return w.rfind(p, 0) == 0 && w.size() >= e.size() && w.compare(w.size() - e.size(), e.size(), e) == 0;
    }));
  }
  oracle::Refs Contains(const std::string& c) const {
    return Union(Select([&](const std::string& w) { return w.find(c) != std::string::npos; }));
  }
  oracle::Refs Stem(const std::string& word) const {
    const std::string s = Stem_Strip_Suffix(word).str();
    return Union(Select([&](const std::string& w) { return w.rfind(s, 0) == 0 && Stem_Strip_Suffix(w).str() == s; }));
  }
  oracle::Refs Prefixed(const std::string& word) const {
    std::vector<std::string> words;
    for (int k = 0; k < kQryPrefixCount; ++k) {
      std::string t = std::string(kQryPrefixes[k]) + word;
      if (t.size() > 20) t.resize(20);
      if (vocabulary.count(t) && std::find(words.begin(), words.end(), t) == words.end()) words.push_back(t);
    }
    return Union(words);
  }
  oracle::Refs IntRange(int lo, int hi) const {
    return Union(Select([&](const std::string& w) {
      if (w.empty() || w.size() > 9 || !std::all_of(w.begin(), w.end(), ::isdigit)) return false;
      const int v = std::stoi(w);
      return v >= lo && v <= hi;
    }));
  }
  oracle::Refs TextRange(const std::string& lo, const std::string& hi) const {
    return Union(Select([&](const std::string& w) {
      return w >= lo && w <= hi && w.size() == lo.size() && w.find_first_of("0123456789") != std::string::npos;
    }));
  }
  // References of a word restricted to a word number or a paragraph (0: any).
  oracle::Refs Filtered(const oracle::Refs& refs, int word, int para) const {
    oracle::Refs out;
    for (const oracle::Ref& r : refs)
      if ((word == 0 || r.word == word) && (para == 0 || r.para == para)) out.push_back(r);
    return out;
  }
  // LABEL phrase: the phrase at the start of a paragraph, as hit groups.
  oracle::Refs Label(const std::vector<std::string>& words) const {
    oracle::Refs out;
    for (auto d = corpus.docs.rbegin(); d != corpus.docs.rend(); ++d)
      for (size_t p = d->second.size(); p-- > 0;) {
        const auto& para = d->second[p];
        if (para.size() < words.size()) continue;
        bool match = true;
        for (size_t k = 0; k < words.size() && match; ++k) match = para[k] == words[k];
        if (!match) continue;
        for (size_t k = words.size(); k-- > 0;)
          out.push_back({d->first, static_cast<uint16_t>(p + 1), static_cast<uint16_t>(k + 1)});
      }
    return out;
  }
};

// Hits counted as a list counts them while it is appended to.
inline int32_t CountHits(const oracle::Refs& refs) {
  int32_t hits = 0;
  uint16_t lp = 0, lw = 0;
  for (const oracle::Ref& r : refs) {
    if (r.para != lp || int32_t{r.word} + 1 != int32_t{lw}) ++hits;
    lp = r.para;
    lw = r.word;
  }
  return hits;
}

// A fresh instance with a word index in a temporary folder.
class FindIndexFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCurrentStateSet(&set_);
    Fresh_List_Instance();
    dir_ = MakeTempDir("find");
    base_ = dir_ + "/KELM";
    Blk_Create_Files(base_);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    Blk_Open_Files(base_, true, kShareUpdate);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    Vtree_Create(Db_Word_Tree(), 1);
  }
  void TearDown() override {
    Find_Close();
    Rlist_Release_All();
    Err_Set_Flag(false);
    if (Blk_Is_Open()) Blk_Close_Files();
    SetCurrentStateSet(nullptr);
  }

  // Indexes the corpus; `common` words are common words (not indexed).
  void Build(const oracle::Corpus& corpus, const std::vector<std::string>& common = {}) {
    TVtreeHandle& words = Db_Word_Tree();
    for (const std::string& c : common) {
      for (const std::string& k : {"\1" + c, c}) {
        ShortString key(k);
        Vtree_Insert_Key(words, kChainCommonWord, 1, key);
      }
    }
    VtreeWordTree tree(words);
    IndexBatch batch(tree);
    ASSERT_TRUE(batch.Start(dir_));
    for (auto& [d, paras] : corpus.docs)
      for (size_t p = 0; p < paras.size(); ++p)
        for (size_t k = 0; k < paras[p].size(); ++k)
          if (!batch.Is_Common(paras[p][k]))
            batch.Add_Occurrence(paras[p][k], d, static_cast<uint16_t>(p + 1), static_cast<uint16_t>(k + 1));
    batch.Flush(false);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    batch.Erase_Work_Files();
  }

  // Runs a query through both passes; the result is CurrentRlist.
  bool Run(const std::string& query) {
    Err_Set_Flag(false);
    Err_Clear_Text();
    if (Find_Is_Open()) Find_Close();
    Rlist_Globals().find_open = true;
    Qry_Perform_Find(query);
    return !Err_Flag();
  }

  StateSet set_;
  std::string dir_, base_;
};

}  // namespace kelm::test
