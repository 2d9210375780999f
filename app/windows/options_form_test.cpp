/*
 * The tests build the dialog over a fake host and fake add-ins, set its controls directly and call
 * OkButtonClick without running the dialog. They then look at the stored settings, the fake host's
 * fields and the number of registrations. Because the form loads its values in the constructor,
 * stored settings and fake values must be prepared before it is created. The forms get a folder
 * with a harmless indexer script, since OK also deals with the indexer's autostart.
 */
#include "app/windows/options_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFontInfo>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QTabWidget>
#include <QTimer>

#include "app/components/kelm_search.h"
#include "app/program/autostart.h"
#include "app/program/program_messages.h"
#include "app/program/program_settings.h"
#include "app/test_support/test_helpers.h"
#include "app/windows/form_controls.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// Keeps the state in public fields, so a test can set the starting values and read what OK
// applied.
class Host : public IOptionsHost {
 public:
  TKELMSearch search;
  QFont font{"DejaVu Sans", 10};
  QColor hit = Qt::yellow;
  bool notifications = true, assist = false, highlights = true;
  QFont PreviewFont() const override { return font; }
  void SetPreviewFont(const QFont& f) override { font = f; }
  QColor PreviewHitColor() const override { return hit; }
  void SetPreviewHitColor(QColor c) override { hit = c; }
  TKELMSearch& MainSearch() override { return search; }
  bool EnableNotifications() const override { return notifications; }
  void SetEnableNotifications(bool on) override { notifications = on; }
  bool AutoMenuAssist() const override { return assist; }
  void SetAutoMenuAssist(bool on) override { assist = on; }
  bool PrintHighlights() const override { return highlights; }
  void SetPrintHighlights(bool on) override { highlights = on; }
};

class AddIns : public IToolbarAddIns {
 public:
  bool present = false, registered = false, fail = false;
  int registrations = 0;
  bool MailProgramPresent(TToolbarAddIn) override { return present; }
  // Only Outlook can count as registered, so the Outlook Express box starts unchecked in these
  // tests and adds no registration of its own.
  bool Registered(TToolbarAddIn w) override { return registered && w == TToolbarAddIn::Outlook; }
  void Register(TToolbarAddIn, bool) override {
    // Counted before the possible throw, so failed attempts count as well. The registered field is
    // left alone: a test that wants another state must set it itself.
    ++registrations;
    if (fail) throw std::runtime_error("The module KELMMOUI.DLL could not be loaded.");
  }
};

// A stand-in indexer that ends at once, so that no test starts the real one.
const std::string& Indexer() {
  // Made once at the first call and shared by the later tests of the same process.
  static const std::string folder = [] {
    const std::string f = test::MakeTempDir("programs");
    test::WriteFile(f + "/KELMemailIndexer", "#!/bin/sh\nexit 0\n");
    // The script needs the execute permission to be started as a program.
    chmod((f + "/KELMemailIndexer").c_str(), 0755);
    return f;
  }();
  return folder;
}

TEST(OptionsForm, TheNineValuesAreWritten) {
  Host host;
  AddIns add_ins;
  TOptionsForm form(host, add_ins, nullptr, Indexer());
  // The values differ from the defaults passed to the read calls below, so a setting that was not
  // written would show up as its default.
  form.EnableNotificationsCheckBox->setChecked(false);
  form.UpdateIndexesComboBox->setCurrentIndex(1);
  form.StartTimeDateTimePicker->setTime(QTime(18, 30));
  form.AutoIndexerCheckBox->setChecked(false);
  // The day box is disabled by now because indexing was switched off, yet its value must still be
  // stored.
  form.DayComboBox->setCurrentIndex(2);
  form.AutoMenuAssistCheckBox->setChecked(true);
  form.PrintHighlightCheckBox->setChecked(false);
  form.InstanceCheckBox->setChecked(false);
  form.ShowIndexerCheckBox->setChecked(false);
  form.OkButtonClick();
  SettingsBatch key;
  ASSERT_TRUE(key.ok());
  EXPECT_FALSE(ReadSettingBool("EnableNotifications", true));
  EXPECT_EQ(ReadSettingString("IndexerFrequency", ""), "Weekly");
  // 18:30 is 18.5 hours, so the stored fraction is about 0.7708 of a day.
  EXPECT_DOUBLE_EQ(ReadSettingTime("IndexerStartTime", 0), 18.5 / 24);
  EXPECT_FALSE(ReadSettingBool("IndexerAuto", true));
  EXPECT_EQ(ReadSettingInteger("IndexerDay", -1), 2);  // Tuesday
  EXPECT_TRUE(ReadSettingBool("AutoMenuAssist", false));
  EXPECT_FALSE(ReadSettingBool("PrintHighlights", true));
  EXPECT_FALSE(ReadSettingBool("SingleInstance", true));
  EXPECT_FALSE(ReadSettingBool("IndexerShow", true));
  // The same OK must reach the host too, whose three switches began with the opposite values.
  EXPECT_TRUE(host.assist);
  EXPECT_FALSE(host.notifications);
  EXPECT_FALSE(host.highlights);
}

