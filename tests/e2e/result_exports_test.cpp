// Result records and filters through the shared engine's exports: a find on a
// chained index of documents from concording runs, then sorts, summaries,
// document numbers and folders, name lookup, removal and the result filter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kelm632.h"
#include "tests/e2e/host_index.h"
#include "tests/e2e/host_text.h"
#include "tests/support/test_env.h"

namespace {

using kelm::e2e::Text;
using kelm::e2e::Upper;
using kelm::e2e::WinPath;

// Copying four bytes works at whatever alignment a record field has and whatever its declared
// type, which a cast and dereference would not.
int32_t I32(const void* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Each test starts from one finished find over two chained indexes. Numbers run through the chain
// in link order: alpha.txt is 1, Beta.txt 2 and gamma.txt 3. The find lists them as 3, 2, 1, and
// tests that don't sort first count on that order.
class ResultExports : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before anything can fail: TearDown runs even after a failed assertion here and needs
    // the folder to return to.
    old_ = get_current_dir_name();
    TInstanceInfo info{};
    Init_Instance(0, "C:\\KELM", &info, &handle_, err_);
    ASSERT_GT(handle_, 0) << Text(err_);
    // Link A: alpha.txt (a two-word phrase), Beta.txt (two paragraphs apart).
    a_ = Indexed({{"alpha.txt", "zebra zebra\n"}, {"Beta.txt", "zebra\n\nquiet\n\nzebra\n"}});
    // Link B: gamma.txt (one occurrence).
    b_ = Indexed({{"gamma.txt", "zebra\n"}});
    // A comma joins the links; swapping them would change every document number the tests expect.
    Open_Database((WinPath(a_) + "," + WinPath(b_)).c_str(), 0, err_);
    ASSERT_EQ(Text(err_), "");
    TQRB qrb{};
    Perform_Find("zebra", 0, 0, &qrb, err_);
    ASSERT_EQ(Text(err_), "");
    ASSERT_EQ(qrb.documents, 3);
    // Two references in alpha.txt, two in Beta.txt and one in gamma.txt.
    ASSERT_EQ(qrb.references, 5);
  }
  // Closes in the reverse order of SetUp: find, database, instance. The saved folder name was
  // allocated by the C library, hence free.
  void TearDown() override {
    Close_Find(err_);
    Close_Database(err_);
    Close_Instance(err_);
    if (chdir(old_) != 0) ADD_FAILURE();
    free(old_);
  }

  // Returns the host path, so callers apply WinPath before passing it to the engine. A failed run
  // is only an EXPECT, since ASSERT cannot be used in a function that returns a value.
  std::string Indexed(const kelm::e2e::HostFiles& files) {
    const std::string dir = kelm::test::MakeTempDir("idx");
    EXPECT_EQ(kelm::e2e::Index_Host_Files(dir, "", "THE AND OF\r\n", files), "");
    return dir;
  }

  // Reads three rows whatever the list holds. A row past its end gives document 0, so a list cut
  // to two shows as a trailing 0.
  std::vector<int32_t> Order() {
    std::vector<int32_t> docs;
    for (int32_t n = 1; n <= 3; ++n) {
      TDocumentSummary s;
      Get_Document_Record(n, &s, err_);
      docs.push_back(I32(&s.document));
    }
    return docs;
  }

  int16_t handle_ = 0;
  char err_[KELM_ERROR_TEXT_SIZE];
  char* old_ = nullptr;
  std::string a_, b_;
};

TEST_F(ResultExports, SortsByKeyDirectionAndChainLink) {
  // Average spacing: alpha 101/2 = 50, Beta 500/2 = 250, gamma 100; so the
  // relevance is 100, 20 and 20 + Trunc(80 x 150 / 200) = 80.
  struct Case {
    int32_t code;
    std::vector<int32_t> order;
  };
  // Negating a code gives the exact reverse, as 38 with 3, 1, 2 and -38 with 2, 1, 3. Code 8 puts
  // the highest relevance first: 100, 80, 20 is alpha, gamma, Beta.
  const Case cases[] = {
      {1, {3, 2, 1}},  {-1, {1, 2, 3}},  {8, {1, 3, 2}},   {-8, {2, 3, 1}},
      {6, {1, 2, 3}},  {-6, {3, 2, 1}},  {38, {3, 1, 2}},  {-38, {2, 1, 3}},
      {2, {2, 3, 1}},  {13, {2, 1, 3}},
  };
  // Each sort works on the list the case before it left, so an expected order must not depend on
  // where its case stands in the table.
  for (const Case& c : cases) {
    Sort_Documents(c.code, err_);
    EXPECT_EQ(Text(err_), "") << c.code;
    EXPECT_EQ(Order(), c.order) << "code " << c.code;
  }
  // The last case left 2, 1, 3, so this result can only come from a new sort.
  Sort_Documents_Ex(-6, 0, err_);
  EXPECT_EQ(Order(), (std::vector<int32_t>{3, 2, 1}));
}

