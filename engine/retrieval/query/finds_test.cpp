#include "engine/retrieval/query/finds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/config/field_table.h"
#include "engine/core/config/index_config.h"
#include "engine/index/store/block_store.h"
#include "engine/index/database/database.h"
#include "engine/index/database/doc_bitmap.h"
#include "engine/index/update/index_merge.h"
#include "engine/index/chains/chain_decode.h"
#include "engine/index/chains/occurrence_chain.h"
#include "engine/index/update/vtree_word_tree.h"
#include "engine/index/vocabulary/vocabulary_tree.h"
#include "engine/instance/instances.h"
#include "engine/retrieval/results/current_list.h"
#include "engine/retrieval/query/query_parser.h"
#include "engine/retrieval/query/result_filters.h"
#include "engine/retrieval/results/result_records.h"
#include "engine/retrieval/results/result_sort.h"
#include "engine/retrieval/results/result_seams.h"
#include "engine/retrieval/query/sub_find.h"
#include "platform/win/clock.h"
#include "platform/win/window.h"
#include "tests/support/database_fixture.h"
#include "tests/support/finds_fixture.h"
#include "tests/support/list_fixture.h"
#include "tests/support/reference_oracle.h"

namespace kelm {
namespace {

using oracle::Refs;
using test::CountHits;
using test::TermOracle;

const std::vector<std::string> kVocabulary = {
    "CAT",      "CATS",    "CATALOG",   "DOG",      "DOGS",     "COMPUTE",  "COMPUTER", "COMPUTERS",
    "COMPUTING", "COMPUTED", "COMPOSER", "COMPARER", "INPUT",    "OUTPUT",   "PUTTING",  "RUN",
    "RUNS",     "RUNNING", "RUNNER",    "CLEAR",    "UNCLEAR",  "NONCLEAR", "CLEARLY",  "MAIL",
    "EMAIL",    "MAILBOX", "5",         "12",       "15",       "20",       "150",      "007",
    "CHAPTER",  "ONE",     "SUMMARY",   "END"};

oracle::Corpus MakeCorpus(std::mt19937& rng, int docs, int paras, int words) {
  oracle::Corpus c;
  // Skewed word frequencies, as in real text.
  std::vector<double> weights;
  for (size_t i = 0; i < kVocabulary.size(); ++i) weights.push_back(1.0 / (1.0 + static_cast<double>(i % 12)));
  std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
  std::uniform_int_distribution<int> np(1, paras), nw(1, words);
  for (int d = 1; d <= docs; ++d) {
    auto& doc = c.docs[d];
    const int pc = np(rng);
    for (int p = 0; p < pc; ++p) {
      std::vector<std::string> para;
      const int wc = nw(rng);
      for (int k = 0; k < wc; ++k) para.push_back(kVocabulary[pick(rng)]);
      doc.push_back(para);
    }
  }
  return c;
}

Refs Current() { return test::Contents(CurrentRlist()); }

class Finds : public test::FindIndexFixture {};

// ---- the error table ----

struct ErrorCase {
  const char* query;
  const char* text;
};

TEST(FindSteps, ClosingADatabaseClosesItsFind) { EXPECT_EQ(Db_Steps().close_find, &Find_Close); }

TEST_F(Finds, EachBadQueryGivesItsCodeAndText) {
  std::mt19937 rng(1);
  Build(MakeCorpus(rng, 10, 3, 8));
  const ErrorCase cases[] = {
      {"", " Please enter a search expression, or press ESC"},
      {"   ", " Please enter a search expression, or press ESC"},
      {"(", " Not enough closing brackets"},
      {"(cat OR (dog)", " Not enough closing brackets"},
      {"cat )", " Too many closing brackets"},
      {"cat AND", " Your search expression is incomplete"},
      {"cat ) (", " Your search expression is incomplete"},
      {"AND cat", " Word or Phrase was expected, not: AND"},
      {"/3/ cat", " Word or Phrase was expected, not: /3/"},
      {"cat OR /3/ dog", " Word or Phrase was expected, not: /3/"},
      {"(cat OR ) dog", " Word or Phrase was expected, not: )"},
      {"cat LABEL dog", " Word or Phrase was expected, not: LABEL"},
      {"*a*b", " Too many wild cards in *A*B"},
      {"c*t*", " Too many wild cards in C*T*"},
      {"cat TO dogs", " Reserved Symbol: \"TO\""},
      {"cat W/O dog", " Non-numeric quantity in NEAR-BY (\"//\") operator: W/O"},
      {"zebra", " No references satisfied your search terms"},
      {"cat AND zebra", " No references satisfied your search terms"},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_FALSE(Run(c.query)) << c.query;
    EXPECT_EQ(Err_Text_String(), std::string(c.text).substr(0, std::string(c.text).find_last_not_of(' ') + 1))
        << "query: " << c.query;
  }
  // Accepted forms of wild cards.
  for (const char* ok : {"*omp*", "comp*", "comp*er", "comput!"}) EXPECT_TRUE(Run(ok)) << ok << Err_Text_String();
}

TEST_F(Finds, MoreThan800TokensIsTheParameterLimit) {
  std::mt19937 rng(1);
  Build(MakeCorpus(rng, 5, 2, 5));
  std::string q;
  for (int i = 0; i < 801; ++i) q += "cat ";
  EXPECT_FALSE(Run(q));
  EXPECT_EQ(Err_Text_String().substr(0, 43), " Parameter Limit Exceeded - Please simplify");
}

TEST_F(Finds, WildcardLimitRule) {
  struct {
    const char* word;
    bool too_many;
  } cases[] = {{"A*", false}, {"*AB*", false}, {"**", true}, {"*A*B", true}, {"A*B*C", true}, {"*A**", true},
               {"*", false}};
  for (auto& c : cases) EXPECT_EQ(Qry_Too_Many_Wildcards(c.word), c.too_many) << c.word;
}

// ---- the language against the oracle ----

// A random query: its text and the references the oracle gives for it.
struct Q {
  std::string text;
  Refs refs;
  int level = 6;             // 1 boolean .. 5 phrase, 6 primary
  bool phrase_free = true;   // no hit groups of more than one reference
};

class QueryGen {
 public:
  QueryGen(std::mt19937& rng, const TermOracle& o) : rng_(rng), o_(o) {}

