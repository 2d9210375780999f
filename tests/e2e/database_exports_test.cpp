// Databases through the shared engine's exports: creation by the
// administration command, opening for reading and for update, the refusals,
// and the sharing rules between processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kelm632.h"
#include "tests/e2e/host_text.h"
#include "platform/fs/test_child.h"
#include "tests/support/test_env.h"

namespace {

using kelm::e2e::Text;
using kelm::e2e::Upper;
using kelm::e2e::WinPath;

// Exercises the database exports against real index folders in temporary directories, and judges
// them by error text, return codes and the bytes of files and records. The instance, the error
// buffer and the process's working directory are state that a test's steps share. Creation takes
// no folder and works on the current directory, so Configured must run first; opening takes a full
// path instead. The sharing tests hold an index open for update in a child process while the
// parent tries to read it. A derived fixture adds real documents through a concording run, for the
// record, rename and chain tests.
class DatabaseExports : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = get_current_dir_name();
    TInstanceInfo info{};
    Init_Instance(0, "C:\\KELM", &info, &handle_, err_);
    ASSERT_GT(handle_, 0) << Text(err_);
  }
  // Runs after a failed test too, so a test may end with its database open. The database goes
  // before the instance that holds it, and the old working directory is restored because
  // Configured changes it for the whole process. old_ was allocated by get_current_dir_name, hence
  // free.
  void TearDown() override {
    Close_Database(err_);
    Close_Instance(err_);
    if (chdir(old_) != 0) ADD_FAILURE();
    free(old_);
  }
  // A folder with a configuration and common words, made current.
  std::string Configured(const std::string& cfg = "") {
    const std::string dir = kelm::test::MakeTempDir("idx");
    kelm::test::WriteFile(dir + "/KELM.CFG", cfg);
    kelm::test::WriteFile(dir + "/KELM.CWD", "THE AND OF\r\n");
    // EXPECT, not ASSERT: gtest's fatal assertions return without a value and do not compile in a
    // function that returns a string.
    EXPECT_EQ(chdir(dir.c_str()), 0);
    return dir;
  }
  std::string Created(const std::string& cfg = "") {
    const std::string dir = Configured(cfg);
    ZUD_Function("CREATE NOUPDATE", err_);
    EXPECT_EQ(Text(err_), "");
    return dir;
  }

  int16_t handle_ = 0;
  char err_[KELM_ERROR_TEXT_SIZE];
  char* old_ = nullptr;
};

TEST_F(DatabaseExports, CreateNoUpdateMakesAnIndexThatOpens) {
  const std::string dir = Created();
  Open_Database(WinPath(dir).c_str(), 0, err_);
  EXPECT_EQ(Text(err_), "");
  // An administration command refuses to run while a database is open.
  ZUD_Function("CREATE NOUPDATE", err_);
  EXPECT_EQ(Text(err_), "ERROR:  Database is already open - call CloseDatabase");
  Close_Database(err_);
  EXPECT_EQ(Text(err_), "");
  // Opening for update after the refused command shows that the refusal left the index usable.
  Open_Database(WinPath(dir).c_str(), 1, err_);
  EXPECT_EQ(Text(err_), "");
  Close_Database(err_);
  EXPECT_EQ(Text(err_), "");

  // Create_Database makes the same empty index and never updates.
  const std::string other = Configured();
  Create_Database(err_);
  EXPECT_EQ(Text(err_), "");
  EXPECT_EQ(kelm::test::ReadFile(other + "/KELM.IXC"), "");
}

TEST_F(DatabaseExports, FolderWithoutIndexIsRefused) {
  const std::string dir = Configured();
  Open_Database(WinPath(dir).c_str(), 0, err_);
  EXPECT_EQ(Text(err_), "ERROR:  No KELM index in directory: " + Upper(WinPath(dir)));
  // Nothing stays open after the refusal.
  int32_t r = Direct_IXC_Read("C:\\X", nullptr, err_);
  EXPECT_EQ(r, -1);
}

TEST_F(DatabaseExports, CdOptimisedIndexRefusesUpdate) {
  const std::string dir = Created();
  std::string ixb = kelm::test::ReadFile(dir + "/KELM.IXB");
  // Patched while no database is open, so the next open reads the changed header from disk.
  ixb[355] = 1;  // the header's packed flag
  kelm::test::WriteFile(dir + "/KELM.IXB", ixb);
  Open_Database(WinPath(dir).c_str(), 1, err_);
  EXPECT_EQ(Text(err_), " Index has been CD-Optimized and cannot be updated. Recreate.");
  // The refusal must come before anything is written: the file is still byte for byte what the
  // test stored.
  EXPECT_EQ(kelm::test::ReadFile(dir + "/KELM.IXB"), ixb);
  Open_Database(WinPath(dir).c_str(), 0, err_);
  EXPECT_EQ(Text(err_), "");
}

