/*
 * Runs filings between two fresh temporary folders, one serving as store 1 and one as the source
 * of dropped files, then checks the result code, the names and bytes in the store, and what the
 * hooks recorded. The hooks read their answers from the fixture's fields when called, so a test
 * can change an answer between two filings. File builds a new DropholdFiler each time; what
 * carries over lives in the fixture, the folders and the global DropState. Names that the code
 * generates are computed before the filing, while the store is in the state the filing will find.
 */
#include "mailstore/forms/stores/drophold_filer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mailstore/forms/stores/drop_stores.h"
#include "platform/win/message_box.h"
#include "tests/support/test_env.h"

namespace kelm::forms {
namespace {

namespace fs = std::filesystem;

const std::string kDashes(40, '-');

// Without a backslash rfind gives npos, which plus 1 wraps to 0, so the whole string comes back
// and an empty path stays empty.
std::string NameIn(const std::string& win_path) { return win_path.substr(win_path.rfind('\\') + 1); }

// One store "Personal" in a fresh folder; the hooks record what the filing
// asked and answer as the test says.
class DropholdFilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDir("store");
    in_ = test::MakeTempDir("in");
    DropState().stores = {TStore{"Personal", test::WinPath(dir_), 1, {}}};
    DropState().display_done_message = true;
    hooks_.ask_profile = [this](int store, std::string* profile) {
      asked_store_ = store;
      *profile = profile_;
      return !cancel_profile_;
    };
    hooks_.ask_overwrite = [this](const TOverwriteQuestion& q) {
      questions_.push_back(q);
      return answer_;
    };
    hooks_.message = [this](const std::string& text, unsigned icon) { messages_.push_back({text, icon}); };
    hooks_.done_notice = [this] {
      ++notices_;
      return dont_show_again_;
    };
    // Stands in for the engine: a path ending in ".xyz" cannot be indexed. The length test keeps
    // the substr position from wrapping below zero.
    hooks_.can_index = [](const std::string& path) { return path.size() > 4 && path.substr(path.size() - 4) != ".xyz"; };
  }
  // DropState is global and outlives the fixture, so the store list and the notice switch are put
  // back for the next test.
  void TearDown() override { DropState() = TDropState(); }

  // Takes the file's bare name and returns its Windows form. WinPath already ends in a separator,
  // so the name is appended directly.
  std::string Source(const std::string& name, const std::string& bytes) {
    test::WriteFile(in_ + "/" + name, bytes);
    return test::WinPath(in_).append(name);
  }
  // Directory order is unspecified, hence the sort. Comparing the full listing also exposes a
  // stray .ANN or temporary file.
  std::vector<std::string> StoreFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  TFilingResult File(const TDropMaterial& m) { return DropholdFiler(hooks_).File(1, m); }

  std::string dir_, in_;
  TFilerHooks hooks_;
  std::string profile_;
  bool cancel_profile_ = false;
  bool dont_show_again_ = false;
  TOverwriteAnswer answer_ = TOverwriteAnswer::kReplace;
  int asked_store_ = 0;
  int notices_ = 0;
  std::vector<TOverwriteQuestion> questions_;
  struct Shown {
    std::string text;
    unsigned icon;
  };
  std::vector<Shown> messages_;
};

TEST_F(DropholdFilerTest, TextIsWrittenWithItsProfileInCrLfLines) {
  profile_ = "Description:  a tip\r\n\r\n\r\n";
  dont_show_again_ = true;
  // The name comes from the text as the file holds it (CR LF lines).
  const std::string name = NameIn(MakeStoreFileName("Use the side door\r\nafter six\r\nthanks", ".TXT", 1));
  ASSERT_FALSE(name.empty());
  // The first line ends in LF and the second in CR LF, so both the title and the body depend on
  // the conversion.
  ASSERT_EQ(File({TMaterialKind::kText, {}, "Use the side door\nafter six\r\nthanks"}), TFilingResult::kFiled);
  EXPECT_EQ(asked_store_, 1);
  ASSERT_EQ(StoreFiles(), (std::vector<std::string>{name}));
  EXPECT_EQ(test::ReadFile(dir_ + "/" + name),
            "\r\n" + profile_ + "\r\n" + kDashes + "\r\n\r\nUse the side door\r\nafter six\r\nthanks\r\n");
  EXPECT_EQ(notices_, 1);
  EXPECT_FALSE(DropState().display_done_message) << "\"Don't show this again\" turns the notice off";
  profile_.clear();
  const std::string short_name = NameIn(MakeStoreFileName("short", ".TXT", 1));
  ASSERT_EQ(File({TMaterialKind::kText, {}, "short"}), TFilingResult::kFiled);
  EXPECT_EQ(test::ReadFile(dir_ + "/" + short_name), "\r\nshort\r\n") << "no profile: no rule line";
  // The first filing cleared display_done_message, so the second, by a new filer, never reaches
  // the hook and the count stays at 1.
  EXPECT_EQ(notices_, 1) << "the notice is off now";
}

