// The developer interface of the shared engine (kelm632_developer.h): a find's
// term list, documents by number and the line layer, on the state the exports
// work on (an instance's own find), and safe answers out of order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelm632.h"
#include "kelm632_developer.h"
#include "tests/e2e/host_session.h"
#include "tests/e2e/host_text.h"
#include "tests/support/test_env.h"

namespace {

using kelm::e2e::Text;
using kelm::e2e::WinPath;

std::string Str(const unsigned char* t) { return std::string(reinterpret_cast<const char*>(t + 1), t[0]); }

class DeveloperExports : public kelm::e2e::HostSession {
 protected:
  void SetUp() override {
    HostSession::SetUp();
    if (HasFatalFailure()) return;
    dir_ = Open_Index({{"alpha.txt", "zebra zebra lion\n"}, {"beta.txt", "zebra\n"}, {"gamma.txt", "lion\n"}});
  }

  void Find(const char* query) {
    Perform_Find(query, 0, 0, &qrb_, err_);
    ASSERT_EQ(Text(err_), "");
  }

  std::string dir_;
  TQRB qrb_{};
  unsigned char text_[KELM_DEV_TEXT_SIZE];
};

TEST_F(DeveloperExports, TermsRangesAndNamesOfTheFind) {
  Find("zebra");
  ASSERT_EQ(qrb_.references, 3);
  ASSERT_GE(KELM_Dev_Find_Term_Count(), 1);
  int32_t count = 0;
  KELM_Dev_Find_Term(1, text_, &count, err_);
  EXPECT_EQ(Text(err_), "");
  EXPECT_EQ(Str(text_), "ZEBRA");
  EXPECT_EQ(count, 3);
  for (int32_t n : {0, KELM_Dev_Find_Term_Count() + 1}) {
    KELM_Dev_Find_Term(n, text_, &count, err_);
    EXPECT_NE(Text(err_).find("Invalid term number"), std::string::npos) << n;
    EXPECT_EQ(text_[0], 0);
  }

  // Each document of the list as a run of references, named by the table.
  std::vector<std::string> seen;
  for (int32_t n = 1; n <= qrb_.references;) {
    TReference ref{};
    Get_Hit_Pointer(n, &ref, err_);
    ASSERT_EQ(Text(err_), "");
    int32_t first = 0, last = 0;
    ASSERT_EQ(KELM_Dev_Find_Document_Range(ref.document, &first, &last, err_), KELM_YES);
    EXPECT_EQ(first, n);
    KELM_Dev_Document_Name(ref.document, text_, err_);
    ASSERT_EQ(Text(err_), "");
    seen.push_back(Str(text_).substr(Str(text_).rfind('\\') + 1) + " " + std::to_string(last - first + 1));
    n = last + 1;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"beta.txt 1", "alpha.txt 2"}));

  int32_t first = 7, last = 7;
  EXPECT_EQ(KELM_Dev_Find_Document_Range(99, &first, &last, err_), KELM_NO);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 0);
}

TEST_F(DeveloperExports, ADocumentOutsideTheTableIsAnError) {
  Find("lion");
  for (int32_t doc : {0, -1, 99}) {
    KELM_Dev_Document_Name(doc, text_, err_);
    EXPECT_NE(Text(err_), "") << doc;
  }
}

TEST_F(DeveloperExports, TheTermListIsTheCurrentInstances) {
  Find("zebra or lion");
  const int32_t terms = KELM_Dev_Find_Term_Count();
  ASSERT_GE(terms, 2);
  TInstanceInfo info{};
  int16_t other = 0;
  Init_Instance(0, "C:\\KELM", &info, &other, err_);
  ASSERT_GT(other, 0) << Text(err_);
  EXPECT_EQ(KELM_Dev_Find_Term_Count(), 0);
  Close_Instance(err_);
  Switch_Instance(handle_, err_);
  ASSERT_EQ(Text(err_), "");
  EXPECT_EQ(KELM_Dev_Find_Term_Count(), terms);
}

TEST_F(DeveloperExports, TheLineLayerReadsADocument) {
  kelm::test::WriteFile(dir_ + "/read.txt", "Quick brown\r\nfox\r\n");
  const std::string path = WinPath(dir_) + "read.txt";
  ASSERT_EQ(KELM_Dev_Line_Open(path.c_str(), 2, 0, KELM_NO), 0);
  EXPECT_EQ(KELM_Dev_Line_Format(), 2);
  std::vector<std::string> keys;
  for (int guard = 0; guard < 100; ++guard) {
    const int16_t kind = KELM_Dev_Line_Next_Token(text_, 80);
    if (kind == 0) {
      KELM_Dev_Line_Word_To_Key(text_);
      keys.push_back(Str(text_));
    }
    if (kind == 2) break;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"QUICK", "BROWN", "FOX"}));
  KELM_Dev_Line_Close(err_);
  EXPECT_EQ(Text(err_), "");

  ASSERT_EQ(KELM_Dev_Line_Open(path.c_str(), 2, 0, KELM_NO), 0);
  // Each line keeps its in-band prefix, a NUL among its bytes.
  std::vector<std::string> lines;
  while (KELM_Dev_Line_Read_Display_Line(text_) && lines.size() < 10) lines.push_back(Str(text_));
  EXPECT_EQ(lines, (std::vector<std::string>{std::string("\x02\x10\x00\x02Quick brown", 15),
                                             std::string("\x02\x00\x00\x02" "fox", 7)}));
  KELM_Dev_Line_Close(err_);

  ASSERT_EQ(KELM_Dev_Line_Open(path.c_str(), 2, 0, KELM_NO), 0);
  int16_t code = KELM_Dev_Line_Char();
  int codes = 1;
  while (code != 26 && codes < 1000) {
    code = KELM_Dev_Line_Next_Char();
    ++codes;
  }
  EXPECT_EQ(code, 26);
  EXPECT_EQ(codes, 17);  // 14 characters, each line end as one 13, then 26
  KELM_Dev_Line_Close(err_);
}

TEST_F(DeveloperExports, WithoutAnOpenDocumentTheLineCallsAnswerTheEnd) {
  EXPECT_EQ(KELM_Dev_Line_Char(), 26);
  EXPECT_EQ(KELM_Dev_Line_Next_Char(), 26);
  EXPECT_EQ(KELM_Dev_Line_Next_Token(text_, 80), 2);
  EXPECT_EQ(text_[0], 0);
  EXPECT_EQ(KELM_Dev_Line_Read_Display_Line(text_), KELM_NO);
  KELM_Dev_Line_Title(text_);
  EXPECT_EQ(text_[0], 0);
  KELM_Dev_Line_Close(err_);
  EXPECT_EQ(Text(err_), "");
  // A file that is not there: the open says so, and the close after it is safe.
  EXPECT_NE(KELM_Dev_Line_Open((WinPath(dir_) + "missing.txt").c_str(), 2, 0, KELM_NO), 0);
  KELM_Dev_Line_Close(err_);
  EXPECT_EQ(KELM_Dev_Line_Char(), 26);
  // A format code no reader has is refused, not cut to a byte (both would read as text, 2).
  kelm::test::WriteFile(dir_ + "/plain.txt", "words\r\n");
  for (int16_t format : {-254, 258}) {
    EXPECT_EQ(KELM_Dev_Line_Open((WinPath(dir_) + "plain.txt").c_str(), format, 0, KELM_NO), 2) << format;
    KELM_Dev_Line_Close(err_);
  }
}

}  // namespace
