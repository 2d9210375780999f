// The concording run through the exported interface: documents of a folder
// are added to a new index, and the index files are then read back with the
// tests' own reader of the file layouts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kelm632.h"
#include "platform/fs/drive_map.h"
#include "platform/win/window.h"
#include "tests/e2e/concord_corpus.h"
#include "tests/e2e/index_files.h"
#include "tests/support/test_env.h"

namespace {

using kelm::test::Corpus;
using kelm::test::CorpusDoc;
using kelm::test::IndexFiles;
using kelm::test::IndexRef;

std::string Text(const char* err) {
  size_t n = 0;
  while (n < KELM_ERROR_TEXT_SIZE && err[n]) ++n;
  while (n > 0 && err[n - 1] == ' ') --n;
  return std::string(err, n);
}

std::string Win(const std::string& native) { return *kelm::plat::NativeToWin(native); }

// What the host window saw of a run.
struct HostLog {
  std::string kinds;             // the kind of every message, in order
  std::vector<std::string> lines;  // 'M' lines, trimmed
  char interrupt_on = 0;         // calls Interrupt_Processing at this kind
  bool interrupted = false;
};

kelm::plat::LRESULT HostProc(void* ctx, kelm::plat::HWND, kelm::plat::MSGID msg, kelm::plat::WPARAM w,
                             kelm::plat::LPARAM) {
  auto* log = static_cast<HostLog*>(ctx);
  if (msg != 256) return 0;
  const char* block = reinterpret_cast<const char*>(w);
  log->kinds += block[0];
  if (block[0] == 'M') {
    std::string t(block + 1);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    log->lines.push_back(t);
  }
  if (log->interrupt_on && block[0] == log->interrupt_on && !log->interrupted) {
    log->interrupted = true;
    char err[KELM_ERROR_TEXT_SIZE];
    Interrupt_Processing(err);
  }
  return 0;
}

// One engine instance working in an index folder of its own (the current
// folder while it lives).
class IndexFolder {
 public:
  explicit IndexFolder(const std::string& cfg_extra = "") {
    dir_ = kelm::test::MakeTempDir("index");
    kelm::test::WriteFile(dir_ + "/KELM.CFG", "FORMATS ASCII HTML\r\n" + cfg_extra);
    kelm::test::WriteFile(dir_ + "/KELM.CWD", std::string(kelm::test::kCommonKey) + "\r\n");
    old_ = get_current_dir_name();
    EXPECT_EQ(chdir(dir_.c_str()), 0);
    window_ = kelm::plat::CreateWindow(HostProc, &log_);
    TInstanceInfo info{};
    Init_Instance(window_, "C:\\KELM", &info, &handle_, err_);
    EXPECT_GT(handle_, 0) << Text(err_);
    Create_Database(err_);
    available_ = Text(err_).find("not available in this build") == std::string::npos;
    if (!available_) return;
    EXPECT_EQ(Text(err_), "");
    // The index configuration (titles, merge limits) as the rules read it.
    Open_Rules(err_);
    EXPECT_EQ(Text(err_), "");
  }
  ~IndexFolder() {
    Switch_Instance(handle_, err_);
    Close_Rules(0, err_);
    Close_Instance(err_);
    kelm::plat::DestroyWindow(window_);
    if (chdir(old_) != 0) ADD_FAILURE();
    free(old_);
  }

  // Adds the documents in one run; returns the numbers given.
  std::vector<int32_t> Concord(const std::vector<CorpusDoc>& docs, std::string* close_error = nullptr) {
    std::vector<int32_t> numbers;
    Switch_Instance(handle_, err_);
    EXPECT_EQ(chdir(dir_.c_str()), 0);
    Open_Database(Win(dir_).c_str(), 1, err_);
    EXPECT_EQ(Text(err_), "");
    Start_Concording_Run(err_);
    EXPECT_EQ(Text(err_), "");
    for (const CorpusDoc& d : docs) {
      numbers.push_back(Concord_From_File(Win(d.file).c_str(), 0, 0, d.html ? 49 : 2, err_));
      EXPECT_EQ(Text(err_), "");
    }
    Close_Concording_Run(err_);
    if (close_error) *close_error = Text(err_);
    else EXPECT_EQ(Text(err_), "");
    Close_Database(err_);
    return numbers;
  }

