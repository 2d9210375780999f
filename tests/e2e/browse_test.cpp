// Browsing through the exported interface: a folder of generated documents is
// indexed, found with word, phrase and proximity queries, and every result is
// opened; the hit marks of every display line are checked against the
// positions worked out here from the documents' own words.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kelm632.h"
#include "platform/fs/drive_map.h"
#include "tests/support/test_env.h"

namespace {

// Builds text documents from known words, indexes them through the exported calls and compares
// what the engine shows with answers worked out from the same words. The fixture gives each test
// its own index folder and instance; Index fills the index and reopens it, Find runs a query, and
// Open and Line read a result. Word_Hits, Phrase_Hits and Near_Hits give the expected positions,
// which Expected_Runs turns into the marked text of one line, to be compared with what Runs cuts
// out of the engine's line. Documents must be written to disk before Index is called.
std::string Text(const char* err) {
  // The scan is bounded because a full buffer need not hold a NUL. Only trailing blanks are cut,
  // so a leading blank stays part of the text.
  size_t n = 0;
  while (n < KELM_ERROR_TEXT_SIZE && err[n]) ++n;
  while (n > 0 && err[n - 1] == ' ') --n;
  return std::string(err, n);
}

std::string Win(const std::string& native) { return *kelm::plat::NativeToWin(native); }

// A document of source lines: each fits one display line, an empty line ends
// a paragraph (and is a display line of its own).
struct SourceDoc {
  std::string file;  // native path
  std::vector<std::vector<std::string>> lines;  // words per line; empty: paragraph end

  // Numbers count from 1: word restarts in each paragraph, while line counts every display line,
  // empty ones included.
  struct Word {
    std::string text;
    int paragraph, word, line;
  };
  std::vector<Word> Words() const {
    std::vector<Word> out;
    int paragraph = 1, word = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].empty()) {
        // The paragraph number moves on only after a paragraph with words, so leading or repeated
        // empty lines do not advance it.
        if (word != 0) ++paragraph;
        word = 0;
        continue;
      }
      for (const std::string& w : lines[i]) out.push_back({w, paragraph, ++word, static_cast<int>(i) + 1});
    }
    return out;
  }
  void Write() const {
    std::string t;
    for (const auto& l : lines) {
      for (size_t k = 0; k < l.size(); ++k) t += (k ? " " : "") + l[k];
      t += "\n";
    }
    kelm::test::WriteFile(file, t);
  }
};

// Make_Doc draws an index modulo 12, so that number must change together with this list.
const char* const kVocabulary[] = {"zebra", "otter", "lemur", "tapir", "okapi", "quokka",
                                   "dingo", "koala", "panda", "gecko", "heron", "bongo"};

// The same seed gives the same text on every run. A line has at most 7 words of at most 6 letters,
// 7 * 6 + 6 = 48 characters with blanks, which is inside the plain-text width of 78, so no source
// line is wrapped.
SourceDoc Make_Doc(const std::string& file, int line_count, uint32_t seed) {
  SourceDoc d;
  d.file = file;
  for (int i = 1; i <= line_count; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, which is well defined; the draws take higher bits
    // because the lowest bits of such a generator repeat quickly.
    seed = seed * 1103515245u + 12345u;
    // The first pass always adds a line with words, so back() has an element to read, and two
    // empty lines never follow each other.
    if ((seed >> 16) % 7 == 0 && i > 1 && !d.lines.back().empty()) {
      d.lines.emplace_back();
      continue;
    }
    std::vector<std::string> l;
    const int n = 1 + static_cast<int>((seed >> 20) % 7);
    for (int k = 0; k < n; ++k) {
      seed = seed * 1103515245u + 12345u;
      l.push_back(kVocabulary[(seed >> 16) % 12]);
    }
    d.lines.push_back(l);
  }
  return d;
}

// The hits a query leaves in a document, as (paragraph, word) pairs.
using HitSet = std::set<std::pair<int, int>>;