TEST_F(DropholdFilerTest, CancelledProfileOrNoMaterialFilesNothing) {
  cancel_profile_ = true;
  EXPECT_EQ(File({TMaterialKind::kText, {}, "x"}), TFilingResult::kCancelled);
  cancel_profile_ = false;
  EXPECT_EQ(File({}), TFilingResult::kNothing);
  // SetUp creates a single store, so number 2 finds none and the filing ends before the profile is
  // asked for.
  EXPECT_EQ(DropholdFiler(hooks_).File(2, {TMaterialKind::kText, {}, "x"}), TFilingResult::kNothing);
  EXPECT_TRUE(StoreFiles().empty());
  EXPECT_EQ(notices_, 0);
}

// The cancel leaves the loop at a.txt, so b.txt is never looked at, although nothing in the store
// stands in its way. The single recorded question confirms it.
TEST_F(DropholdFilerTest, CancelOnTheFirstOfTwoFilesFilesNeither) {
  test::WriteFile(dir_ + "/a.txt", "old");
  const std::string a = Source("a.txt", "new a"), b = Source("b.txt", "new b");
  answer_ = TOverwriteAnswer::kCancel;
  profile_ = "P\r\n";
  EXPECT_EQ(File({TMaterialKind::kFiles, {a, b}, {}}), TFilingResult::kCancelled);
  EXPECT_EQ(StoreFiles(), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(test::ReadFile(dir_ + "/a.txt"), "old");
  EXPECT_EQ(notices_, 0);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].file_name, "a.txt");
  EXPECT_EQ(questions_[0].store_name, "Personal");
  // "old" has 3 bytes and "new a" has 5.
  EXPECT_EQ(questions_[0].existing_size, "3");
  EXPECT_EQ(questions_[0].new_size, "5");
}

TEST_F(DropholdFilerTest, AddNewFilesTheCopyUnderAFreshName) {
  test::WriteFile(dir_ + "/Report.doc", "old report");
  const std::string report = Source("Report.doc", "new report");
  answer_ = TOverwriteAnswer::kAddNew;
  profile_ = "Description:  Q3\r\n\r\n\r\n";
  const std::string expected = MakeStoreFileName("Report.doc", ".doc", 1);
  ASSERT_FALSE(expected.empty());
  const std::string expected_name = NameIn(expected);
  // Makes sure the generated name really differs; otherwise the checks below could not tell adding
  // from replacing.
  ASSERT_NE(expected_name, "Report.doc");
  ASSERT_EQ(File({TMaterialKind::kFiles, {report}, {}}), TFilingResult::kFiled);
  EXPECT_EQ(test::ReadFile(dir_ + "/Report.doc"), "old report");
  EXPECT_EQ(test::ReadFile(dir_ + "/" + expected_name), "new report");
  const std::string ann = expected_name.substr(0, expected_name.rfind('.')) + ".ANN";
  // The profile holds three carriage returns, hence NOTE 3, and one more CR LF follows it.
  EXPECT_EQ(test::ReadFile(dir_ + "/" + ann),
            "KELM Document Annotation File\r\n1 1 NOTE 3\r\n" + profile_ + "\r\n");
  EXPECT_EQ(notices_, 1);
}

TEST_F(DropholdFilerTest, ReplaceKeepsTheNameAndGivesTheCopyTheSourcesDate) {
  test::WriteFile(dir_ + "/plan.txt", "old plan");
  const std::string plan = Source("plan.txt", "new plan");
  // The entries are access time and modification time, in that order; the copy's date is taken
  // from the second.
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001-09-09
  ASSERT_EQ(utimensat(AT_FDCWD, (in_ + "/plan.txt").c_str(), times, 0), 0);
  answer_ = TOverwriteAnswer::kReplace;
  ASSERT_EQ(File({TMaterialKind::kFiles, {plan}, {}}), TFilingResult::kFiled);
  EXPECT_EQ(test::ReadFile(dir_ + "/plan.txt"), "new plan");
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/plan.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
  EXPECT_EQ(StoreFiles(), (std::vector<std::string>{"plan.txt"})) << "no .ANN without a profile, no leftovers";
  ASSERT_EQ(questions_.size(), 1u);
  // Holds where month names are English and the local date is still the 9th; the moment is
  // 01:46:40 UTC.
  EXPECT_EQ(questions_[0].new_date, "Sep, 09, 2001");
}