  // False while index creation is not in the build (the tests skip).
  bool available() const { return available_; }
  const std::string& dir() const { return dir_; }
  HostLog& log() { return log_; }
  char* err() { return err_; }

 private:
  std::string dir_;
  char* old_ = nullptr;
  HostLog log_;
  kelm::plat::HWND window_ = 0;
  int16_t handle_ = 0;
  char err_[KELM_ERROR_TEXT_SIZE] = {};
  bool available_ = true;
};

std::map<std::string, std::vector<IndexRef>> Sorted(const std::map<std::string, kelm::test::IndexWord>& words) {
  std::map<std::string, std::vector<IndexRef>> out;
  for (const auto& [key, w] : words) {
    if (w.data == -1) continue;  // common words have no chain
    std::vector<IndexRef> refs = w.refs;
    std::sort(refs.begin(), refs.end());
    out[key] = refs;
  }
  return out;
}

TEST(ConcordingRun, EveryWordOfAFolderIsIndexedAtItsPosition) {
  IndexFolder index;
  if (!index.available()) GTEST_SKIP() << "no index creation in this build";
  const std::string docs_dir = kelm::test::MakeTempDir("docs");
  Corpus corpus(11);
  std::vector<CorpusDoc> docs;
  for (int i = 0; i < 60; ++i) docs.push_back(corpus.Make(docs_dir, i, i % 3 == 2, 1 + i % 4, 30));
  const std::vector<int32_t> numbers = index.Concord(docs);
  for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], static_cast<int32_t>(i + 1));

  const IndexFiles files(index.dir());
  EXPECT_FALSE(files.Updating());
  EXPECT_EQ(files.Documents(), 60);
  ASSERT_EQ(files.Records(), 60);
  const auto expected = Corpus::Expected(docs);
  const auto words = files.Words();
  EXPECT_EQ(Sorted(words), expected);
  // The common word is listed twice (itself and behind chr(1)), without a chain.
  ASSERT_EQ(words.count(kelm::test::kCommonKey), 1u);
  EXPECT_EQ(words.at(kelm::test::kCommonKey).data, -1);
  EXPECT_EQ(words.at("\1" + std::string(kelm::test::kCommonKey)).data, -1);
  int64_t total = 0, all = 0;
  for (const auto& [key, w] : words) {
    if (w.data == -1) continue;
    // Read from the head, a chain gives its references newest first.
    EXPECT_TRUE(std::is_sorted(w.refs.rbegin(), w.refs.rend())) << key;
    EXPECT_EQ(w.field + 1, static_cast<int32_t>(w.refs.size())) << key;
    total += static_cast<int64_t>(w.refs.size());
  }
  EXPECT_EQ(files.IndexedWords(), total);
  for (int32_t n = 1; n <= 60; ++n) {
    const CorpusDoc& d = docs[static_cast<size_t>(n - 1)];
    EXPECT_EQ(files.Name(n), Win(d.file)) << n;
    EXPECT_TRUE(files.Complete(n)) << n;
    int32_t count = 0, common = 0;
    for (const auto& p : d.paragraphs)
      for (const auto& w : p) {
        ++count;
        if (w == kelm::test::kCommonWord) ++common;
      }
    all += count;
    EXPECT_EQ(files.Words(n), count) << n;
    EXPECT_EQ(files.Indexed(n), count - common) << n;
    // The title is the first line that holds a word: the document's first words.
    EXPECT_EQ(files.Title(n).substr(0, d.paragraphs[0][0].size()), d.paragraphs[0][0]) << n;
  }
  EXPECT_EQ(files.TotalWords(), all);
  // The document names lead back to their numbers.
  std::map<std::string, int32_t> names;
  files.Walk(2, [&](const std::string& key, int32_t data, int32_t) { names[key] = data; });
  ASSERT_EQ(names.size(), 60u);
  for (int32_t n = 1; n <= 60; ++n) EXPECT_EQ(names[files.Name(n)], n);
  // Stages of the run: reading, one merge, reading statistics.
  EXPECT_NE(index.log().kinds.find('G'), std::string::npos);
  EXPECT_NE(std::find(index.log().lines.begin(), index.log().lines.end(), "Indexing Complete."),
            index.log().lines.end());
}