HitSet Word_Hits(const SourceDoc& d, const std::string& w) {
  HitSet h;
  for (const auto& x : d.Words())
    if (x.text == w) h.insert({x.paragraph, x.word});
  return h;
}

HitSet Phrase_Hits(const SourceDoc& d, const std::string& a, const std::string& b) {
  HitSet h;
  const auto words = d.Words();
  // Adding 1 to i, rather than taking 1 from size(), keeps the unsigned comparison right for a
  // document without words.
  for (size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i].text == a && words[i + 1].text == b && words[i].paragraph == words[i + 1].paragraph) {
      h.insert({words[i].paragraph, words[i].word});
      h.insert({words[i + 1].paragraph, words[i + 1].word});
    }
  return h;
}

// Either order counts, up to n words apart: with n = 2, panda as word 3 and gecko as word 5 match,
// but gecko as word 6 does not. The words a and b must differ, since equal ones would match
// themselves at distance 0.
HitSet Near_Hits(const SourceDoc& d, const std::string& a, const std::string& b, int n) {
  HitSet h;
  const auto words = d.Words();
  for (const auto& x : words) {
    if (x.text != a) continue;
    for (const auto& y : words)
      if (y.text == b && y.paragraph == x.paragraph && std::abs(y.word - x.word) <= n) {
        h.insert({x.paragraph, x.word});
        h.insert({y.paragraph, y.word});
      }
  }
  return h;
}

// The marked runs a display line must show: consecutive hit words of the
// line form one run.
std::vector<std::string> Expected_Runs(const SourceDoc& d, const HitSet& hits, int line) {
  // A word that is no hit closes the run, so with both phrases hit "otter lemur zebra otter lemur"
  // gives two runs of "otter lemur". An empty line has no words and gives no runs.
  std::vector<std::string> runs;
  std::string run;
  for (const auto& w : d.Words()) {
    if (w.line != line) continue;
    if (hits.count({w.paragraph, w.word})) {
      run += (run.empty() ? "" : " ") + w.text;
    } else if (!run.empty()) {
      runs.push_back(run);
      run.clear();
    }
  }
  // A run that reaches the end of the line has no later word to close it.
  if (!run.empty()) runs.push_back(run);
  return runs;
}

std::vector<std::string> Runs(const std::string& line) {
  std::vector<std::string> runs;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\x06') continue;
    const size_t e = line.find('\x02', i);
    if (e == std::string::npos) {
      runs.push_back("<unended>");
      break;
    }
    runs.push_back(line.substr(i + 1, e - i - 1));
    // The loop's own increment then steps past the end mark.
    i = e;
  }
  return runs;
}

// The words of a line as shown (marks and the line's prefix dropped).
std::string Visible(const std::string& line) {
  // Starting at min(4, size) keeps a line shorter than its prefix from being read past the end.
  // The unsigned cast keeps bytes above 127, which a signed char would make negative and drop.
  std::string s;
  for (size_t i = std::min<size_t>(4, line.size()); i < line.size(); ++i)
    if (static_cast<uint8_t>(line[i]) > 6) s += line[i];
  return s;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string s;
  for (size_t k = 0; k < words.size(); ++k) s += (k ? " " : "") + words[k];
  return s;
}