TEST_F(DatabaseExports, ReaderOfAnotherProcessWaitsForANonSharedUpdate) {
  const std::string dir = Created();
  const std::string folder = WinPath(dir);
  // The child makes an instance of its own and leaves the database open on purpose, since its hold
  // on the index has to outlast the lambda. The lambda's 0 or 1 comes back through result().
  kelm::plat::testing::HoldingChild updater([&] {
    char err[KELM_ERROR_TEXT_SIZE];
    TInstanceInfo info{};
    int16_t h = 0;
    Init_Instance(0, "C:\\KELM", &info, &h, err);
    Open_Database(folder.c_str(), 1, err);
    return Text(err).empty() ? 0 : 1;
  });
  // Checked before the parent opens: without a successful update open in the child there would be
  // nothing to conflict with.
  ASSERT_EQ(updater.result(), 0);
  Open_Database(folder.c_str(), 0, err_);
  // 52 is the exact length of the expected text, so whatever follows it in the message is not
  // compared.
  EXPECT_EQ(Text(err_).substr(0, 52), "ERROR:  Index is currently being updated - try later");
  // The updater dies without closing: the next open rolls its journal back.
  updater.Stop();
  Open_Database(folder.c_str(), 0, err_);
  EXPECT_EQ(Text(err_), "");
  // A nonzero access means the journal is gone, which shows the rollback finished.
  EXPECT_NE(access((dir + "/KELM.JNL").c_str(), F_OK), 0);
}

TEST_F(DatabaseExports, SharedIndexLetsReadersIn) {
  // This setting is what differs from the non-shared case above; the child opens for update in the
  // same way.
  const std::string dir = Created("CONCURRENT SET\r\n");
  const std::string folder = WinPath(dir);
  kelm::plat::testing::HoldingChild updater([&] {
    char err[KELM_ERROR_TEXT_SIZE];
    TInstanceInfo info{};
    int16_t h = 0;
    Init_Instance(0, "C:\\KELM", &info, &h, err);
    Open_Database(folder.c_str(), 1, err);
    return Text(err).empty() ? 0 : 1;
  });
  ASSERT_EQ(updater.result(), 0);
  Open_Database(folder.c_str(), 0, err_);
  EXPECT_EQ(Text(err_), "");
}

TEST_F(DatabaseExports, RecordExportsWithoutDocuments) {
  const std::string dir = Created();
  unsigned char rec[612] = {};
  Open_Database(WinPath(dir).c_str(), 0, err_);
  EXPECT_EQ(Direct_IXC_Read("C:\\NONE", rec, err_), -1);
  // Opened for reading, the write answers -2 even though the name is unknown; the same call under
  // update answers -1.
  EXPECT_EQ(Direct_IXC_Write("C:\\NONE", rec, err_), -2);
  EXPECT_EQ(Rename_Indexed_Document("C:\\A", "C:\\B", err_), 3);
  Open_Database(WinPath(dir).c_str(), 1, err_);
  EXPECT_EQ(Direct_IXC_Write("C:\\NONE", rec, err_), -1);
  EXPECT_EQ(Rename_Indexed_Document("C:\\A", "C:\\B", err_), 1);
  // An unknown name is reported by the return code alone; the error text stays empty.
  EXPECT_EQ(Text(err_), "");
}

TEST_F(DatabaseExports, CommaListIsAChainOfLinks) {
  const std::string a = Created(), b = Created();
  const std::string list = WinPath(a) + "," + WinPath(b);
  Open_Database(list.c_str(), 0, err_);
  ASSERT_EQ(Text(err_), "");
  TChainLink links[64];
  // Filled with a nonzero pattern so that the zero expected in links[2] can only have been written
  // by the export, as the end of the list.
  std::memset(links, 0xAB, sizeof links);
  int16_t count = 0;
  Get_Chained_Database_List(links, &count, err_);
  EXPECT_EQ(count, 2);
  const std::string fb = Upper(WinPath(b));
  // Byte 0 holds the path's length and the characters follow, with no reliance on a terminating
  // NUL.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(links[1].bytes + 1), links[1].bytes[0]), fb);
  EXPECT_EQ(links[1].bytes[264], 1);  // first = base + 1 with no records before it
  EXPECT_EQ(links[2].bytes[0], 0);
}

}  // namespace

