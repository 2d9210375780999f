/*
 * Exercises the profile entry from the text builder up to the whole dialog call. BuildProfileText
 * is given answers directly, the window tests build a TProfileWindow without showing it, and the
 * ShowProfileDialog test lets a runner play the user. The fixture supplies the stores through the
 * global DropState, so each window test first adds a store and then passes on the number it gets
 * back.
 */
#include "mailstore/forms/stores/profile_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDate>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "mailstore/forms/stores/drop_stores.h"
#include "platform/fs/drive_map.h"

namespace kelm::forms {
namespace {

namespace fs = std::filesystem;

// A string rather than a char, because a literal plus a char would be pointer arithmetic instead
// of joining text.
const std::string kSep(1, kFieldSeparator);

// The store list and the profile runner are process-wide, so the fixture resets both around its
// tests. dir_ is the folder the added stores point to and where the sequence counter file appears.
class ProfileWindowTest : public ::testing::Test {
 protected:
  // TMPDIR has to be set. The folder carries the test's name, which keeps one test's counter file
  // apart from another's.
  void SetUp() override {
    DropState() = TDropState();
    dir_ = fs::path(std::getenv("TMPDIR")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
  }
  void TearDown() override {
    SetProfileRunnerForTests({});
    DropState() = TDropState();
  }
  // Appends a store and returns the count after the push, so the first store added is number 1.
  // Each field is a label, a kind and flags, joined by the separator.
  int AddStore(std::vector<std::string> fields) {
    DropState().stores.push_back({"Facts", *plat::NativeToWin(dir_.string()) + "\\", 1, std::move(fields)});
    return StoreCount();
  }
  fs::path dir_;
};

TEST_F(ProfileWindowTest, LabelsArePaddedToOneMoreThanTheLongest) {
  char buffer[kProfileBufferSize];
  BuildProfileText({{"Name:", 'T', "Ann"}, {"Description:", 'T', "A note"}}, buffer, sizeof buffer);
  EXPECT_STREQ(buffer,
               "Name:        Ann\r\n\r\n"
               "Description: A note\r\n\r\n"
               "\r\n");
}

TEST_F(ProfileWindowTest, ALongMemoIsCutToFitAndLaterPiecesAreLeftOut) {
  char buffer[kProfileBufferSize];
  // Filled beforehand so that the end of the text can only come from a NUL the function wrote.
  std::memset(buffer, 'z', sizeof buffer);
  const std::string memo(5000, 'm');
  BuildProfileText({{"Other:", 'L', memo}, {"After:", 'T', "x"}}, buffer, sizeof buffer);
  const std::string text = buffer;
  // 4096 - 11 = 4085 characters: 7 for the padded label, then 4078 of the 5000 m's.
  ASSERT_EQ(text.size(), kProfileBufferSize - 11);
  EXPECT_EQ(text.substr(0, 7), "Other: ");
  EXPECT_EQ(text.find_first_not_of('m', 7), std::string::npos) << "nothing after the memo fits";

  // Each piece goes in only with ten bytes to spare: of 20 bytes "A: " and
  // "1234" take 7; "\r\n\r\n" and "B: " would leave fewer than ten and are
  // left out, the short answer "5" still fits.
  char small[20];
  BuildProfileText({{"A:", 'T', "1234"}, {"B:", 'T', "5"}}, small, sizeof small);
  EXPECT_STREQ(small, "A: 12345");
  BuildProfileText({{"A:", 'T', "1"}}, small, 0);  // no room at all: nothing written
}

// One field of each kind, including one with no separators at all, which still gets a line edit.
TEST_F(ProfileWindowTest, ControlsFollowTheFieldKinds) {
  const int s = AddStore({"Description: " + kSep + "T" + kSep + "M", "Date Added: " + kSep + "D+" + kSep,
                          "Category: " + kSep + "PRed;Green" + kSep, "Other: " + kSep + "L" + kSep,
                          "Ref# " + kSep + "N+" + kSep, "Amount" + kSep + "N" + kSep, "Plain"});
  TProfileWindow w(nullptr, s);
  EXPECT_EQ(w.windowTitle(), "Facts Profile");
  ASSERT_EQ(w.ControlCount(), 7);
  auto* desc = qobject_cast<QLineEdit*>(w.Control(0));
  auto* date = qobject_cast<QLineEdit*>(w.Control(1));
  auto* pick = qobject_cast<QComboBox*>(w.Control(2));
  auto* memo = qobject_cast<QPlainTextEdit*>(w.Control(3));
  auto* seq = qobject_cast<QLineEdit*>(w.Control(4));
  auto* amount = qobject_cast<QLineEdit*>(w.Control(5));
  ASSERT_TRUE(desc && date && pick && memo && seq && amount && qobject_cast<QLineEdit*>(w.Control(6)));
  EXPECT_EQ(date->text(), QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));
  EXPECT_EQ(pick->count(), 2);
  EXPECT_EQ(pick->currentIndex(), -1);
  EXPECT_FALSE(pick->isEditable());
  EXPECT_EQ(seq->text(), "1");
  EXPECT_TRUE(seq->isReadOnly());
  // "Description: " counts 13 with its trailing blank.
  EXPECT_EQ(w.LongestLabel(), 13);
  EXPECT_EQ(memo->height(), 4 * w.Edit1->height());
  EXPECT_EQ(desc->y(), w.Edit1->y());
  // QRect's bottom() is the last row inside, hence the + 1; the gap is a quarter of an edit's
  // height.
  EXPECT_EQ(date->y(), desc->geometry().bottom() + 1 + w.Edit1->height() / 4);
  EXPECT_EQ(w.FieldLabel(1)->x(), w.Label1->x());