// The working directory belongs to the whole process, so SetUp changes it for the test and
// TearDown must put it back.
class BrowseE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelm::test::MakeTempDir("index");
    docs_dir_ = kelm::test::MakeTempDir("docs");
    kelm::test::WriteFile(dir_ + "/KELM.CFG", "FORMATS ASCII\r\n");
    kelm::test::WriteFile(dir_ + "/KELM.CWD", "");  // creation needs the common-word file
    // Taken before the first assertion, because TearDown also runs when SetUp stops early and
    // needs this path. The string is allocated by the call and freed there.
    old_ = get_current_dir_name();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    TInstanceInfo info{};
    Init_Instance(0, "C:\\KELM", &info, &handle_, err_);
    ASSERT_GT(handle_, 0) << Text(err_);
    // Create_Database is given no folder, while Index later opens dir_, so the change of directory
    // has to come first.
    Create_Database(err_);
    ASSERT_EQ(Text(err_), "");
  }
  void TearDown() override {
    Close_Database(err_);
    Close_Instance(err_);
    if (chdir(old_) != 0) ADD_FAILURE();
    free(old_);
  }

  // A failed ASSERT leaves only this helper, not the test that called it.
  void Index(const std::vector<SourceDoc>& docs) {
    Open_Database(Win(dir_).c_str(), 1, err_);
    ASSERT_EQ(Text(err_), "");
    Start_Concording_Run(err_);
    ASSERT_EQ(Text(err_), "");
    for (const SourceDoc& d : docs) {
      Concord_From_File(Win(d.file).c_str(), 0, 0, 2, err_);
      ASSERT_EQ(Text(err_), "") << d.file;
    }
    Close_Concording_Run(err_);
    ASSERT_EQ(Text(err_), "");
    Close_Database(err_);
    // Mode 1 was for adding documents; the index is closed and opened again with 0 before any
    // query runs.
    Open_Database(Win(dir_).c_str(), 0, err_);
    ASSERT_EQ(Text(err_), "");
  }

  TQRB Find(const std::string& query) {
    TQRB qrb{};
    Perform_Find(query.c_str(), 0, 0, &qrb, err_);
    // EXPECT is used because ASSERT cannot be used in a function that returns a value; the zeroed
    // record then reads as no documents if the call filled nothing in.
    EXPECT_EQ(Text(err_), "") << query;
    return qrb;
  }

  std::string Line(int16_t h, int32_t n) {
    char text[300];
    // With the buffer full of 'x', the NUL that ends the returned string has to come from the call
    // itself.
    std::memset(text, 'x', sizeof text);
    Get_Document_Line(h, n, text, err_);
    EXPECT_EQ(Text(err_), "");
    return std::string(text);
  }

  // Opens result record n; returns the handle and the document's index.
  int16_t Open(int32_t n, const std::vector<SourceDoc>& docs, const SourceDoc** doc, int32_t* lines,
               int16_t force = 0) {
    int16_t format = 0;
    char path[256] = {};
    // The error text is left to the caller, since some tests open documents that must be refused.
    const int16_t h = Open_Document(n, force, lines, &format, path, err_);
    *doc = nullptr;
    // The pointer leads into docs and lasts only as long as that vector; it stays null when no
    // path matches. Tests that pass a temporary {d} do not read it.
    for (const SourceDoc& d : docs)
      if (Win(d.file) == path) *doc = &d;
    return h;
  }

  std::string dir_, docs_dir_;
  char* old_ = nullptr;
  int16_t handle_ = 0;
  // Shared by all calls of a test, so a result must be checked before the next call can overwrite
  // it.
  char err_[KELM_ERROR_TEXT_SIZE] = {};
};