  Q Make(int depth) {
    if (depth <= 0 || Chance(0.3)) return Leaf();
    const int k = Int(0, 9);
    if (k <= 3) return Binary(depth, 1);
    if (k <= 5) return Binary(depth, 2);
    if (k <= 8) return Binary(depth, 3);
    return Leaf();
  }

 private:
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  int Int(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng_); }
  const std::string& AnyWord() { return kVocabulary[Int(0, static_cast<int>(kVocabulary.size()) - 1)]; }
  std::string Cased(const std::string& w) {
    std::string s = w;
    if (Chance(0.3))
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  Q Leaf() {
    Q q;
    const int k = Int(0, 15);
    const std::string w = AnyWord();
    switch (k) {
      case 0: case 1: case 2: case 3:
        q.text = Cased(w);
        q.refs = o_.corpus.Positions(w);
        break;
      case 4: {
        const std::string p = w.substr(0, std::max<size_t>(1, w.size() / 2));
        q.text = Cased(p) + (Chance(0.5) ? "*" : "!");
        q.refs = o_.Prefix(p);
        break;
      }
      case 5: {
        static const std::pair<const char*, const char*> kParts[] = {{"COMP", "ER"}, {"C", "S"}, {"RUN", "G"}, {"M", "X"}};
        const auto& pe = kParts[Int(0, 3)];
        q.text = std::string(pe.first) + "*" + pe.second;
        q.refs = o_.PrefixSuffix(pe.first, pe.second);
        break;
      }
      case 6: {
        static const char* kInner[] = {"PUT", "LEAR", "AI", "OG", "1"};
        const std::string c = kInner[Int(0, 4)];
        q.text = "*" + Cased(c) + "*";
        q.refs = o_.Contains(c);
        break;
      }
      case 7: {
        static const char* kStems[] = {"RUN", "RUNNING", "COMPUTER", "CATS", "DOG", "CLEARLY"};
        const std::string s = kStems[Int(0, 5)];
        q.text = Cased(s) + "~";
        q.refs = o_.Stem(s);
        break;
      }
      case 8: {
        static const char* kBases[] = {"CLEAR", "PUT", "MAIL"};
        const std::string b = kBases[Int(0, 2)];
        q.text = "~" + Cased(b);
        q.refs = o_.Prefixed(b);
        break;
      }
      case 9: {
        int a = Int(0, 30), b = Int(0, 200);
        if (a > b) std::swap(a, b);
        q.text = std::to_string(a) + " TO " + std::to_string(b);
        q.refs = o_.IntRange(a, b);
        break;
      }
      case 10: {
        const int n = Int(1, 3);
        q.text = "FIELD " + std::to_string(n) + " " + Cased(w);
        q.refs = o_.Filtered(o_.corpus.Positions(w), 0, n);
        break;
      }
      case 11: {
        std::vector<std::string> words{w};
        if (Chance(0.5)) words.push_back(AnyWord());
        q.text = "LABEL";
        for (auto& x : words) q.text += " " + Cased(x);
        q.refs = o_.Label(words);
        q.level = 4;
        q.phrase_free = words.size() == 1;
        break;
      }
      case 12: case 13: {
        std::vector<std::string> words{w, AnyWord()};
        if (Chance(0.3)) words.push_back(AnyWord());
        for (auto& x : words) q.text += (q.text.empty() ? "" : " ") + Cased(x);
        q.refs = o_.corpus.PhraseGroups(words);
        q.level = 5;
        q.phrase_free = false;
        break;
      }
      default:
        q.text = Cased(w);
        q.refs = o_.corpus.Positions(w);
        break;
    }
    return q;
  }

  static std::string Wrap(const Q& q, bool paren) { return paren ? "(" + q.text + ")" : q.text; }

  Q Binary(int depth, int level) {
    Q a = Make(depth - 1), b = Make(depth - 1);
    Q q;
    q.level = level;
    std::string op;
    if (level == 1) {
      static const char* kOps[] = {"AND", "OR", "NOT", "XOR", "and", "or"};
      op = kOps[Int(0, 5)];
      std::string up = op;
      for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (up == "AND") q.refs = oracle::And(a.refs, b.refs);
      if (up == "OR") q.refs = oracle::Or(a.refs, b.refs);
      if (up == "NOT") q.refs = oracle::Not(a.refs, b.refs);
      if (up == "XOR") q.refs = oracle::Xor(a.refs, b.refs);
      q.phrase_free = a.phrase_free && b.phrase_free;
    } else {
      // Proximity keeps no hit groups in the oracle: its operands have none.
      if (!a.phrase_free || !b.phrase_free) return Chance(0.5) ? a : b;
      if (level == 2) {
        static const struct { const char* op; int lo, hi; } kOps[] = {
            {"\\1\\", -1, 1}, {"\\\\", -1, 1}, {"\\0,1\\", 0, 1}, {"\\2\\", -2, 2}};
        const auto& o = kOps[Int(0, 3)];
        op = o.op;
        q.refs = oracle::ParaNear(a.refs, b.refs, o.lo, o.hi);
      } else {
        const int k = Int(0, 6);
        static const struct { const char* op; int lo, hi; } kOps[] = {
            {"/3/", -3, 3}, {"/0,2/", 0, 2}, {"//", -65535, 65535}, {"W/2", -2, 2}, {"/1/", -1, 1}};
        if (k <= 4) {
          op = kOps[k].op;
          q.refs = oracle::Near(a.refs, b.refs, kOps[k].lo, kOps[k].hi);
        } else if (k == 5) {
          op = "EXCEPT";
          q.refs = oracle::Except(a.refs, 1, b.refs, 1);
        } else {
          // x IN y: x in a paragraph that begins with y (a word).
          const std::string y = AnyWord();
          b = Q{};
          b.text = Cased(y);
          b.refs = o_.Filtered(o_.corpus.Positions(y), 1, 0);
          op = "IN";
          q.refs = oracle::Near(a.refs, b.refs, -32000, 32000);
        }
      }
    }
    q.text = Wrap(a, a.level < level) + " " + op + " " + Wrap(b, b.level <= level);
    return q;
  }

  std::mt19937& rng_;
  const TermOracle& o_;
};

TEST_F(Finds, RandomQueriesAgreeWithTheOracle) {
  std::mt19937 rng(20261215);
  const oracle::Corpus corpus = MakeCorpus(rng, 40, 4, 10);
  Build(corpus);
  const TermOracle o(corpus);
  QueryGen gen(rng, o);
  int nonempty = 0;
  for (int round = 0; round < 1000; ++round) {
    const Q q = gen.Make(3);
    const bool ok = Run(q.text);
    if (!ok) {
      ASSERT_TRUE(q.refs.empty()) << q.text << ": " << Err_Text_String();
      ASSERT_EQ(Err_Text_String(), " No references satisfied your search terms") << q.text;
      continue;
    }
    ++nonempty;
    const Refs got = Current();
    ASSERT_EQ(got, q.refs) << "round " << round << ": " << q.text;
    ASSERT_EQ(CurrentRlist().documents, static_cast<int32_t>(oracle::Docs(q.refs).size())) << q.text;
    // A term's list counts its hits as it reads them; merges count their own way.
    if (q.level == 6) {
      ASSERT_EQ(CurrentRlist().hits, CountHits(q.refs)) << q.text;
    }
  }
  EXPECT_GT(nonempty, 400);  // the mix finds something most of the time
}

// ---- single behaviours ----

TEST_F(Finds, CommonWordsAreNeutral) {
  oracle::Corpus c;
  c.docs[1] = {{"THE", "CAT", "SAT"}};
  c.docs[2] = {{"A", "DOG", "THE"}};
  c.docs[3] = {{"CAT", "THE", "SAT"}};
  Build(c, {"THE"});
  ASSERT_TRUE(Run("cat"));
  const Refs cat = Current();
  ASSERT_TRUE(Run("cat AND the"));
  EXPECT_EQ(Current(), cat);
  // In a phrase the common word still takes its place: CAT _ SAT.
  ASSERT_TRUE(Run("cat the sat"));
  EXPECT_EQ(Current(), (Refs{{3, 1, 3}, {3, 1, 1}}));
  // A query of common words alone finds nothing.
  EXPECT_FALSE(Run("the"));
}

TEST_F(Finds, CommonWordThresholdMakesFrequentWordsCommon) {
  oracle::Corpus c;
  for (int d = 1; d <= 30; ++d) c.docs[d] = {{"CAT", "FREQUENT", "FREQUENT"}};
  c.docs[31] = {{"DOG"}};
  Build(c);
  Engine_Settings().common_word_threshold = 50;  // FREQUENT has 60 references
  ASSERT_TRUE(Run("cat AND frequent"));
  EXPECT_EQ(CurrentRlist().count, 30);
  Engine_Settings().common_word_threshold = 0;
  ASSERT_TRUE(Run("cat AND frequent"));
  EXPECT_EQ(CurrentRlist().count, 90);
}

// A phrase of a long chain beside a short one keeps the long one's list to
// the other word's documents: the results, the term counts (the long chain's
// whole) and the term list are what the whole lists give, on one thread and
// on several, with the long word first or second, in longer phrases, where
// the short word lies in no document of a match, and under a FIELD filter.
TEST_F(Finds, APhraseOfALongChainBesideAShortOneGivesWhatTheWholeListsGive) {
  oracle::Corpus c;
  for (int d = 1; d <= 700; ++d) {
    std::vector<std::string> para(static_cast<size_t>(60 + d % 13), "CAT");
    if (d % 9 == 0) para[static_cast<size_t>(d % 50)] = "DOG";          // CAT DOG and DOG CAT
    if (d % 31 == 0) para.back() = "DOG";                               // CAT DOG at the end
    if (d % 37 == 0) c.docs[d] = {{"DOG", "EMU"}, para};               // DOG where no CAT is beside it
    else c.docs[d] = {para, {"EMU", "CAT"}};
  }
  c.docs[701] = {{"EMU", "DOG", "EMU"}};
  Build(c);
  const int32_t cats = static_cast<int32_t>(c.Positions("CAT").size());
  ASSERT_GE(cats, 40000);
  struct Case {
    const char* query;
    std::vector<std::string> words;
  } cases[] = {{"cat dog", {"CAT", "DOG"}},      {"dog cat", {"DOG", "CAT"}},
               {"cat dog cat", {"CAT", "DOG", "CAT"}}, {"emu cat", {"EMU", "CAT"}},
               {"cat emu", {"CAT", "EMU"}},      {"cat zebra", {"CAT", "ZEBRA"}},
               {"dog emu", {"DOG", "EMU"}}};
  for (int threads : {1, 8}) {
    Chain_Set_Decode_Threads_For_Testing(threads);
    for (const Case& k : cases) {
      const oracle::Refs want = c.PhraseGroups(k.words);
      const bool ok = Run(k.query);
      ASSERT_EQ(ok, !want.empty()) << k.query << ": " << Err_Text_String();
      if (ok) {
        EXPECT_EQ(Current(), want) << k.query << ", " << threads << " threads";
      }
      std::vector<std::pair<std::string, int32_t>> terms, expect;
      for (const FindTerm& t : Find_State().terms) terms.emplace_back(t.text.str(), t.count);
      for (const std::string& w : k.words) {
        expect.emplace_back(w, static_cast<int32_t>(c.Positions(w).size()));
        if (c.Positions(w).empty()) break;  // the phrase's words after an empty one are not read
      }
      if (!terms.empty()) terms.pop_back();  // the final result's line
      EXPECT_EQ(terms, expect) << k.query << ", " << threads << " threads";
    }
    // In a field the walk filters each reference and keeps every one.
    ASSERT_TRUE(Run("FIELD 1 (cat dog)"));
    oracle::Refs field;
    for (const auto& r : c.PhraseGroups({"CAT", "DOG"}))
      if (r.para == 1) field.push_back(r);
    EXPECT_EQ(Current(), field);
  }
  Chain_Set_Decode_Threads_For_Testing(0);
  EXPECT_GT(cats, 0);
}

// Where the long chain of such a phrase is damaged, the find fails as it does
// where the long word's whole list is read (in brackets the word is no
// phrase's plain word): the same error, the same term list.
TEST_F(Finds, APhraseOfADamagedLongChainFailsAsTheWholeListDoes) {
  oracle::Corpus c;
  for (int d = 1; d <= 700; ++d) {
    std::vector<std::string> para(static_cast<size_t>(60 + d % 13), "CAT");
    if (d % 9 == 0) para[static_cast<size_t>(d % 50)] = "DOG";
    c.docs[d] = {para};
  }
  Build(c);
  // The sixth block of CAT's chain says it holds more nibbles than it can.
  int32_t block = 0, field = 0;
  Vtree_Find_Key(Db_Word_Tree(), "CAT", block, field);
  ASSERT_GT(field, 40000);
  for (int k = 0; k < 5; ++k) {
    int16_t length = 0;
    const uint8_t* bytes = Blk_Read_Block(block, length);
    ChainBlockHeader h;
    const char* why = nullptr;
    ASSERT_TRUE(bytes && Chain_Parse_Header(bytes, length, h, &why) && h.has_link) << k;
    block = h.link;
  }
  int16_t length = 0;
  uint8_t* bytes = Blk_Read_Block(block, length);
  ASSERT_NE(bytes, nullptr);
  bytes[0] = 0xFF;
  bytes[1] = static_cast<uint8_t>(bytes[1] | 0x7F);
  Blk_Mark_Dirty(block);
  auto outcome = [&](const std::string& query) {
    const bool ok = Run(query);
    std::string seen = (ok ? "found " : "failed ") + Err_Text_String();
    for (const FindTerm& t : Find_State().terms) seen += " | " + t.text.str() + " " + std::to_string(t.count);
    return seen;
  };
  for (int threads : {1, 8}) {
    Chain_Set_Decode_Threads_For_Testing(threads);
    const std::string phrase = outcome("cat dog"), whole = outcome("(cat) dog");
    EXPECT_EQ(phrase, whole) << threads << " threads";
    EXPECT_NE(phrase.find("failed"), std::string::npos) << phrase;
    EXPECT_EQ(outcome("dog cat"), outcome("dog (cat)")) << threads << " threads";
  }
  Chain_Set_Decode_Threads_For_Testing(0);
}

TEST_F(Finds, AnEmptyAndOperandSkipsTheRightOperand) {
  oracle::Corpus c;
  c.docs[1] = {{"CAT", "DOG"}};
  Build(c);
  EXPECT_FALSE(Run("zebra AND (cat OR dog)"));
  EXPECT_EQ(Err_Text_String(), " No references satisfied your search terms");
  std::vector<std::string> terms;
  for (const FindTerm& t : Find_State().terms) terms.push_back(t.text.str());
  EXPECT_EQ(terms, (std::vector<std::string>{"ZEBRA", "Final Result:"}));
  // OR evaluates both sides and reports each term with its count.
  ASSERT_TRUE(Run("zebra OR cat"));
  ASSERT_EQ(Find_State().terms.size(), 3u);
  EXPECT_EQ(Find_State().terms[0].count, 0);
  EXPECT_EQ(Find_State().terms[1].text, std::string_view("CAT"));
  EXPECT_EQ(Find_State().terms[1].count, 1);
  EXPECT_EQ(Find_State().terms[2].count, 1);
}

TEST_F(Finds, LabelFieldAndInParagraph) {
  oracle::Corpus c;
  c.docs[1] = {{"CHAPTER", "ONE", "CAT"}, {"ONE", "CHAPTER", "CAT"}, {"SUMMARY", "CAT"}};
  c.docs[2] = {{"CAT"}, {"DOG"}, {"CAT", "SUMMARY"}};
  Build(c);
  ASSERT_TRUE(Run("LABEL chapter one"));
  EXPECT_EQ(Current(), (Refs{{1, 1, 2}, {1, 1, 1}}));
  ASSERT_TRUE(Run("FIELD 3 cat"));
  EXPECT_EQ(Current(), (Refs{{2, 3, 1}, {1, 3, 2}}));
  // FIELD without a number is a word.
  EXPECT_FALSE(Run("FIELD x cat"));
  EXPECT_EQ(Err_Text_String(), " No references satisfied your search terms");
  // Not a field: cat in a paragraph that begins with SUMMARY.
  ASSERT_TRUE(Run("cat IN summary"));
  EXPECT_EQ(Current(), (Refs{{1, 3, 2}, {1, 3, 1}}));
}

TEST_F(Finds, InAFieldKeepsTheHitsBetweenItsStartAndEnd) {
  oracle::Corpus c;
  c.docs[1] = {{"INTRO", "CAT"}, {"SUMMARY", "BEGINS"}, {"CAT", "HERE"}, {"END", "NOW"}, {"CAT", "AFTER"}};
  Build(c);
  FieldState& f = State<FieldState>();
  f.table = true;
  f.entries.push_back(TFieldEntry{ShortString("ABSTRACT"), ShortString("summary"), ShortString("end")});
  ASSERT_TRUE(Run("cat IN abstract")) << Err_Text_String();
  const Refs got = Current();
  // The field's end, the cat inside it and the field's start.
  EXPECT_EQ(got, (Refs{{1, 4, 1}, {1, 3, 1}, {1, 2, 1}}));
}

TEST_F(Finds, RangesOfDatesAndNumbers) {
  oracle::Corpus c;
  c.docs[1] = {{"1999-12-31", "CAT"}};
  c.docs[2] = {{"2001-05-17"}};
  c.docs[3] = {{"2005-01-02", "#0000000015.000"}};
  c.docs[4] = {{"#0000000150.000", "#-999999995.000"}};
  Build(c);
  // The index's own switches decide how the query's dates and numbers read.
  Blk_Header().bytes[TIndexHeader::kDateRecognition] = 1;
  Blk_Header().bytes[TIndexHeader::kNumberRecognition] = 1;
  ASSERT_TRUE(Run("AFTER 1 January 2000")) << Err_Text_String();
  EXPECT_EQ(oracle::Docs(Current()), (std::set<int32_t>{2, 3}));
  ASSERT_TRUE(Run("BEFORE 1 January 2002")) << Err_Text_String();
  EXPECT_EQ(oracle::Docs(Current()), (std::set<int32_t>{1, 2}));
  ASSERT_TRUE(Run("10 TO 20")) << Err_Text_String();
  EXPECT_EQ(Current(), (Refs{{3, 1, 2}}));
  ASSERT_TRUE(Run("AFTER 100"));
  EXPECT_EQ(Current(), (Refs{{4, 1, 1}}));
  ASSERT_TRUE(Run("BEFORE 0"));
  EXPECT_EQ(Current(), (Refs{{4, 1, 2}}));
  // The number range is reported with its display bounds.
  bool seen = false;
  for (const FindTerm& t : Find_State().terms) seen |= t.text == std::string_view("-Max TO #0");
  EXPECT_TRUE(seen);
  Blk_Header().bytes[TIndexHeader::kDateRecognition] = 0;
  Blk_Header().bytes[TIndexHeader::kNumberRecognition] = 0;
}

TEST_F(Finds, ConflationStemsPlainWordsAndAnExplicitMarkInvertsIt) {
  oracle::Corpus c;
  c.docs[1] = {{"RUN", "RUNS"}};
  c.docs[2] = {{"RUNNING"}};
  Build(c);
  Qry_Term_State().conflation = true;
  ASSERT_TRUE(Run("run"));
  EXPECT_EQ(CurrentRlist().count, 3);
  Qry_Term_State().conflation = true;
  ASSERT_TRUE(Run("run~"));
  EXPECT_EQ(Current(), (Refs{{1, 1, 1}}));
  Qry_Term_State().conflation = false;
}

TEST_F(Finds, TheMagicWordAnswersWithOneDocument) {
  std::mt19937 rng(2);
  Build(MakeCorpus(rng, 5, 2, 5));
  ASSERT_TRUE(Run("  quambolt "));
  EXPECT_EQ(Current(), (Refs{{1, 1, 1}}));
  EXPECT_TRUE(Find_State().result_store_present);
  const TResultRecord r = Res_Get_Record(1, false);
  EXPECT_EQ(r.document, 1);
  EXPECT_EQ(r.hits, 1);
  const std::string path(r.path);
  EXPECT_NE(path.find("   (Version 6.02) ID=0000"), std::string::npos) << path;
}

TEST_F(Finds, TheCurfewStopsTheFindWithWhatWasRead) {
  oracle::Corpus c;
  for (int d = 1; d <= 20; ++d) c.docs[d] = {{"CAT", "CATS"}};
  Build(c);
  Rlist_Set_Curfew(10);
  EXPECT_FALSE(Run("cat"));
  EXPECT_EQ(Err_Text_String(), " OEM defined retrieve list curfew");
  EXPECT_EQ(CurrentRlist().count, 10);
  EXPECT_FALSE(Run("cat*"));
  EXPECT_EQ(Err_Text_String(), " OEM defined retrieve list curfew");
  Rlist_Set_Curfew(0);
}

TEST_F(Finds, ASubFindKeepsOnlyItsDocuments) {
  oracle::Corpus c;
  for (int d = 1; d <= 12; ++d) c.docs[d] = {{d % 3 == 0 ? "DOG" : "CAT", "MAIL"}};
  Build(c);
  ASSERT_TRUE(Run("dog"));
  Zud_Set_Sub_Find(true);
  ASSERT_TRUE(Run("mail"));
  EXPECT_EQ(oracle::Docs(Current()), (std::set<int32_t>{3, 6, 9, 12}));
  ASSERT_TRUE(Run("m*"));
  EXPECT_EQ(oracle::Docs(Current()), (std::set<int32_t>{3, 6, 9, 12}));
  Zud_Set_Sub_Find(false);
  ASSERT_TRUE(Run("mail"));
  EXPECT_EQ(CurrentRlist().documents, 12);
}

TEST_F(Finds, AnEvaluationFilterMarksTheFindFiltered) {
  oracle::Corpus c;
  for (int d = 1; d <= 6; ++d) c.docs[d] = {{"CAT"}};
  Build(c);
  Res_Set_Doc_Record_Reader_For_Testing([](TDocumentRecord& r, int32_t n) {
    r.Clear();
    r.SetName(n % 2 == 0 ? "C:\\EVEN\\A.TXT" : "C:\\ODD\\A.TXT");
  });
  TDocFilter& f = Dfilter_Evaluation();
  f.active = 1;
  f.path_contains = "\\EVEN\\";
  ASSERT_TRUE(Run("cat"));
  EXPECT_EQ(oracle::Docs(Current()), (std::set<int32_t>{2, 4, 6}));
  EXPECT_TRUE(Dfilter_Find_State().document_filter_removed);
  Dfilter_Clear(f);
  Res_Set_Doc_Record_Reader_For_Testing(nullptr);
}

TEST_F(Finds, LargeExpansionsEqualTheSortedUnion) {
  // Words A0..A99 over 300 documents: about 12,000 references in all.
  std::mt19937 rng(5);
  oracle::Corpus c;
  std::uniform_int_distribution<int> w(0, 99), n(10, 70);
  for (int d = 1; d <= 300; ++d) {
    std::vector<std::string> para;
    const int k = n(rng);
    for (int i = 0; i < k; ++i) para.push_back("A" + std::to_string(w(rng)));
    c.docs[d] = {para, {"B1", "A5"}};
  }
  Build(c);
  const TermOracle o(c);
  const Refs want = o.Prefix("A");
  ASSERT_GT(want.size(), 10000u);
  ASSERT_TRUE(Run("a*"));
  EXPECT_EQ(Current(), want);
  EXPECT_EQ(CurrentRlist().hits, CountHits(want));
  ASSERT_TRUE(Run("*5*"));
  EXPECT_EQ(Current(), o.Contains("5"));
}

TEST_F(Finds, DocumentHitsOfAFoundDocument) {
  oracle::Corpus c;
  c.docs[1] = {{"CAT"}};
  c.docs[2] = {{"CAT", "DOG", "CAT"}};
  c.docs[4] = {{"CAT"}};
  Build(c);
  ASSERT_TRUE(Run("cat OR dog"));
  int32_t first = 0, last = 0;
  ASSERT_TRUE(Find_Document_Range(2, first, last));
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 4);
  EXPECT_FALSE(Find_Document_Range(3, first, last));
  ScopedRlist hits;
  EXPECT_EQ(Find_Document_Hits(2, *hits), 3);
  EXPECT_EQ(test::Contents(*hits), (Refs{{2, 1, 3}, {2, 1, 2}, {2, 1, 1}}));
  EXPECT_EQ(Find_Document_Hits(5, *hits), 0);
}

}  // namespace
}  // namespace kelm