TEST_F(DropholdFilerTest, UnknownFormatWithoutProfileWarnsAndStillCopies) {
  const std::string odd = Source("data.xyz", "bytes");
  ASSERT_EQ(File({TMaterialKind::kFiles, {odd}, {}}), TFilingResult::kFiled);
  ASSERT_EQ(messages_.size(), 1u);
  // The source went in as a Windows path, but the message shows its native form, with in_ and
  // forward slashes.
  EXPECT_EQ(messages_[0].text, "Warning:\r\r" + in_ + "/data.xyz is not a format that can be indexed by KELM and no "
                               "profile information has been entered.\r\rThe file has been placed in the Drophold, "
                               "but will not be searchable via KELM.");
  EXPECT_EQ(messages_[0].icon, plat::MB_ICONWARNING);
  EXPECT_EQ(StoreFiles(), (std::vector<std::string>{"data.xyz"})) << "copied, and no annotation file";
  profile_ = "P\r\n";
  messages_.clear();
  // The format is just as unknown here; the non-empty profile alone suppresses the warning.
  ASSERT_EQ(File({TMaterialKind::kFiles, {Source("more.xyz", "b")}, {}}), TFilingResult::kFiled);
  EXPECT_TRUE(messages_.empty()) << "with a profile there is no warning";
}

TEST_F(DropholdFilerTest, AFailedCopyIsReportedTheOthersAreFiledAndNoNoticeShown) {
  const std::string missing = test::WinPath(in_) + "gone.txt";
  const std::string good = Source("good.txt", "fine");
  // The missing file comes first, so good.txt reaches the store only if the loop carries on after
  // a failure. The result is still kFailed, which withholds the notice.
  ASSERT_EQ(File({TMaterialKind::kFiles, {missing, good}, {}}), TFilingResult::kFailed);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, "Error opening " + in_ + "/gone.txt");
  EXPECT_EQ(StoreFiles(), (std::vector<std::string>{"good.txt"}));
  EXPECT_EQ(notices_, 0);
  // A store folder that is gone: the copy cannot be made.
  DropState().stores[0].Dir = test::WinPath(dir_ + "/missing");
  messages_.clear();
  EXPECT_EQ(File({TMaterialKind::kFiles, {good}, {}}), TFilingResult::kFailed);
  ASSERT_EQ(messages_.size(), 1u);
  // Only the start is compared; resolving the path and creating the temporary file report failure
  // with the same words.
  EXPECT_EQ(messages_[0].text.rfind("Error creating file ", 0), 0u) << messages_[0].text;
}

TEST_F(DropholdFilerTest, AFileFiledOntoItselfKeepsItsBytes) {
  test::WriteFile(dir_ + "/self.txt", "precious");
  answer_ = TOverwriteAnswer::kReplace;
  // The file already exists in the store, so the overwrite question comes first and needs
  // kReplace. The copy step then sees the same inode on both sides and reports success without
  // writing.
  ASSERT_EQ(File({TMaterialKind::kFiles, {test::WinPath(dir_) + "self.txt"}, {}}), TFilingResult::kFiled);
  EXPECT_EQ(test::ReadFile(dir_ + "/self.txt"), "precious");
}

TEST(DropholdFilerPathsTest, AnnotationPathsAndTextBytes) {
  EXPECT_EQ(AnnotationPathOf("C:\\s\\Report.doc"), "C:\\s\\Report.ANN");
  EXPECT_EQ(AnnotationPathOf("C:\\s\\README"), "C:\\s\\README.ANN");
  // The only dot belongs to the folder, so the extension is appended and the folder name stays
  // whole.
  EXPECT_EQ(AnnotationPathOf("C:\\s.d\\README"), "C:\\s.d\\README.ANN");
  EXPECT_EQ(FiledTextBytes("", "a\rb\n\nc"), "\r\na\r\nb\r\n\r\nc\r\n");
  // With an empty text the rule line is followed by its own line end, the empty line and the
  // closing CR LF, three in all.
  EXPECT_EQ(FiledTextBytes("N: 1\r\n", ""), "\r\nN: 1\r\n\r\n" + kDashes + "\r\n\r\n\r\n");
}

}  // namespace
}  // namespace kelm::forms