TEST(OptionsForm, StoredValuesAreShownAndTheDayBoxStartsOnSunday) {
  {
    SettingsBatch key;
    WriteSettingString("IndexerFrequency", "Weekly");
    WriteSettingInteger("IndexerDay", 4);
    // A value with whole days in front: only the fraction counts for the picker, and 0.25 * 24 is
    // 6:00.
    WriteSettingTime("IndexerStartTime", 45000.25);
    WriteSettingBool("IndexerAuto", true);
  }
  Host host;
  AddIns add_ins;
  TOptionsForm form(host, add_ins, nullptr, Indexer());
  EXPECT_EQ(form.Pages->currentIndex(), 0);
  ASSERT_EQ(form.DayComboBox->count(), 7);
  // Entry 0 is Qt's day 7, Sunday; from Monday on, the entry number and Qt's day number agree.
  EXPECT_EQ(form.DayComboBox->itemText(0), QLocale().dayName(7));
  EXPECT_EQ(form.DayComboBox->itemText(2), QLocale().dayName(2));
  EXPECT_EQ(form.DayComboBox->currentIndex(), 4);
  EXPECT_EQ(form.UpdateIndexesComboBox->currentText(), "Weekly");
  EXPECT_EQ(form.StartTimeDateTimePicker->time(), QTime(6, 0));
  EXPECT_TRUE(form.AutoIndexerCheckBox->isChecked());
  EXPECT_EQ(form.HitColorColorBox->currentData().value<QColor>(), QColor(Qt::yellow));
}

TEST(OptionsForm, ScheduleControlsFollowAutomaticIndexing) {
  Host host;
  AddIns add_ins;
  TOptionsForm form(host, add_ins, nullptr, Indexer());
  // With indexing off the day box must be disabled whatever frequency is stored.
  form.AutoIndexerCheckBox->setChecked(false);
  for (QWidget* w :
       std::initializer_list<QWidget*>{form.StartTimeDateTimePicker, form.UpdateIndexesComboBox,
                                       form.ShowIndexerCheckBox, form.DayComboBox, form.DayLabel})
    EXPECT_FALSE(w->isEnabled());
  form.AutoIndexerCheckBox->setChecked(true);
  // Daily and Weekly are both tried with indexing on, because the day box needs both conditions.
  form.UpdateIndexesComboBox->setCurrentIndex(0);
  EXPECT_TRUE(form.UpdateIndexesComboBox->isEnabled());
  EXPECT_FALSE(form.DayComboBox->isEnabled());
  form.UpdateIndexesComboBox->setCurrentIndex(1);  // Weekly
  EXPECT_TRUE(form.DayComboBox->isEnabled());
}

TEST(OptionsForm, ToolbarBoxesAreDisabledWithoutTheMailProgramsAndRegisterOnlyOnAChange) {
  Host host;
  AddIns add_ins;
  {
    TOptionsForm form(host, add_ins, nullptr, Indexer());
    EXPECT_FALSE(form.MSOToolbarCheckBox->isEnabled());
    EXPECT_FALSE(form.MSOEToolbarCheckBox->isEnabled());
    EXPECT_FALSE(form.MSOToolbarCheckBox->isChecked());
    // The boxes are unchecked and nothing is registered, so wish and state agree and Register is
    // not called.
    form.OkButtonClick();
    EXPECT_EQ(add_ins.registrations, 0);
  }
  // this system's add-ins: no mail program, no module
  TOptionsForm system(host, SystemToolbarAddIns(), nullptr, Indexer());
  EXPECT_FALSE(system.MSOToolbarCheckBox->isEnabled());
  EXPECT_FALSE(system.MSOEToolbarCheckBox->isEnabled());
  // Changed before a new form is made, since an existing form does not read the add-ins' state
  // into its boxes again.
  add_ins.present = add_ins.registered = true;
  TOptionsForm form(host, add_ins, nullptr, Indexer());
  EXPECT_TRUE(form.MSOToolbarCheckBox->isEnabled());
  EXPECT_TRUE(form.MSOToolbarCheckBox->isChecked());
  form.OkButtonClick();  // left checked while registered: nothing
  EXPECT_EQ(add_ins.registrations, 0);
  form.MSOToolbarCheckBox->setChecked(false);
  form.OkButtonClick();
  // One call and not two: Outlook goes from registered to off, while Outlook Express is off and
  // stays off.
  EXPECT_EQ(add_ins.registrations, 1);
}