TEST_F(BrowseE2eTest, EveryHitOfAQueryIsMarkedInExactlyItsLines) {
  std::vector<SourceDoc> docs;
  // Six documents of 40 to 225 lines, each with its own seed.
  for (int i = 0; i < 6; ++i) docs.push_back(Make_Doc(docs_dir_ + "/d" + std::to_string(i) + ".txt", 40 + 37 * i, 100 + i));
  for (const SourceDoc& d : docs) d.Write();
  Index(docs);

  struct Query {
    std::string text;
    std::function<HitSet(const SourceDoc&)> oracle;
  } queries[] = {
      {"zebra", [](const SourceDoc& d) { return Word_Hits(d, "zebra"); }},
      {"otter lemur", [](const SourceDoc& d) { return Phrase_Hits(d, "otter", "lemur"); }},
      {"panda /2/ gecko", [](const SourceDoc& d) { return Near_Hits(d, "panda", "gecko", 2); }},
  };
  for (const Query& q : queries) {
    SCOPED_TRACE(q.text);
    const TQRB qrb = Find(q.text);
    int expected_docs = 0;
    for (const SourceDoc& d : docs) expected_docs += q.oracle(d).empty() ? 0 : 1;
    ASSERT_EQ(qrb.documents, expected_docs);
    for (int32_t n = 1; n <= qrb.documents; ++n) {
      const SourceDoc* d = nullptr;
      int32_t lines = 0;
      const int16_t h = Open(n, docs, &d, &lines);
      ASSERT_GT(h, 1) << Text(err_);
      ASSERT_NE(d, nullptr);
      ASSERT_EQ(lines, static_cast<int32_t>(d->lines.size())) << d->file;
      const HitSet hits = q.oracle(*d);
      std::vector<int32_t> hit_lines;
      for (int32_t l = 1; l <= lines; ++l) {
        const std::string text = Line(h, l);
        // The words are compared before the marks, so a shifted line is reported as such and not
        // as a wrong mark.
        ASSERT_EQ(Visible(text), Joined(d->lines[l - 1])) << d->file << " line " << l;
        const auto expect = Expected_Runs(*d, hits, l);
        ASSERT_EQ(Runs(text), expect) << d->file << " line " << l;
        if (!expect.empty()) hit_lines.push_back(l);
      }
      // Stepping from hit to hit meets exactly the lines with hits.
      std::vector<int32_t> stepped;
      for (int32_t l = Get_Line_With_Hit_After(h, 0, err_); l != 0; l = Get_Line_With_Hit_After(h, l, err_))
        stepped.push_back(l);
      EXPECT_EQ(stepped, hit_lines);
      std::vector<int32_t> back;
      // Starts one past the last line for the same reason, and inserts at the front so the list
      // comes out ascending.
      for (int32_t l = Get_Line_With_Hit_Before(h, lines + 1, err_); l != 0; l = Get_Line_With_Hit_Before(h, l, err_))
        back.insert(back.begin(), l);
      EXPECT_EQ(back, hit_lines);
      Close_Document(h, err_);
      EXPECT_EQ(Text(err_), "");
    }
    Close_Find(err_);
  }
}

// KELM_Multiplex code 3 is the display line width of the open document:
// each open sets it (78 for plain text), a host may set it, and the next open
// sets it again.
TEST_F(BrowseE2eTest, Code3IsTheLineWidthEachOpenSets) {
  std::vector<SourceDoc> docs{Make_Doc(docs_dir_ + "/w.txt", 60, 7)};
  docs[0].Write();
  Index(docs);
  const auto width = [&] {
    // A zero cell only reads the width, while a nonzero one sets it.
    intptr_t cell = 0;
    KELM_Multiplex(3, &cell, nullptr, err_);
    return cell;
  };
  ASSERT_GT(Find("zebra").documents, 0);
  const SourceDoc* d = nullptr;
  int32_t lines = 0;
  const struct {
    intptr_t set;   // 0: left as the open set it
    intptr_t want;  // read back while the document is open
  } cases[] = {{0, 78}, {300, 300}, {0x10000 + 60, 60}, {0, 78}};
  // 0x10000 + 60 reads back as 60, so only the low 16 bits count. The last case follows a changed
  // width and shows that a new open restores 78.
  for (const auto& c : cases) {
    const int16_t h = Open(1, docs, &d, &lines);
    ASSERT_GT(h, 1) << Text(err_);
    EXPECT_EQ(width(), 78) << "the open sets it";
    if (c.set != 0) {
      intptr_t cell = c.set;
      KELM_Multiplex(3, &cell, nullptr, err_);
      EXPECT_EQ(Text(err_), "");
    }
    EXPECT_EQ(width(), c.want) << c.set;
    Close_Document(h, err_);
  }
  Close_Find(err_);
}