TEST(ConcordingRun, ADocumentThatCannotBeOpenedUsesNoNumberAndIsLogged) {
  IndexFolder index;
  if (!index.available()) GTEST_SKIP() << "no index creation in this build";
  const std::string docs_dir = kelm::test::MakeTempDir("docs");
  Corpus corpus(5);
  std::vector<CorpusDoc> docs{corpus.Make(docs_dir, 1, false, 1, 5)};
  CorpusDoc missing;
  missing.file = docs_dir + "/missing.txt";
  docs.push_back(missing);
  docs.push_back(corpus.Make(docs_dir, 2, false, 1, 5));
  const std::vector<int32_t> numbers = index.Concord(docs);
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 0, 2}));
  const std::string log = kelm::test::ReadFile(index.dir() + "/KELM.LOG");
  EXPECT_NE(log.find(" OPEN ERROR  ASCII"), std::string::npos) << log;
  EXPECT_NE(log.find("missing.txt"), std::string::npos) << log;
  const auto& lines = index.log().lines;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Read errors on some documents. Details can be found in KELM.LOG"),
            lines.end());
  EXPECT_EQ(IndexFiles(index.dir()).Documents(), 2);
}

// Small documents in a number that needs several merges: the index equals
// the one a single merge of the same documents makes.
TEST(ConcordingRun, SeveralMergesMakeTheIndexOfOne) {
  IndexFolder many("CloseIndexEvery 3000 Docs\r\n");
  if (!many.available()) GTEST_SKIP() << "no index creation in this build";
  IndexFolder one;
  const std::string docs_dir = kelm::test::MakeTempDir("docs");
  Corpus corpus(29);
  std::vector<CorpusDoc> docs;
  constexpr int kDocs = 20000;
  docs.reserve(kDocs);
  for (int i = 0; i < kDocs; ++i) docs.push_back(corpus.Make(docs_dir, i, i % 10 == 0, 1 + i % 2, 6));
  many.Concord(docs);
  one.Concord(docs);
  const auto merges = [](const std::string& kinds) { return std::count(kinds.begin(), kinds.end(), 'G'); };
  EXPECT_GE(merges(many.log().kinds), 7);
  EXPECT_EQ(merges(one.log().kinds), 1);

  const IndexFiles a(many.dir()), b(one.dir());
  EXPECT_FALSE(a.Updating());
  EXPECT_EQ(a.Documents(), kDocs);
  EXPECT_EQ(a.Documents(), b.Documents());
  EXPECT_EQ(a.TotalWords(), b.TotalWords());
  EXPECT_EQ(a.IndexedWords(), b.IndexedWords());
  const auto wa = a.Words(), wb = b.Words();
  ASSERT_EQ(wa.size(), wb.size());
  for (auto ia = wa.begin(), ib = wb.begin(); ia != wa.end(); ++ia, ++ib) {
    ASSERT_EQ(ia->first, ib->first);
    EXPECT_EQ(ia->second.field, ib->second.field) << ia->first;
    EXPECT_EQ(ia->second.refs, ib->second.refs) << ia->first;
  }
  EXPECT_EQ(Sorted(wa), Corpus::Expected(docs));
  ASSERT_EQ(a.Records(), b.Records());
  for (int32_t n = 1; n <= a.Records(); ++n) {
    ASSERT_EQ(a.Name(n), b.Name(n));
    ASSERT_EQ(a.Title(n), b.Title(n));
    ASSERT_EQ(a.Words(n), b.Words(n));
    ASSERT_EQ(a.Lines(n), b.Lines(n));
    ASSERT_TRUE(a.Complete(n));
    // Same signature bytes.
    ASSERT_EQ(std::memcmp(a.Record(n) + 484, b.Record(n) + 484, 128), 0) << n;
  }
}