TEST_F(ResultExports, SummaryIdsAndNames) {
  // Fixes the rows for the whole test: 1 is alpha.txt, 2 gamma.txt, 3 Beta.txt.
  Sort_Documents(8, err_);
  TDocumentSummary s;
  std::memset(&s, 0, sizeof s);
  Get_Document_Record(1, &s, err_);
  ASSERT_EQ(Text(err_), "");
  EXPECT_EQ(I32(&s.document), 1);
  EXPECT_EQ(Text(s.location, sizeof s.location), WinPath(a_) + "alpha.txt");
  EXPECT_EQ(std::string(s.blanks, 3), "   ");
  EXPECT_EQ(I32(&s.references), 2);
  EXPECT_EQ(I32(&s.hits), 1) << "a phrase counts once";
  EXPECT_EQ(I32(&s.relevance), 100);
  EXPECT_EQ(I32(&s.words), 2);

  // Relevance of every record stays on its scale.
  for (int32_t n = 1; n <= 3; ++n) {
    Get_Document_Record(n, &s, err_);
    EXPECT_GE(I32(&s.relevance), 20);
    EXPECT_LE(I32(&s.relevance), 100);
  }

  char folder[256];
  int32_t number = 0;
  Get_Document_Id(2, folder, &number, err_);  // gamma: local 1 of link B
  EXPECT_EQ(Text(err_), "");
  EXPECT_EQ(Upper(folder), Upper(WinPath(b_)));
  EXPECT_EQ(number, 1);
  // Row 3 is Beta.txt, the second document of link A. The number counts within the link's folder,
  // not through the chain.
  Get_Document_Id(3, folder, &number, err_);
  EXPECT_EQ(Upper(folder), Upper(WinPath(a_)));
  EXPECT_EQ(number, 2);
  // One past the three rows. Unlike a record read out of range, this call reports an error.
  Get_Document_Id(4, folder, &number, err_);
  EXPECT_EQ(Text(err_), "ERROR:  Invalid document number");

  int16_t format = -1;
  Get_Document_Type(2, &format, err_);
  EXPECT_EQ(format, 2);

  char path[256] = "";
  Get_Document_Fully_Qualified_FileName(2, path, err_);
  EXPECT_EQ(std::string(path), WinPath(b_) + "gamma.txt");
  Get_Document_Long_FileName(3, path, err_);
  EXPECT_EQ(std::string(path), WinPath(a_) + "Beta.txt");

  // The lookup answers with the chain-wide number: gamma.txt is 3 here, though Get_Document_Id
  // gave it as 1 within link B. An unknown name gives 0.
  EXPECT_EQ(Lookup_Document_By_Name((WinPath(b_) + "gamma.txt").c_str(), err_), 3);
  EXPECT_EQ(Lookup_Document_By_Name((WinPath(a_) + "Beta.txt").c_str(), err_), 2);
  EXPECT_EQ(Lookup_Document_By_Name((WinPath(a_) + "none.txt").c_str(), err_), 0);

  // Out of range: zeros and blanks, no error.
  Get_Document_Record(9, &s, err_);
  EXPECT_EQ(Text(err_), "");
  EXPECT_EQ(I32(&s.document), 0);
  EXPECT_EQ(Text(s.location, sizeof s.location), "");
}

TEST_F(ResultExports, HitPointerAndRemoval) {
  TReference r{};
  // References follow the list order, so the first belongs to gamma.txt, document 3; the five end
  // before number 6.
  Get_Hit_Pointer(1, &r, err_);
  EXPECT_EQ(r.document, 3);
  Get_Hit_Pointer(6, &r, err_);
  EXPECT_NE(Text(err_), "") << "beyond the last reference";
  Remove_Document_Record(2, err_);  // Beta, list order 3, 2, 1
  EXPECT_EQ(Text(err_), "");
  TDocumentSummary s;
  Get_Document_Record(2, &s, err_);
  EXPECT_EQ(I32(&s.document), 1);
  // Before the removal reference 2 was Beta's first. Now gamma.txt has reference 1 and alpha.txt
  // takes over from 2.
  Get_Hit_Pointer(2, &r, err_);
  EXPECT_EQ(r.document, 1) << "Beta's references are gone from the list";
  Get_Document_Record(3, &s, err_);
  EXPECT_EQ(I32(&s.document), 0);
}