  // OK: the mandatory field filled, dates and numbers that convert.
  EXPECT_FALSE(w.btn_ok->isEnabled());
  desc->setText("Printer");
  EXPECT_TRUE(w.btn_ok->isEnabled());
  // Only the shape of filled fields matters here, as neither is mandatory: both empty passes,
  // while 30 February fails for being no real day.
  const struct {
    const char* date;
    const char* amount;
    bool ok;
  } cases[] = {
      {"2026-12-16", "12.5", true}, {"", "", true},      {"not a date", "3", false},
      {"2026-02-30", "3", false},   {"2026-12-16", "x1", false},
  };
  for (const auto& c : cases) {
    date->setText(c.date);
    amount->setText(c.amount);
    EXPECT_EQ(w.btn_ok->isEnabled(), c.ok) << c.date << " " << c.amount;
  }
}

TEST_F(ProfileWindowTest, ShowProfileDialogFillsTheBufferOrCancels) {
  const int s = AddStore({"Name:" + kSep + "T" + kSep, "Description:" + kSep + "L" + kSep,
                          "Pick:" + kSep + "PA;B" + kSep + "M", "Ref#" + kSep + "N+" + kSep});
  // Runs in place of the modal loop, so what it sets is what the text is made from. The line break
  // in the memo comes out as CR LF.
  SetProfileRunnerForTests([](TProfileWindow& w) {
    qobject_cast<QLineEdit*>(w.Control(0))->setText("Ann");
    qobject_cast<QPlainTextEdit*>(w.Control(1))->setPlainText("two\nlines");
    qobject_cast<QComboBox*>(w.Control(2))->setCurrentIndex(1);
    EXPECT_TRUE(w.btn_ok->isEnabled());
    return int(QDialog::Accepted);
  });
  char buffer[kProfileBufferSize];
  ASSERT_TRUE(ShowProfileDialog(s, buffer, sizeof buffer));
  EXPECT_STREQ(buffer,
               "Name:        Ann\r\n\r\n"
               "Description: two\r\nlines\r\n\r\n"
               "Pick:        B\r\n\r\n"
               "Ref#         1\r\n\r\n"
               "\r\n");

  // The counter moves on also when the dialog is cancelled.
  SetProfileRunnerForTests([](TProfileWindow&) { return int(QDialog::Rejected); });
  EXPECT_FALSE(ShowProfileDialog(s, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");
  std::ifstream seq(dir_ / "KELMCTR.SEQ");
  std::string n;
  seq >> n;
  // Two windows were built, one accepted and one cancelled, and both moved the counter.
  EXPECT_EQ(n, "2");

  // A store without fields asks nothing.
  const int empty = AddStore({});
  int runs = 0;
  SetProfileRunnerForTests([&](TProfileWindow&) { return ++runs, int(QDialog::Accepted); });
  // Old content shows that the buffer is really emptied, not just left alone.
  std::strcpy(buffer, "old");
  EXPECT_TRUE(ShowProfileDialog(empty, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(ShowProfileDialog(99, buffer, sizeof buffer));
}

// 151 fields meet 101 controls. Every seventh is a tall memo, 15 of them among the controls, which
// makes the height check a hard one.
TEST_F(ProfileWindowTest, MoreFieldsThanControlsStayOnTheScreen) {
  std::vector<std::string> fields;
  for (int i = 0; i < 150; ++i) fields.push_back("F" + std::to_string(i) + kSep + (i % 7 == 0 ? "L" : "T") + kSep);
  fields.push_back("Last" + kSep + "T" + kSep + "M");  // beyond the controls: not asked, not required
  const int s = AddStore(fields);
  TProfileWindow w(nullptr, s);
  EXPECT_EQ(w.ControlCount(), kMaxProfileFields);
  EXPECT_TRUE(w.btn_ok->isEnabled());
  EXPECT_LE(w.height(), QGuiApplication::primaryScreen()->availableGeometry().height());
  EXPECT_EQ(w.Answers().size(), static_cast<size_t>(kMaxProfileFields));
}

}  // namespace
}  // namespace kelm::forms