TEST(OptionsForm, AFailingAddInEndsTheOkAtThatStep) {
  Host host;
  // Cleared first, so that the flag could only come from the word variation step, which must not
  // be reached.
  host.search.options = 0;
  AddIns add_ins;
  add_ins.present = true;
  add_ins.fail = true;
  TOptionsForm form(host, add_ins, nullptr, Indexer());
  form.MSOToolbarCheckBox->setChecked(true);
  form.ConflationComboBox->setCurrentIndex(3);
  // The error box blocks inside OkButtonClick. This timer is queued beforehand and fires in the
  // box's own event loop, closing it; without it the test would wait forever.
  QTimer::singleShot(0, [] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  form.OkButtonClick();
  EXPECT_EQ(form.last_error, "The module KELMMOUI.DLL could not be loaded.");
  EXPECT_EQ(host.search.options & sfConflate, 0);  // step 5 skipped
}

TEST(OptionsForm, FontSizeNotListedLeavesTheBoxEmptyAndKeepsThePreviewSize) {
  Host host;
  // 13 lies between the listed sizes 12 and 14.
  host.font.setPointSize(13);
  host.search.options = sfConflate;
  host.search.conflation = TKELMSearchConflation::cfNarrow;
  AddIns add_ins;
  TOptionsForm form(host, add_ins, nullptr, Indexer());
  EXPECT_EQ(form.FontSizeComboBox->currentIndex(), -1);
  EXPECT_EQ(form.ConflationComboBox->currentText(), "Narrow");
  // Entry 1 is turned into level 1 - 1 = 0, which is cfPlurals.
  form.ConflationComboBox->setCurrentIndex(1);
  form.OkButtonClick();
  // With no size selected, OK must not replace 13 by the 8 points that the sample falls back to.
  EXPECT_EQ(host.font.pointSize(), 13);
  EXPECT_EQ(host.search.conflation, TKELMSearchConflation::cfPlurals);
  form.ConflationComboBox->setCurrentIndex(0);
  form.OkButtonClick();
  EXPECT_EQ(host.search.options & sfConflate, 0);
}

// A family that is not installed (Courier on a Debian desktop) shows as the
// family the preview is drawn in, not as an empty box.
TEST(OptionsForm, AFontFamilyNotInstalledShowsTheOneInUse) {
  Host host;
  host.font = QFont("No Such Family Here", 10);
  AddIns add_ins;
  TOptionsForm form(host, add_ins, nullptr, Indexer());
  // Checked on its own because an empty box is the failure this test is about.
  EXPECT_FALSE(form.FontComboBox->currentText().isEmpty());
  EXPECT_EQ(form.FontComboBox->currentText(), QFontInfo(host.font).family());
}

TEST(OptionsForm, AutomaticIndexingOffRemovesTheAutostartAndClosesTheIndexer) {
  const std::string& folder = Indexer();
  // Autostart is switched on first, so that finding it off later proves that OK removed it.
  ASSERT_TRUE(EnableAutostart(folder));
  // Declared before the window whose handler writes to it, so it is destroyed after that window.
  std::vector<MSGID> seen;
  // Plays the running indexer: it carries the indexer's program, class and caption, and records
  // the messages it is sent.
  ProgramWindow indexer(kIndexerProgram, kIndexerWindowClass, kIndexerCaption,
                        {WM_RELOADSCHEDULE, WM_CLOSEINDEXER},
                        [&](MSGID m, WPARAM, LPARAM) -> LRESULT {
                          seen.push_back(m);
                          return 0;
                        });
  Host host;
  AddIns add_ins;
  TOptionsForm form(host, add_ins, nullptr, folder);
  form.AutoIndexerCheckBox->setChecked(false);
  form.OkButtonClick();
  EXPECT_FALSE(AutostartEnabled());
  // The messages may arrive after OkButtonClick has returned, so the test waits for both before it
  // compares them. The order counts as well: reload first, then close.
  ASSERT_TRUE(test::WaitFor([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (std::vector<MSGID>{WM_RELOADSCHEDULE, WM_CLOSEINDEXER}));
}

}  // namespace
}  // namespace kelm