TEST_F(ResultExports, ResultListFilterAndReadBack) {
  TFilterBlock block;
  std::memset(&block, 0, sizeof block);
  // The name pattern to keep lies at byte 200 and the one to leave out at byte 300. Beta.txt
  // matches both and is dropped with its two references, leaving 3 of 5; lower-case "b*" matches
  // it, so case does not count.
  std::strcpy(reinterpret_cast<char*>(block.bytes + 200), "*.txt");
  std::strcpy(reinterpret_cast<char*>(block.bytes + 300), "b*");
  TQRB qrb{};
  FileName_Filter(0x11, &block, &qrb, err_);
  ASSERT_EQ(Text(err_), "");
  EXPECT_EQ(qrb.documents, 2);
  EXPECT_EQ(qrb.references, 3);
  EXPECT_EQ(qrb.filtered, -1);
  EXPECT_EQ(Order(), (std::vector<int32_t>{3, 1, 0}));

  TFilterBlock back;
  FileName_Filter(0x01, &back, &qrb, err_);
  // Patterns come back in upper case, padded with blanks to 100 bytes and without a closing zero,
  // so the whole width is compared.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back.bytes + 200), 100), "*.TXT" + std::string(95, ' '));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back.bytes + 300), 100), "B*" + std::string(98, ' '));

  std::memset(&block, 0, sizeof block);  // inactive: the unfiltered result again
  FileName_Filter(0x11, &block, &qrb, err_);
  EXPECT_EQ(qrb.documents, 3);
  EXPECT_EQ(qrb.filtered, 0);
  EXPECT_EQ(Order(), (std::vector<int32_t>{3, 2, 1}));
}

TEST_F(ResultExports, NoFindMeansNoRecords) {
  Close_Find(err_);
  TDocumentSummary s;
  Get_Document_Record(1, &s, err_);
  EXPECT_EQ(Text(err_), "");
  EXPECT_EQ(I32(&s.document), 0);
  char folder[256];
  int32_t number = -1;
  Get_Document_Id(1, folder, &number, err_);
  EXPECT_EQ(Text(err_), "ERROR:  Invalid document number");
  // Sorting with no find open is accepted quietly, while asking for a document's number is an
  // error.
  Sort_Documents(4, err_);
  EXPECT_EQ(Text(err_), "");
}

}  // namespace

namespace {

TEST_F(ResultExports, FrontPageRecordIsTheConfiguredDocument) {
  // The index is closed before KELM.CFG is rewritten and opened again afterwards, so that the new
  // FRONTPAGE line is read. Only link A is opened, and no find is run.
  Close_Find(err_);
  Close_Database(err_);
  const std::string alpha = WinPath(a_) + "alpha.txt";
  kelm::test::WriteFile(a_ + "/KELM.CFG", "FRONTPAGE " + alpha + "\r\n");
  Open_Database(WinPath(a_).c_str(), 0, err_);
  ASSERT_EQ(Text(err_), "");
  TDocumentSummary s;
  // Row 0 stands for the front page and is filled without a find, while found documents count from
  // 1.
  Get_Document_Record(0, &s, err_);
  EXPECT_EQ(Text(err_), "");
  EXPECT_EQ(Text(s.location, sizeof s.location), alpha);
  const std::string blanks(4, ' ');
  // These fields hold four space characters, not a number; I32 would read them as 538976288
  // (0x20202020), so they are compared as text.
  for (const void* field : {static_cast<const void*>(&s.document), static_cast<const void*>(&s.words),
                            static_cast<const void*>(&s.references), static_cast<const void*>(&s.hits),
                            static_cast<const void*>(&s.relevance)})
    EXPECT_EQ(std::string(static_cast<const char*>(field), 4), blanks) << "number fields keep their blanks";
  char path[256] = "";
  Get_Document_Long_FileName(0, path, err_);
  EXPECT_EQ(std::string(path), alpha);

  Close_Database(err_);
  kelm::test::WriteFile(a_ + "/KELM.CFG", "FRONTPAGE C:\\NOWHERE\\start.htm\r\n");
  Open_Database(WinPath(a_).c_str(), 0, err_);
  Get_Document_Record(0, &s, err_);
  // The configured path is given back even though it names no document of the index; only the
  // title stays empty.
  EXPECT_EQ(Text(s.location, sizeof s.location), "C:\\NOWHERE\\start.htm");
  EXPECT_EQ(Text(s.title, sizeof s.title), "");
}

}  // namespace
