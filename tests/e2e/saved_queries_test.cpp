// The saved-query tree through the shared engine: KELM.SCT of the index
// folder loaded, edited and saved through the SCT exports, and its entries
// run with their subtrees by Perform_SCT_Find, which reports each term to the
// progress window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelm632.h"
#include "tests/e2e/host_session.h"

namespace {

using kelm::e2e::Text;

const kelm::e2e::HostFiles kDocs = {
    {"a.txt", "cat\n"}, {"b.txt", "dog\n"}, {"c.txt", "puppy\n"}, {"d.txt", "bird\n"},
    {"e.txt", "fish the\n"}, {"f.txt", "dog cat\n"},
};

// An ORed entry with two sub-entries; the first is not ORed and has a
// sub-entry of its own. Written in the saved form.
constexpr char kTree[] =
    "Title Animals\r\nLevel 1\r\nQuery cat\r\nORed\r\n\r\n"
    "Title Dogs\r\nLevel 2\r\nQuery dog\r\n\r\n"
    "Title Puppies\r\nLevel 3\r\nQuery puppy\r\n\r\n"
    "Title Birds\r\nLevel 2\r\nQuery bird\r\nORed\r\n\r\n"
    "Title Fish\r\nLevel 1\r\nQuery fish OR dog\r\nInfo only b\r\nInfo \r\nInfo \r\nInfo \r\n"
    "NameLike     B.TXT\r\n\r\n"
    "Title Common\r\nLevel 1\r\nQuery the\r\n\r\n";

class SavedQueryExports : public kelm::e2e::HostSession {
 protected:
  void SetUp() override {
    HostSession::SetUp();
    progress_ = kelm::plat::CreateWindow(&kelm::e2e::HostMessages::Proc, &progress_messages_);
  }
  void TearDown() override {
    kelm::plat::DestroyWindow(progress_);
    HostSession::TearDown();
  }
  std::string OpenWithTree(const std::string& tree = kTree) {
    const std::string dir = kelm::test::MakeTempDir("sct");
    kelm::test::WriteFile(dir + "/KELM.SCT", tree);
    EXPECT_EQ(kelm::e2e::Index_Host_Files(dir, "", "THE AND OF\r\n", kDocs), "");
    Open_Database(kelm::e2e::WinPath(dir).c_str(), 0, err_);
    EXPECT_EQ(Err(), "");
    return dir;
  }
  int32_t Run(int32_t entry, const char* query = "", uint8_t flags = 0) {
    TQRB qrb{};
    progress_messages_.got.clear();
    Perform_SCT_Find(entry, query, flags, progress_, &qrb, err_);
    Keep_Term_Lines();
    return qrb.documents;
  }
  // The term lines among the progress window's messages (busy pings aside).
  void Keep_Term_Lines() {
    std::vector<std::string> terms;
    for (const std::string& m : progress_messages_.got)
      if (!m.empty() && m[0] == 'H') terms.push_back(m);
    progress_messages_.got = terms;
  }
  kelm::e2e::HostMessages progress_messages_;
  kelm::plat::HWND progress_ = 0;
};

TEST_F(SavedQueryExports, AnOredEntryRunsItsOpenSubtree) {
  OpenWithTree();
  EXPECT_EQ(Run(1), 4);  // cat, dog and bird; the closed subtree's puppy is not asked
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(progress_messages_.got,
            (std::vector<std::string>{"HCAT\t     2", "HDOG\t     2", "HBIRD\t     1", "HFinal Result:\t     5"}));
  EXPECT_EQ(Run(2), 2);  // not ORed: its own query only
  EXPECT_EQ(Run(3), 1);
  EXPECT_EQ(Run(5), 1);  // the entry's filter keeps b.txt alone
  EXPECT_EQ(progress_messages_.got.back(), "HFinal Result:\t     1");
  // The caller's query joins by AND (flag 4) or NOT.
  EXPECT_EQ(Run(1, "dog", 4), 2);
  EXPECT_EQ(Run(1, "dog", 0), 2);  // a.txt and d.txt
  EXPECT_EQ(Run(1, "zebra", 4), 0);
  EXPECT_NE(Err().find("No references satisfied your search terms"), std::string::npos);
  // A common word is reported as such; its result is empty.
  Run(6);
  ASSERT_FALSE(progress_messages_.got.empty());
  EXPECT_EQ(progress_messages_.got.front(), "HTHE\tCommon");
  EXPECT_EQ(progress_messages_.got.back(), "HFinal Result:\t  None");
  // Entries outside the tree.
  for (int32_t bad : {0, 7, -1}) {
    Run(bad);
    EXPECT_NE(Err().find("Invalid saved-query entry number"), std::string::npos) << bad;
  }
  // Perform_Find sends its term lines the same way.
  TQRB qrb{};
  progress_messages_.got.clear();
  Perform_Find("cat OR bird", 0, progress_, &qrb, err_);
  Keep_Term_Lines();
  EXPECT_EQ(progress_messages_.got,
            (std::vector<std::string>{"HCAT\t     2", "HBIRD\t     1", "HFinal Result:\t     3"}));
}

TEST_F(SavedQueryExports, NeedsAnOpenDatabase) {
  TQRB qrb{};
  Perform_SCT_Find(1, "", 0, 0, &qrb, err_);
  EXPECT_EQ(Err(), " No database is currently selected");
}

TEST_F(SavedQueryExports, LoadSaveLoadIsByteForByte) {
  const std::string dir = OpenWithTree();
  EXPECT_EQ(SCT_Open(err_), 6);
  EXPECT_EQ(Err(), "");
  SCT_Close_And_Save(err_);
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(kelm::test::ReadFile(dir + "/KELM.SCT"), kTree);
  EXPECT_EQ(SCT_Open(err_), 6);
  SCT_Close_And_Save(err_);
  EXPECT_EQ(kelm::test::ReadFile(dir + "/KELM.SCT"), kTree);
}

TEST_F(SavedQueryExports, EditsAreSavedAndRun) {
  const std::string dir = OpenWithTree("Birds=bird\r\n");
  EXPECT_EQ(SCT_Open(err_), 1);
  TSctApiEntry e;
  SCT_Entry(1, &e, err_);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e.bytes), 8), "Birds   ");
  // A new first entry, ORed, with a note.
  std::memset(&e, 0, sizeof e);
  std::memcpy(e.bytes, "Pets", 4);
  std::memcpy(e.bytes + 40, "cat OR dog", 10);
  e.bytes[168] = 1;
  const int16_t level = 1;
  std::memcpy(e.bytes + 170, &level, 2);
  std::memcpy(e.bytes + 172, "kept", 4);
  SCT_Insert_After(0, &e, err_);
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(SCT_Open(err_), 2);
  // Birds becomes a sub-entry of Pets: replaced with level 2.
  SCT_Entry(2, &e, err_);
  const int16_t two = 2;
  std::memcpy(e.bytes + 170, &two, 2);
  SCT_Replace(2, &e, err_);
  EXPECT_EQ(Run(1), 4);  // a, b, d, f
  SCT_Close_And_Save(err_);
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(kelm::test::ReadFile(dir + "/KELM.SCT"),
            "Title Pets\r\nLevel 1\r\nQuery cat OR dog\r\nORed\r\nInfo kept\r\nInfo \r\nInfo \r\nInfo \r\n\r\n"
            "Title Birds\r\nLevel 2\r\nQuery bird\r\n\r\n");
  // Deleting the parent raises its sub-entry; bad numbers change nothing.
  EXPECT_EQ(SCT_Open(err_), 2);
  SCT_Move(3, 0, err_);
  EXPECT_NE(Err().find("Invalid saved-query entry number"), std::string::npos);
  SCT_Move(1, 0, err_);
  EXPECT_EQ(Err(), "");
  SCT_Close_And_Save(err_);
  EXPECT_EQ(kelm::test::ReadFile(dir + "/KELM.SCT"), "Title Birds\r\nLevel 1\r\nQuery bird\r\n\r\n");
  // SCT_Close drops edits.
  EXPECT_EQ(SCT_Open(err_), 1);
  SCT_Move(1, 0, err_);
  SCT_Close(err_);
  EXPECT_EQ(SCT_Open(err_), 1);
}