TEST_F(BrowseE2eTest, LongDocumentStepsJumpsAndStoredCheckpoints) {
  SourceDoc d;
  d.file = docs_dir_ + "/long.txt";
  for (int i = 1; i <= 3000; ++i) {
    // These three line numbers end in 5 or 0, so they never fall on the empty lines, which end in
    // 3.
    if (i == 5 || i == 100 || i == 2500) {
      d.lines.push_back({"koala", "bongo"});
    } else if (i % 10 == 3) {
      d.lines.emplace_back();
    } else {
      d.lines.push_back({"zebra", "otter", "lemur", "line" + std::to_string(i)});
    }
  }
  d.Write();
  // The same text under a name the index does not know: read by a full scan.
  SourceDoc copy = d;
  copy.file = docs_dir_ + "/copy.txt";
  copy.Write();
  Index({d});
  ASSERT_EQ(Find("koala").documents, 1);
  // The index stored the document's checkpoints (its record names a tag chain).
  uint8_t record[612] = {};
  // The second cell carries the address of the buffer that the call fills.
  intptr_t number = 1, out = reinterpret_cast<intptr_t>(record);
  KELM_Multiplex(15, &number, &out, err_);
  ASSERT_EQ(Text(err_), "");
  int32_t tag_head = 0;
  std::memcpy(&tag_head, record + 452, 4);
  EXPECT_NE(tag_head, 0);
  const SourceDoc* found = nullptr;
  int32_t lines = 0;
  const int16_t h = Open(1, {d}, &found, &lines);
  ASSERT_GT(h, 1) << Text(err_);
  ASSERT_EQ(lines, 3000);
  Line(h, 5);
  // Both directions exclude the line they start from: after 5 comes 100, not 5 again.
  EXPECT_EQ(Get_Line_With_Hit_After(h, 5, err_), 100);
  EXPECT_EQ(Get_Line_With_Hit_Before(h, 100, err_), 5);
  EXPECT_EQ(Get_Line_With_Hit_After(h, 100, err_), 2500);
  EXPECT_EQ(Get_Line_With_Hit_After(h, 2500, err_), 0);

  int32_t copy_lines = 0;
  int16_t format = 0;
  char path[256];
  const int16_t c = Open_Unfound_Document(Win(copy.file).c_str(), &copy_lines, &format, path, err_);
  ASSERT_GT(c, 1) << Text(err_);
  ASSERT_EQ(copy_lines, 3000);
  std::vector<std::string> straight;
  for (int32_t l = 1; l <= 3000; ++l) straight.push_back(Visible(Line(c, l)));
  // After a jump to line 1,000 (stored checkpoints), lines read on equal the scan's.
  for (int32_t l = 1000; l <= 1100; ++l) ASSERT_EQ(Visible(Line(h, l)), straight[l - 1]) << l;
  // Reading backwards must give the same text as the forward scan.
  for (int32_t l = 2999; l >= 2950; --l) ASSERT_EQ(Visible(Line(h, l)), straight[l - 1]) << l;
  Close_Document(c, err_);
  Close_Document(h, err_);
}

TEST_F(BrowseE2eTest, ADocumentChangedOnDiskSinceIndexed) {
  SourceDoc d = Make_Doc(docs_dir_ + "/c.txt", 50, 7);
  d.lines[2] = {"koala"};
  d.Write();
  Index({d});
  struct stat st {};
  ASSERT_EQ(stat(d.file.c_str(), &st), 0);
  struct Case {
    long shift;  // seconds
    int16_t force;
    bool opens, hits;
  } cases[] = {
      {3600, 0, true, true},       // an hour: a time-zone shift
      {12 * 3600, 0, false, false},  // changed: refused
      {4200, 0, false, false},     // an hour and ten minutes
      {12 * 3600, -1, true, false},  // forced: opened without hits
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.shift);
    // Each shift counts from the time at indexing, so the cases do not add up. The contents never
    // change, and the time alone decides the outcome.
    struct timeval tv[2] = {{st.st_mtime + k.shift, 0}, {st.st_mtime + k.shift, 0}};
    ASSERT_EQ(utimes(d.file.c_str(), tv), 0);
    ASSERT_EQ(Find("koala").documents, 1);
    const SourceDoc* found = nullptr;
    int32_t lines = 0;
    const int16_t h = Open(1, {d}, &found, &lines, k.force);
    if (!k.opens) {
      EXPECT_EQ(h, -2);
      Close_Find(err_);
      continue;
    }
    ASSERT_GT(h, 1) << Text(err_);
    EXPECT_EQ(Get_Line_With_Hit_After(h, 0, err_), k.hits ? 3 : 0);
    EXPECT_EQ(Runs(Line(h, 3)).empty(), !k.hits);
    Close_Document(h, err_);
    Close_Find(err_);
  }
}