TEST(ConcordingRun, AnInterruptDuringTheMergeRollsTheIndexBack) {
  IndexFolder index;
  if (!index.available()) GTEST_SKIP() << "no index creation in this build";
  const std::string docs_dir = kelm::test::MakeTempDir("docs");
  Corpus corpus(3);
  std::vector<CorpusDoc> docs;
  for (int i = 0; i < 20; ++i) docs.push_back(corpus.Make(docs_dir, i, false, 2, 20));
  index.log().interrupt_on = 'G';
  std::string close_error;
  index.Concord(docs, &close_error);
  EXPECT_TRUE(index.log().interrupted);
  EXPECT_NE(close_error.find("Processing Interrupted"), std::string::npos) << close_error;

  // The close undid the session: the index is the empty one it began with.
  const IndexFiles after(index.dir());
  EXPECT_FALSE(after.Updating());
  EXPECT_EQ(after.Documents(), 0);
  EXPECT_EQ(after.Records(), 0);
  EXPECT_NE(access((index.dir() + "/KELM.JNL").c_str(), F_OK), 0);
  Open_Database(Win(index.dir()).c_str(), 0, index.err());
  EXPECT_EQ(Text(index.err()), "");
  Close_Database(index.err());
}

int32_t Multiplex_P(int32_t code, intptr_t* o = nullptr) {
  char err[KELM_ERROR_TEXT_SIZE];
  intptr_t p = 0, none = 0;
  KELM_Multiplex(code, &p, o ? o : &none, err);
  EXPECT_EQ(Text(err), "") << "code " << code;
  return static_cast<int32_t>(p);
}

// KELM_Multiplex 19 names the document number the run gave last (also after
// the run), and 111 the words of a single removal and how many have left.
TEST(ConcordingRun, MultiplexTellsTheLastNumberAndASingleRemovalsWords) {
  IndexFolder index;
  if (!index.available()) GTEST_SKIP() << "no index creation in this build";
  const std::string docs_dir = kelm::test::MakeTempDir("docs");
  Corpus corpus(17);
  std::vector<CorpusDoc> docs;
  for (int i = 0; i < 3; ++i) docs.push_back(corpus.Make(docs_dir, i, false, 2, 12));
  char* err = index.err();
  const std::string dir = Win(index.dir());
  Open_Database(dir.c_str(), 1, err);
  Start_Concording_Run(err);
  ASSERT_EQ(Text(err), "");
  EXPECT_EQ(Multiplex_P(19), 0);
  for (int32_t n = 1; n <= 3; ++n) {
    ASSERT_EQ(Concord_From_File(Win(docs[n - 1].file).c_str(), 0, 0, 2, err), n) << Text(err);
    EXPECT_EQ(Multiplex_P(19), n);
  }
  Close_Concording_Run(err);
  ASSERT_EQ(Text(err), "");
  EXPECT_EQ(Multiplex_P(19), 3);
  Close_Database(err);
  const int32_t words = IndexFiles(index.dir()).Indexed(2);
  ASSERT_GT(words, 0);

  Open_Database(dir.c_str(), 1, err);
  Start_Concording_Run(err);
  ASSERT_EQ(Text(err), "");
  intptr_t removed = -1;
  EXPECT_EQ(DeConcord_From_File(Win(docs[1].file).c_str(), err), 1) << Text(err);
  EXPECT_EQ(Multiplex_P(111, &removed), words);
  EXPECT_EQ(removed, 0);  // its references leave with the batch
  Complete_DeConcording(err);
  ASSERT_EQ(Text(err), "");
  EXPECT_EQ(Multiplex_P(111, &removed), words);
  EXPECT_EQ(removed, words);
  EXPECT_EQ(DeConcord_From_File(Win(docs_dir + "/not-indexed.txt").c_str(), err), 0);
  EXPECT_EQ(Multiplex_P(111, &removed), 0);
  EXPECT_EQ(removed, 0);
  Close_Concording_Run(err);
  EXPECT_EQ(Text(err), "");
  Close_Database(err);
}