TEST_F(SavedQueryExports, ANamedFileIsUsedAndWriteFailuresAreReported) {
  const std::string dir = OpenWithTree();
  const std::string other = kelm::test::MakeTempDir("sct-other");
  kelm::test::WriteFile(other + "/mine.sct", "One=cat\r\nTwo=dog\r\n");
  SCT_Set_File_Name((kelm::e2e::WinPath(other) + "mine.sct").c_str(), err_);
  EXPECT_EQ(SCT_Open(err_), 2);
  SCT_Close(err_);
  // A file in a folder that does not exist cannot be written.
  SCT_Set_File_Name((kelm::e2e::WinPath(other) + "missing\\x.sct").c_str(), err_);
  EXPECT_EQ(SCT_Open(err_), 0);
  SCT_Close_And_Save(err_);
  EXPECT_NE(Err().find("Error writing "), std::string::npos) << Err();
  EXPECT_EQ(SCT_Open(err_), 0);  // the tree was freed all the same
}

TEST_F(SavedQueryExports, HostileFilesLoadWithinBounds) {
  std::string noise;
  uint32_t seed = 11;
  for (int i = 0; i < 30000; ++i) {
    seed = seed * 1103515245u + 12345u;
    const char c = static_cast<char>(seed >> 24);
    noise += (seed >> 20) % 7 == 0 ? std::string("\r\nTitle ") : (seed >> 20) % 11 == 0 ? std::string("=") : std::string(1, c);
  }
  const std::string dir = OpenWithTree(noise);
  const int16_t count = SCT_Open(err_);
  EXPECT_EQ(Err(), "");
  EXPECT_GT(count, 0);
  EXPECT_LE(count, 3192);
  for (int32_t n = 1; n <= count && n < 50; ++n) Run(n);
  SCT_Close_And_Save(err_);
  EXPECT_EQ(Err(), "");
  const std::string saved = kelm::test::ReadFile(dir + "/KELM.SCT");
  EXPECT_EQ(SCT_Open(err_), count);
  SCT_Close_And_Save(err_);
  EXPECT_EQ(kelm::test::ReadFile(dir + "/KELM.SCT"), saved);
}

}  // namespace