// Get_Base_Dir_For_Document_Record makes a found document's record the
// current one: KELM_Multiplex 41 then names its path and its stored name,
// and not those of the document browsed before.
TEST_F(BrowseE2eTest, TheBaseDirectoryCallMakesItsRecordCurrent) {
  std::vector<SourceDoc> docs;
  for (int i = 0; i < 2; ++i) {
    docs.push_back(Make_Doc(docs_dir_ + "/base" + std::to_string(i) + ".txt", 20, 40 + i));
    docs.back().lines[0] = {"koala"};
    docs.back().Write();
  }
  Index(docs);
  ASSERT_EQ(Find("koala").documents, 2);
  std::string browsed;
  {
    const SourceDoc* d = nullptr;
    int32_t lines = 0;
    const int16_t h = Open(1, docs, &d, &lines);
    ASSERT_GT(h, 1) << Text(err_);
    ASSERT_NE(d, nullptr);
    browsed = Win(d->file);
    Close_Document(h, err_);
  }
  // The order of the two results is not assumed: whichever document was not browsed must be record
  // 2.
  const std::string other = Win(docs[0].file) == browsed ? Win(docs[1].file) : Win(docs[0].file);
  char folder[256] = {};
  Get_Base_Dir_For_Document_Record(2, folder, err_);
  ASSERT_EQ(Text(err_), "");
  // Filled beforehand, so a call that writes nothing cannot pass.
  char path[256] = "x", name[256] = "x";
  intptr_t p = reinterpret_cast<intptr_t>(path), o = reinterpret_cast<intptr_t>(name);
  KELM_Multiplex(41, &p, &o, err_);
  EXPECT_EQ(Text(err_), "");
  EXPECT_EQ(std::string(path), other);
  EXPECT_EQ(std::string(name), other);  // stored as the full path it was indexed by
  Close_Find(err_);
}

TEST_F(BrowseE2eTest, TheTwentyFourthOpenFailsAndLeaksNothing) {
  SourceDoc d = Make_Doc(docs_dir_ + "/m.txt", 30, 3);
  d.lines[0] = {"koala"};
  d.Write();
  Index({d});
  ASSERT_EQ(Find("koala").documents, 1);
  // Code 9 is read before the opens and after the closes, and both values must agree.
  intptr_t before = 0, after = 0, o = 0;
  KELM_Multiplex(9, &before, &o, err_);
  std::vector<int16_t> handles;
  for (int i = 0; i < 23; ++i) {
    int32_t lines = 0;
    int16_t format = 0;
    char path[256];
    handles.push_back(Open_Document(1, 0, &lines, &format, path, err_));
    ASSERT_GT(handles.back(), 1) << Text(err_);
  }
  int32_t lines = 0;
  int16_t format = 0;
  char path[256];
  EXPECT_EQ(Open_Document(1, 0, &lines, &format, path, err_), 0);
  EXPECT_EQ(Text(err_), " Maximum documents already browsed");
  for (int16_t h : handles) {
    EXPECT_EQ(Get_Line_With_Hit_After(h, 0, err_), 1);
    Close_Document(h, err_);
  }
  KELM_Multiplex(9, &after, &o, err_);
  EXPECT_EQ(after, before);
  // This handle was closed in the loop above, so a second close must report an error.
  Close_Document(handles[0], err_);
  EXPECT_EQ(Text(err_), "ERROR:  Invalid document handle");
  Close_Find(err_);
}

}  // namespace