// Finds on opened databases: the summary record, the busy retries, an
// interrupt from the ping handler and chained indexes.
namespace kelm {
namespace {

using oracle::Refs;

struct Pings {
  int count = 0;
  int busy_until = 0;    // the first n pings report the index as busy
  std::string grow;      // a file that the first grow_until pings lengthen (an update's writes)
  int grow_until = 0;
  bool interrupt = false;
  char err[kErrorTextSize] = {};
};

plat::LRESULT PingProc(void* ctx, plat::HWND, plat::MSGID, plat::WPARAM, plat::LPARAM l) {
  auto* p = static_cast<Pings*>(ctx);
  const char* block = reinterpret_cast<const char*>(l);
  if (!block || block[0] != 'B') return 0;  // term lines are no pings
  ++p->count;
  if (p->count <= p->busy_until) Blk_Set_Index_Busy(true);
  if (p->count <= p->grow_until)
    if (FILE* f = std::fopen(p->grow.c_str(), "ab")) {
      std::fputs("sixsix", f);
      std::fclose(f);
    }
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
  std::string Indexed(const std::string& name, const oracle::Corpus& corpus, const std::string& cfg = "") {
    const std::string dir = MakeIndex(name, cfg);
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

// A find of a shared index whose files an update changes while the find
// reads them may mix two states: it is made again, and one that never gets a
// state that holds answers 649 with no references.
TEST_F(FindPerform, AFindThatAnUpdateChangesUnderItIsMadeAgain) {
  oracle::Corpus c;
  c.docs[1] = {std::vector<std::string>(300, "CAT")};  // enough references for a ping
  const std::string dir = Indexed("A", c, "CONCURRENT SET\r\n");
  Open(test::WinPath(dir));
  plat::TestClock clock(55 * 100);
  plat::ScopedClock scoped(&clock);
  Pings pings;
  pings.grow = dir + "/KELM.IXB";
  const plat::HWND w = Window(&pings);
  pings.grow_until = 2;
  TQRB qrb = Find("cat", w);
  EXPECT_EQ(Err_Text_String(), "");
  EXPECT_EQ(pings.count, 3);
  EXPECT_EQ(qrb.references, 300);
  pings.count = 0;
  pings.grow_until = 1000;
  clock.Advance(1000);  // past the gap since the last ping
  qrb = Find("cat", w);
  EXPECT_EQ(pings.count, 11);
  EXPECT_NE(Err_Text_String().find("This portion of index currently changing - try again soon"), std::string::npos)
      << Err_Text_String();
  EXPECT_EQ(qrb.references, 0);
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

// A word with a chain long enough for the decode on several threads: every
// ping, the stop after an interrupt and the curfew are those of one thread.
TEST_F(FindPerform, ALongChainOnSeveralThreadsPingsAndStopsAsOneThreadDoes) {
  oracle::Corpus c;
  int32_t cats = 0;
  for (int d = 1; d <= 500; ++d) {
    // Documents of different lengths, so that the records' relevance varies.
    const int n = 150 + d % 100, more = d % 7;
    c.docs[d] = {std::vector<std::string>(static_cast<size_t>(n), "CAT"), {"DOG", "CAT"}};
    for (int p = 0; p < more; ++p) c.docs[d].push_back({"CAT"});  // a paragraph apart: wider spacing
    cats += n + 1 + more;
  }
  Open(test::WinPath(Indexed("A", c)));
  struct Outcome {
    int pings = 0;
    TQRB qrb{};
    std::string error;
    oracle::Refs refs;
    std::vector<int32_t> records;  // document, hits and relevance of each
    bool operator==(const Outcome& o) const {
      return pings == o.pings && qrb.references == o.qrb.references && qrb.documents == o.qrb.documents &&
             qrb.hits == o.qrb.hits && error == o.error && refs == o.refs && records == o.records;
    }
  };
  struct Case {
    const char* what;
    bool interrupt;
    int32_t curfew;
  } cases[] = {{"in full", false, 0}, {"interrupted", true, 0}, {"under a curfew", false, 50000}};
  for (const Case& k : cases) {
    Outcome seen[2];
    for (int t = 0; t < 2; ++t) {
      // The same clock for both: a ping goes out when the clock has moved on
      // past the gap, and the clock moves 60 ms each time it is read.
      plat::TestClock clock(55 * 100);
      clock.SetStepPerRead(60);
      plat::ScopedClock scoped(&clock);
      Chain_Set_Decode_Threads_For_Testing(t == 0 ? 1 : 8);
      Rlist_Set_Curfew(k.curfew);
      Pings pings;
      pings.interrupt = k.interrupt;
      const plat::HWND w = Window(&pings);
      seen[t].qrb = Find("cat", w);
      seen[t].error = Err_Text_String();
      seen[t].refs = test::Contents(CurrentRlist());
      seen[t].pings = pings.count;
      if (seen[t].error.empty())
        for (int32_t n = 1; n <= Res_Document_Count(); ++n) {
          const TResultRecord& r = Res_Get_Record(n, false);
          seen[t].records.insert(seen[t].records.end(), {r.document, r.hits, r.relevance});
        }
      Find_Close();
      plat::DestroyWindow(window_);
      window_ = 0;
    }
    Chain_Set_Decode_Threads_For_Testing(0);
    Rlist_Set_Curfew(0);
    EXPECT_TRUE(seen[0] == seen[1]) << k.what << ": " << seen[0].pings << " pings, " << seen[0].qrb.references
                                    << " references, '" << seen[0].error << "' against " << seen[1].pings << ", "
                                    << seen[1].qrb.references << ", '" << seen[1].error << "'";
    if (!k.interrupt && k.curfew == 0) {
      EXPECT_EQ(seen[1].error, "") << k.what;
      EXPECT_EQ(seen[1].qrb.references, cats) << k.what;
      EXPECT_EQ(seen[1].records.size(), 1500u) << k.what;
      std::set<int32_t> relevance;
      for (size_t i = 2; i < seen[1].records.size(); i += 3) relevance.insert(seen[1].records[i]);
      EXPECT_GT(relevance.size(), 3u) << "relevance varies";
      EXPECT_GT(seen[1].pings, cats / 256 / 2) << k.what;
    } else {
      EXPECT_NE(seen[1].error, "") << k.what;
      EXPECT_LT(seen[1].qrb.references, cats) << k.what;
    }
  }
}

// The records of a large result (its chain decoded on one thread or on
// several) are read ahead: in runs on the caller's thread, in batches on the
// worker threads once a walk has gone far enough in list order, all at once
// for a sort. Every summary, in list order and sorted either way, is the one
// the records read one at a time give, for a word in every document and for
// one whose documents lie a few numbers apart; and so is every error once the
// document table has been cut short (by another process's update) under the
// open index.
TEST_F(FindPerform, RecordsReadAheadInRunsAreThoseReadOneAtATime) {
  oracle::Corpus c;
  const int docs = 7000;
  int dogs = 0;
  for (int d = 1; d <= docs; ++d) {
    c.docs[d] = {std::vector<std::string>(static_cast<size_t>(1 + d % 5), "CAT")};
    // Gaps of 1 to 6 numbers, so that runs skip records and break between them.
    if (d % 3 == 1 || d % 7 == 0) {
      c.docs[d].push_back({"DOG"});
      ++dogs;
    }
  }
  const std::string dir = Indexed("A", c);
  Open(test::WinPath(dir));
  struct Walk {
    std::vector<std::string> summaries;  // with the error of each
  };
  auto walk = [&](const char* word, bool one_at_a_time, int16_t sort) {
    Res_Set_Doc_Record_Reader_For_Testing(
        one_at_a_time ? +[](TDocumentRecord& r, int32_t n) { Db_Read_Doc_Record(r, n); } : nullptr);
    Walk w;
    const TQRB qrb = Find(word);
    EXPECT_EQ(qrb.documents, std::string(word) == "cat" ? docs : dogs);
    if (sort != 0) {
      Res_Sort_By_Code(sort);
      w.summaries.push_back("sorted: " + Err_Text_String());
      Clear();
    }
    for (int32_t n = 1; n <= qrb.documents; ++n) {
      uint8_t summary[kSummarySize];
      Res_Api_Get_Document_Record(n, summary);
      w.summaries.push_back(std::string(reinterpret_cast<const char*>(summary), sizeof summary) + "|" +
                            Err_Text_String());
      Clear();
    }
    Find_Close();
    Res_Set_Doc_Record_Reader_For_Testing(nullptr);
    return w;
  };
  // Records made ahead of a walk are not yet materialised for the host: only
  // those it asked for (what Get_Document_Data 23 tells apart).
  for (int threads : {1, 8}) {
    Chain_Set_Decode_Threads_For_Testing(threads);
    Find("cat");
    for (int32_t n = 1; n <= 1000; ++n) {
      uint8_t summary[kSummarySize];
      Res_Api_Get_Document_Record(n, summary);
    }
    EXPECT_EQ(Res_Materialised(), 1000) << threads << " threads";
    Find_Close();
  }
  // Eight threads make the records of a batch from the spacing pass's groups:
  // they are those one thread makes along the list.
  std::map<std::pair<std::string, int16_t>, Walk> on_one;
  for (int threads : {1, 8}) {
    Chain_Set_Decode_Threads_For_Testing(threads);
    for (const char* word : {"cat", "dog"})
      for (int16_t sort : {0, 7, -7, 3}) {
        const Walk ahead = walk(word, false, sort), single = walk(word, true, sort);
        EXPECT_EQ(ahead.summaries, single.summaries) << word << ", " << threads << " threads, sort " << sort;
        const std::pair<std::string, int16_t> key(word, sort);
        if (threads == 1)
          on_one[key] = single;
        else
          EXPECT_EQ(ahead.summaries, on_one[key].summaries) << word << ", sort " << sort;
      }
  }
  // Cut inside a record two thirds of the way: the records past it fail one
  // by one, those before it read as they were.
  const std::string ixc = dir + "/KELM.IXC";
  ASSERT_EQ(0, truncate(ixc.c_str(), static_cast<off_t>(kDocRecordSize) * (docs * 2 / 3) + 50));
  for (int threads : {1, 8}) {
    Chain_Set_Decode_Threads_For_Testing(threads);
    for (int16_t sort : {0, -7}) {
      const Walk ahead = walk("cat", false, sort), single = walk("cat", true, sort);
      EXPECT_EQ(ahead.summaries, single.summaries) << "cut, " << threads << " threads, sort " << sort;
      const auto failed = std::count_if(single.summaries.begin(), single.summaries.end(), [](const std::string& x) {
        return x.size() > kSummarySize + 1 && x.substr(0, 7) != "sorted:";
      });
      // Each record past the cut (the one the sort stopped at reported by the sort).
      EXPECT_GE(failed, docs - docs * 2 / 3 - 1) << "the records past the cut fail";
      EXPECT_LE(failed, docs - docs * 2 / 3);
    }
  }
  Chain_Set_Decode_Threads_For_Testing(0);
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
