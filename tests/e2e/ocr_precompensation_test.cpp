// The OCR precompensation dictionary built by an update run through the
// exports: its progress lines, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/host_folder_index.h"

namespace kelm::e2e {
namespace {

using OcrPrecompensationTest = FolderIndexTest;

// Three frequent words with a misread of each in one document: three pairs,
// whose loading is reported by percent before the closing line.
TEST_F(OcrPrecompensationTest, LoadingThePairsReportsItsProgress) {
  for (int i = 0; i < 12; ++i)
    test::WriteFile(docs_ + "/d" + std::to_string(i) + ".txt", "harbour lantern meadows\r\n");
  test::WriteFile(docs_ + "/misread.txt", "harbonr lanteru meadovs\r\n");
  Create("Version 6\r\nFuzzyPrecompensation\r\nFORMATS ASCII\r\nAUTO docs\\*.*\r\n");
  // Message lines ("M") and progress lines ("R"), in the order sent.
  std::vector<std::string> report, progress;
  for (const std::string& b : messages_.got) {
    if (b.empty() || (b[0] != 'M' && b[0] != 'R')) continue;
    report.push_back(Text(b.c_str() + 1, 255));
    if (report.back().rfind("Correlat", 0) == 0) progress.push_back(report.back());
  }
  EXPECT_EQ(progress, (std::vector<std::string>{"Correlating results", "Correlating... 33%", "Correlating... 66%",
                                                "Correlating... 100%", "Correlated.... 100%"}))
      << Joined(report);
}

}  // namespace
}  // namespace kelm::e2e