// With the de-index diagnostic on (KELM_Multiplex 114), a single removal
// says which words of the document as it reads now the index lacks, and
// which it holds without a reference to the document; the removal itself is
// the same either way.
TEST(ConcordingRun, TheDeindexDiagnosticSaysWhatTheChangedDocumentGivesWrongly) {
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "switch on" : "switch off");
    IndexFolder index;
    if (!index.available()) GTEST_SKIP() << "no index creation in this build";
    const std::string docs_dir = kelm::test::MakeTempDir("docs");
    const std::string first = docs_dir + "/first.txt", second = docs_dir + "/second.txt";
    kelm::test::WriteFile(first, "walrus harbour\r\n");
    kelm::test::WriteFile(second, "giraffe harbour\r\n");
    index.Concord({CorpusDoc{first, false, {}}, CorpusDoc{second, false, {}}});
    // The first document changes after it was indexed: one word gone, one
    // the index never had, one it holds for the other document only.
    kelm::test::WriteFile(first, "harbour zebraish giraffe\r\n");
    char* err = index.err();
    intptr_t p = on ? 1 : 0, o = 0;
    KELM_Multiplex(114, &p, &o, err);
    Open_Database(Win(index.dir()).c_str(), 1, err);
    Start_Concording_Run(err);
    ASSERT_EQ(Text(err), "");
    index.log().lines.clear();
    EXPECT_EQ(DeConcord_From_File(Win(first).c_str(), err), 1) << Text(err);
    Complete_DeConcording(err);
    EXPECT_EQ(Text(err), "");
    Close_Concording_Run(err);
    Close_Database(err);
    std::vector<std::string> said;
    for (const std::string& line : index.log().lines)
      if (line.rfind("Deconcord", 0) == 0) said.push_back(line);
    if (on) {
      EXPECT_EQ(said, (std::vector<std::string>{"Deconcord word not found in index: ZEBRAISH",
                                                "Deconcord failed: no references to document found for word GIRAFFE"}));
    } else {
      EXPECT_TRUE(said.empty());
    }
    // The old words left with the document whatever it reads now.
    const auto words = Sorted(IndexFiles(index.dir()).Words());
    EXPECT_EQ(words.count("WALRUS"), 0u);
    ASSERT_EQ(words.count("GIRAFFE"), 1u);
    EXPECT_EQ(words.at("GIRAFFE").size(), 1u);
    p = 0;
    KELM_Multiplex(114, &p, &o, err);
  }
}

// KELM_Multiplex 116: the first date of a text as a DOS date-time, with or
// without an index that recognises dates.
TEST(ConcordingRun, MultiplexFindsTheFirstDateOfAText) {
  const auto stamp = [](int y, int m, int d) { return static_cast<int32_t>(((y - 1980) << 25) | (m << 21) | (d << 16)); };
  const struct {
    const char* text;
    int32_t stamp;
  } cases[] = {
      {"we met on 12 March 1999 and again on 3 April 2001", stamp(1999, 3, 12)},
      {"due 2024-02-29, paid later", stamp(2024, 2, 29)},
      {"March 5 2010", stamp(2010, 3, 5)},
      {"no date in these words", 0},
      {"", 0},
      {"12 March 1970", 0},  // before the first DOS date
  };
  IndexFolder index("DateRecognition Set\r\n");
  if (!index.available()) GTEST_SKIP() << "no index creation in this build";
  char* err = index.err();
  for (const bool open : {false, true}) {
    if (open) {
      Open_Database(Win(index.dir()).c_str(), 0, err);
      ASSERT_EQ(Text(err), "");
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.text) + (open ? " (index open)" : ""));
      intptr_t p = reinterpret_cast<intptr_t>(c.text), o = -1;
      KELM_Multiplex(116, &p, &o, err);
      EXPECT_EQ(Text(err), "");
      EXPECT_EQ(o, c.stamp);
    }
  }
  Close_Database(err);
}

TEST(ConcordingRun, ExportsRefuseWithoutADatabase) {
  char err[KELM_ERROR_TEXT_SIZE];
  TInstanceInfo info{};
  int16_t h = 0;
  Init_Instance(0, "C:\\KELM", &info, &h, err);
  Start_Concording_Run(err);
  EXPECT_NE(Text(err).find("No database open"), std::string::npos) << Text(err);
  EXPECT_EQ(Concord_From_File("C:\\X.TXT", 0, 0, 2, err), 0);
  EXPECT_NE(Text(err).find("No database open"), std::string::npos);
  Close_Concording_Run(err);
  EXPECT_NE(Text(err).find("No database open"), std::string::npos);
  Set_Concord_From_File_Option(0, "CLASS", err);
  EXPECT_EQ(Text(err), "");
  Set_Indexing_Callback_Hook(nullptr, err);
  EXPECT_EQ(Text(err), "");
  Close_Instance(err);
}

}  // namespace
