/*
 * Runs the data codes through Multiplex_Call, the way a caller reaches them, and checks what they
 * leave in the two cells. The fixture owns both cells: Call loads them, runs the code and hands
 * back the error text, so an empty string means success and the answers are then read from p_ and
 * o_. The result list is engine-wide state, which the fixture builds on demand and frees after the
 * test.
 */
#include "engine/retrieval/browse/document_data_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/error.h"
#include "engine/instance/instances.h"
#include "engine/input/reader_state.h"
#include "engine/instance/multiplex.h"
#include "engine/retrieval/browse/browsing.h"
#include "engine/retrieval/results/current_list.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/path_resolve.h"
#include "tests/support/test_env.h"
#include "tests/support/web_server.h"

namespace kelm {
namespace {

class DataCodeTest : public ::testing::Test {
 protected:
  // The engine state is reset before the instance is made, so nothing set by an earlier test is
  // seen.
  void SetUp() override {
    Inst_Reset_For_Testing();
    int16_t h = 0;
    Inst_Init_Instance(0, "C:\\KELM", nullptr, &h, err_);
  }
  void TearDown() override { Rlist_Free(*Rlist_Current_Rlist()); }
  // Both cells are set anew on each call, since a code may overwrite either of them. A cell may
  // hold a number or the address of a caller's buffer, cast to intptr_t.
  std::string Call(int32_t code, intptr_t p, intptr_t o = 0) {
    p_ = p;
    o_ = o;
    Multiplex_Call(code, &p_, &o_, err_);
    return Err_Text_String();
  }
  // A current list of (document, paragraph, word) entries, highest first.
  static void Make_List(std::initializer_list<TReference> refs) {
    TRlist* list = Rlist_Current_Rlist();
    for (const TReference& r : refs) Rlist_Append_Entry(*list, r);
    Rlist_End_Append(*list);
  }
  intptr_t p_ = 0, o_ = 0;
  char err_[kErrorTextSize];
};

// The list holds documents 9, 9, 7, 4, 4. Document 4 therefore starts at entry 4 but is the third
// distinct document, and document 5, which is absent, gives 0. O starts at -1 so that a 0 has to
// be written by the code.
TEST_F(DataCodeTest, EntriesAndRecordsOfDocumentsInTheCurrentList) {
  Make_List({{9, 3, 1}, {9, 1, 1}, {7, 2, 2}, {4, 1, 5}, {4, 1, 2}});
  struct Case {
    int32_t code, document, expect;
  } cases[] = {
      {17, 9, 1}, {17, 7, 3}, {17, 4, 4}, {17, 5, 0},  // first entry of the document
      {18, 9, 1}, {18, 7, 2}, {18, 4, 3}, {18, 5, 0},  // its place among the distinct documents
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(c.code, c.document, -1), "");
    EXPECT_EQ(o_, c.expect) << c.code << " " << c.document;
  }
}

// Compares the whole value, so an extra bit fails too; the first path expects 64 and 1 together.
TEST_F(DataCodeTest, FormBitsOfPaths) {
  struct Case {
    const char* path;
    intptr_t bits;
  } cases[] = {
      {"C:\\DOCS\\X.ZIP(A.EML[1])", 65},
      {"C:\\DOCS\\PLAIN.TXT", 0},
      {"DMS: 1234", 32},
      {"C:\\M\\A.MSG[2]", 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(28, reinterpret_cast<intptr_t>(c.path), -1), "");
    EXPECT_EQ(o_, c.bits) << c.path;
  }
}

// The cells and the folder buffer start non-zero or non-empty, so the zeros and the empty text
// prove that the codes wrote them.
TEST_F(DataCodeTest, WithoutADatabase) {
  EXPECT_EQ(Call(20, 5, 5), "");
  EXPECT_EQ(p_, 0);
  EXPECT_EQ(o_, 0);
  char folder[256] = "x";
  EXPECT_EQ(Call(6, reinterpret_cast<intptr_t>(folder)), "");
  EXPECT_EQ(std::string(folder), "");
  EXPECT_EQ(Call(24, 9), "");
  EXPECT_EQ(p_, 0);
  EXPECT_EQ(Call(22, 0), "");
  EXPECT_NE(p_, 0);
  EXPECT_EQ(Call(120, 0), "");
}

TEST_F(DataCodeTest, TheOpenDocumentsPathAndChangedTest) {
  const std::string native = test::MakeTempDir() + "/n.txt";
  test::WriteFile(native, "some words\n");
  // The file is made under its native path, while the engine is given the mapped Windows form and
  // must report that same form.
  const std::string path = *plat::NativeToWin(native);
  const int16_t h = Browse_Api_Open_Unfound_Document(ShortString(path), nullptr, nullptr, nullptr);
  ASSERT_GT(h, 1) << Err_Text_String();
  char doc_path[256] = "x", name[256] = "x";
  EXPECT_EQ(Call(41, reinterpret_cast<intptr_t>(doc_path), reinterpret_cast<intptr_t>(name)), "");
  EXPECT_EQ(std::string(doc_path), path);
  // Nil cells are allowed for this code.
  Multiplex_Call(41, nullptr, nullptr, err_);
  EXPECT_EQ(Err_Text_String(), "");
  // A file opened by name has no stored stamp: it counts as changed.
  EXPECT_EQ(Call(115, 5, h), "");
  EXPECT_EQ(p_, -1);
  EXPECT_EQ(Call(115, 5, 3), "ERROR:  Invalid document handle");
  Browse_Api_Close_Document(h);
}

// Code 118 fetches a web document into a temporary file that is the
// caller's; a failed fetch leaves O's buffer as it was.
TEST_F(DataCodeTest, WebDocumentFetchedForTheCaller) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3";
  test::WebServer server;
  ASSERT_TRUE(server.ok());
  server.Put("n.htm", "<html><body>fetched for the caller</body></html>");
  // Emptied first, so that the check after the fetch speaks of this fetch alone.
  Rdr().delete_at_close.clear();
  const std::string address = server.Url("/n.htm");
  char file[256] = "untouched";
  EXPECT_EQ(Call(118, reinterpret_cast<intptr_t>(address.c_str()), reinterpret_cast<intptr_t>(file)), "");
  EXPECT_NE(std::string(file), "untouched");
  std::string native;
  ASSERT_EQ(plat::ResolvePath(file, plat::ResolveMode::kExisting, &native), 0) << file;
  EXPECT_EQ(test::ReadFile(native), "<html><body>fetched for the caller</body></html>");
  EXPECT_TRUE(Rdr().delete_at_close.empty());  // not the open document's to delete
  // The file is the caller's, so the test removes it.
  std::remove(native.c_str());
  const std::string missing = server.Url("/missing.htm");
  char none[256] = "untouched";
  // A failed fetch gives no error text either; the unchanged buffer is what tells the caller.
  EXPECT_EQ(Call(118, reinterpret_cast<intptr_t>(missing.c_str()), reinterpret_cast<intptr_t>(none)), "");
  EXPECT_EQ(std::string(none), "untouched");
}

}  // namespace
}  // namespace kelm
