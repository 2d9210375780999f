// The mail benchmark's questions on message files: a phrase stays inside one
// paragraph (a blank line ends it, a lone line break does not), and a date
// range can be held to the Date header of the header paragraph.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "kelm632.h"
#include "tests/e2e/host_find.h"
#include "tests/e2e/host_index.h"
#include "tests/e2e/host_text.h"
#include "tests/support/test_env.h"

namespace {

using kelm::e2e::Text;
using kelm::e2e::WinPath;

constexpr const char* kMessages[][2] = {
    // Date header in 2018; the phrase runs over a line end.
    {"m1.txt",
     "From: Anna Adler <anna@example.com>\nSubject: kifa zoro\n"
     "Date: Fri, 28 Sep 2018 05:39:09 +0000\nMessage-ID: <1.0a1b@example.com>\n\n"
     "some zebra\nquagga words\n"},
    // 2018 only in the Subject and the body; the phrase is split by a blank line.
    {"m2.txt",
     "From: Boris Becker <boris@example.com>\nSubject: kifa 28/03/2018 zoro\n"
     "Date: Thu, 07 Nov 2019 17:13:39 +0000\nMessage-ID: <2.0a1b@example.com>\n\n"
     "some zebra\n\nquagga words 12/05/2018\n"},
    // The word "date" before a 2018 date, but in the body.
    {"m3.txt",
     "From: Carla Castro <carla@example.com>\nSubject: kifa zoro\n"
     "Date: Wed, 20 Oct 2021 04:01:37 +0000\nMessage-ID: <3.0a1b@example.com>\n\n"
     "date 12/05/2018 zebra, quagga\n"},
};

class MailQuestions : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = get_current_dir_name();
    TInstanceInfo info{};
    Init_Instance(0, "C:\\KELM", &info, &handle_, err_);
    ASSERT_GT(handle_, 0) << Text(err_);
    dir_ = kelm::test::MakeTempDir("mail");
    kelm::e2e::HostFiles files;
    for (const auto& m : kMessages) files.push_back({m[0], m[1]});
    ASSERT_EQ(kelm::e2e::Index_Host_Files(dir_, "Version 6\r\nDateRecognition Set\r\nNumberRecognition Set\r\n",
                                          "THE AND OF FROM\r\n", files),
              "");
    Open_Database(WinPath(dir_).c_str(), 0, err_);
    ASSERT_EQ(Text(err_), "");
  }
  void TearDown() override {
    Close_Find(err_);
    Close_Database(err_);
    Close_Instance(err_);
    if (chdir(old_) != 0) ADD_FAILURE();
    free(old_);
  }

  // The file names of the documents a query finds.
  // The file names of the documents found.
  std::set<std::string> Found(const std::string& query) {
    std::set<std::string> names;
    for (const std::string& path : kelm::e2e::Found_Locations(query, err_)) names.insert(path.substr(path.rfind('\\') + 1));
    return names;
  }

  int16_t handle_ = 0;
  char err_[KELM_ERROR_TEXT_SIZE];
  char* old_ = nullptr;
  std::string dir_;
};

TEST_F(MailQuestions, APhraseCrossesLineEndsButNotBlankLines) {
  using S = std::set<std::string>;
  EXPECT_EQ(Found("zebra quagga"), (S{"m1.txt", "m3.txt"})) << "a comma does not end a phrase";
  EXPECT_EQ(Found("zebra W/5 quagga"), (S{"m1.txt", "m3.txt"}));
  EXPECT_EQ(Found("zebra AND quagga"), (S{"m1.txt", "m2.txt", "m3.txt"}));
}

TEST_F(MailQuestions, ADateRangeHeldToTheDateHeader) {
  using S = std::set<std::string>;
  const std::string range = "(1 January 2018 TO 31 December 2018)";
  struct Case {
    std::string query;
    S found;
  };
  const Case cases[] = {
      {range, {"m1.txt", "m2.txt", "m3.txt"}},                  // dates anywhere in the text
      {"FIELD 1 " + range, {"m1.txt", "m2.txt"}},               // the header paragraph
      {"FIELD 1 (Date /1,4/ " + range + ")", {"m1.txt"}},       // its Date line
      {"Date /1,4/ " + range, {"m1.txt", "m3.txt"}},            // "date" in a body too
      {"FIELD 1 (Date /1,4/ (1 January 2019 TO 31 December 2019))", {"m2.txt"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Found(c.query), c.found) << c.query;
}

}  // namespace