namespace {

// Documents added by a concording run through the exports.
class DatabaseWithDocuments : public DatabaseExports {
 protected:
  // The order matters: open for update, start the run, add files, close the run, then the
  // database. Documents are numbered in the order of names, which the chain test relies on.
  std::string Indexed(const std::vector<std::string>& names) {
    const std::string dir = Created();
    Open_Database(WinPath(dir).c_str(), 1, err_);
    EXPECT_EQ(Text(err_), "");
    Start_Concording_Run(err_);
    EXPECT_EQ(Text(err_), "");
    for (const auto& n : names) {
      kelm::test::WriteFile(dir + "/" + n, "words of " + n + "\n");
      Concord_From_File((WinPath(dir) + n).c_str(), 0, 0, 2, err_);
      EXPECT_EQ(Text(err_), "");
    }
    Close_Concording_Run(err_);
    EXPECT_EQ(Text(err_), "");
    Close_Database(err_);
    EXPECT_EQ(Text(err_), "");
    return dir;
  }
};

TEST_F(DatabaseWithDocuments, DirectWriteReadsBackByteForByteAndRenameAnswers) {
  const std::string dir = Indexed({"a.txt", "b.txt"});
  const std::string a = WinPath(dir) + "a.txt", b = WinPath(dir) + "b.txt";
  unsigned char rec[612], back[612];
  Open_Database(WinPath(dir).c_str(), 0, err_);
  ASSERT_EQ(Direct_IXC_Read(a.c_str(), rec, err_), 0) << Text(err_);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 1), rec[0]), a);
  EXPECT_EQ(Direct_IXC_Write(a.c_str(), rec, err_), -2);

  Open_Database(WinPath(dir).c_str(), 1, err_);
  ASSERT_EQ(Text(err_), "");
  // Neighbouring bytes differ, so a shifted or cut copy would show: byte 1 becomes 18, byte 2
  // becomes 31.
  for (int i = 1; i < 612; ++i) rec[i] = static_cast<unsigned char>(i * 13 + 5);
  // The pattern overwrote the name, so the length and path are put back to keep the record that of
  // document a.
  rec[0] = static_cast<unsigned char>(a.size());
  std::memcpy(rec + 1, a.data(), a.size());
  EXPECT_EQ(Direct_IXC_Write(a.c_str(), rec, err_), 0);
  EXPECT_EQ(Direct_IXC_Read(a.c_str(), back, err_), 0);
  EXPECT_EQ(std::memcmp(rec, back, 612), 0);

  const std::string c = WinPath(dir) + "c.txt";
  // Answers 2 because the new name is already indexed. The next call answers 1 because c is not
  // yet a document, so it must precede the rename that creates that name.
  EXPECT_EQ(Rename_Indexed_Document(a.c_str(), b.c_str(), err_), 2);
  EXPECT_EQ(Rename_Indexed_Document(c.c_str(), "C:\\ELSEWHERE", err_), 1);
  EXPECT_EQ(Rename_Indexed_Document(a.c_str(), c.c_str(), err_), 0);
  EXPECT_EQ(Direct_IXC_Read(a.c_str(), back, err_), -1);
  EXPECT_EQ(Direct_IXC_Read(c.c_str(), back, err_), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back + 1), back[0]), c);
  // The rename may change only the name field, bytes 0 to 255; the other 356 bytes keep the
  // pattern.
  EXPECT_EQ(std::memcmp(rec + 256, back + 256, 612 - 256), 0);
  Close_Database(err_);
  EXPECT_EQ(Text(err_), "");

  // What the update wrote is there for the next reader.
  Open_Database(WinPath(dir).c_str(), 0, err_);
  EXPECT_EQ(Direct_IXC_Read(c.c_str(), back, err_), 0);
  EXPECT_EQ(std::memcmp(rec + 256, back + 256, 612 - 256), 0);
}

TEST_F(DatabaseWithDocuments, ChainNumbersTheSecondLinkAfterTheFirst) {
  const std::string a = Indexed({"a1.txt", "a2.txt", "a3.txt"});
  const std::string b = Indexed({"b1.txt", "b2.txt"});
  const std::string list = WinPath(a) + "," + WinPath(b);
  Open_Database(list.c_str(), 0, err_);
  ASSERT_EQ(Text(err_), "");
  TChainLink links[64];
  int16_t count = 0;
  Get_Chained_Database_List(links, &count, err_);
  ASSERT_EQ(count, 2);
  // Joins four bytes, lowest first: 4, 0, 0, 0 gives 4.
  auto i32 = [](const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (p[3] << 24); };
  EXPECT_EQ(i32(links[0].bytes + 264), 1);
  EXPECT_EQ(i32(links[0].bytes + 268), 3);
  // Offset 260 holds the records before the link, 264 its first number, 268 its last. After a's
  // three documents, b starts at 3 + 1 = 4 and ends at 3 + 2 = 5.
  EXPECT_EQ(i32(links[1].bytes + 260), 3);
  EXPECT_EQ(i32(links[1].bytes + 264), 4);
  EXPECT_EQ(i32(links[1].bytes + 268), 5);
  // B's documents are found in the chain and read from B's table.
  unsigned char rec[612];
  const std::string b1 = WinPath(b) + "b1.txt";
  EXPECT_EQ(Direct_IXC_Read(b1.c_str(), rec, err_), 0) << Text(err_);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 1), rec[0]), b1);
  // Lookup answers with the number in the whole chain: b1.txt is first in its own index but fourth
  // here.
  EXPECT_EQ(Lookup_Document_By_Name(b1.c_str(), err_), 4);
  EXPECT_EQ(Lookup_Document_By_Name((WinPath(a) + "a3.txt").c_str(), err_), 3);
}

}  // namespace
