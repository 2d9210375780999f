// The configuration window, the store editor and the field editor, driven
// as the user drives them; modal runs and message boxes answered by the test.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "mailstore/forms/stores/config_window.h"
#include "mailstore/forms/stores/drop_stores.h"
#include "mailstore/forms/stores/drophold_autostart.h"
#include "mailstore/forms/stores/field_edit.h"
#include "mailstore/forms/controls/modal_run.h"
#include "mailstore/forms/stores/store_edit.h"
#include "platform/fs/drive_map.h"
#include "platform/ini/profile.h"
#include "platform/win/message_box.h"

namespace kelm::forms {
namespace {

namespace fs = std::filesystem;

// A string rather than a char, because adding a char to a literal such as "A" would move the
// pointer instead of joining text.
const std::string kSep(1, kFieldSeparator);

// Gives each test an empty store list, its own root folder and a scripted user interface. Stores
// are numbered from 1 in StoreAt, while list rows count from 0, so row 1 shows StoreAt(2).
class StoreDialogsTest : public ::testing::Test {
 protected:
  // The store list is process-wide and the profile and autostart entry are files outside the
  // scratch folder, so all three are cleared before each test. TMPDIR must be set, since the
  // scratch folder is built from it, with the test's name as the last part.
  void SetUp() override {
    DropState() = TDropState();
    fs::remove(plat::ProfilePath("KELMKNOW.INI"));
    fs::remove(DropholdAutostartFile());
    scratch_ = fs::path(std::getenv("TMPDIR")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(scratch_ / "root");
    std::ofstream(scratch_ / "root" / "KELM.CFG") << "x";
    // Stores keep their folders in Windows form with a closing backslash, so the root is converted
    // once here and tests append names to it directly.
    root_ = *plat::NativeToWin((scratch_ / "root").string()) + "\\";
    DropState().root = root_;
    TStoreUi ui;
    ui.ask_root = [](const std::string&) { return std::nullopt; };
    // Message boxes never open: the text is recorded for the test to compare, and answer_ is
    // returned as the button pressed.
    ui.message = [this](const std::string& text, const std::string&, unsigned) {
      messages_.push_back(text);
      return answer_;
    };
    ui.new_drophold = [] {};
    SetStoreUiForTests(ui);
  }
  // The hooks capture the fixture or locals of a test body by reference, so they must be dropped
  // before those go out of scope.
  void TearDown() override {
    SetModalHookForTests({});
    SetStoreUiForTests({});
    DropState() = TDropState();
  }

  // Puts a store with a real folder straight into the list, past the editor and without saving it
  // to the profile.
  void AddStore(const std::string& name, int level = 1, std::vector<std::string> fields = {}) {
    const std::string dir = MakePrivateStoreDir(name);
    MakeStoreDir(dir);
    DropState().stores.push_back({name, dir, static_cast<int16_t>(level), std::move(fields)});
  }

  fs::path Native(const std::string& win) {
    std::string s = win.substr(2);
    for (char& c : s)
      if (c == '\\') c = '/';
    return s;
  }

  fs::path scratch_;
  std::string root_;
  std::vector<std::string> messages_;
  int answer_ = plat::IDOK;
};

TEST_F(StoreDialogsTest, FieldEditorDecodesAndEncodesSpecs) {
  TFieldEdit edit(nullptr);
  // A spec has three parts: the name, a type letter with its argument, and M for a mandatory field
  // or nothing. Here P carries the pick list itself.
  const std::string spec = "Category:" + kSep + "PRed;Green" + kSep + "M";
  edit.LoadSpec(spec);
  EXPECT_EQ(edit.fname->text(), "Category:");
  EXPECT_TRUE(edit.rPick->isChecked());
  EXPECT_EQ(edit.picklist->text(), "Red;Green");
  EXPECT_TRUE(edit.picklist->isEnabled());
  EXPECT_TRUE(edit.mandatory->isChecked());
  EXPECT_EQ(edit.Spec(), spec);

  // The second separator stays even when the last part is empty, and the blank after "Ref#" must
  // survive the round trip.
  const std::string specs[] = {"Ref# " + kSep + "N+" + kSep, "When" + kSep + "D+" + kSep + "M",
                               "Memo" + kSep + "L" + kSep, "Text" + kSep + "T" + kSep};
  for (const std::string& s : specs) {
    // Without the reset, a check left by one spec, such as mandatory, could show up in the next.
    edit.Reset();
    edit.LoadSpec(s);
    EXPECT_EQ(edit.Spec(), s);
  }
}

TEST_F(StoreDialogsTest, FieldEditorEnablingRules) {
  TFieldEdit edit(nullptr);
  edit.Reset();
  EXPECT_TRUE(edit.rFreeForm->isChecked());
  EXPECT_FALSE(edit.btn_OK->isEnabled()) << "no name";
  QTest::keyClicks(edit.fname, "   ");
  EXPECT_FALSE(edit.btn_OK->isEnabled()) << "blanks only";
  // This is typed after the three blanks, so the name is now "   Count"; the specs below show that
  // the leading blanks are kept.
  QTest::keyClicks(edit.fname, "Count");
  EXPECT_TRUE(edit.btn_OK->isEnabled());

  // "Number" enables "Auto sequence" at once; "Free form text" disables it
  // again, its check staying but not encoded.
  EXPECT_FALSE(edit.AutoSeq->isEnabled());
  edit.rNumber->click();
  EXPECT_TRUE(edit.AutoSeq->isEnabled());
  edit.AutoSeq->click();
  EXPECT_EQ(edit.Spec(), "   Count" + kSep + "N+" + kSep);
  edit.rFreeForm->click();
  EXPECT_FALSE(edit.AutoSeq->isEnabled());
  EXPECT_TRUE(edit.AutoSeq->isChecked());
  EXPECT_EQ(edit.Spec(), "   Count" + kSep + "T" + kSep);

  edit.rDate->click();
  EXPECT_TRUE(edit.rtoday->isEnabled());
  EXPECT_FALSE(edit.picklist->isEnabled());

  // An empty pick list keeps OK off; typing one chooses "Pick list".
  edit.rPick->click();
  EXPECT_TRUE(edit.picklist->isEnabled());
  EXPECT_FALSE(edit.btn_OK->isEnabled());
  edit.rFreeForm->click();
  QTest::keyClicks(edit.picklist, "a;b");  // disabled: nothing typed
  EXPECT_TRUE(edit.rFreeForm->isChecked());
  // Enabled by hand so that the keys reach the box while "Free form text" is still chosen; the
  // typing itself must then switch the choice.
  edit.picklist->setEnabled(true);
  QTest::keyClicks(edit.picklist, "a;b");
  EXPECT_TRUE(edit.rPick->isChecked());
  EXPECT_TRUE(edit.btn_OK->isEnabled());
}

// Covers the meanings of SetStore's argument: 0 appends a new store, -1 inserts one after store 1,
// and a positive number edits that store.
TEST_F(StoreDialogsTest, StoreEditorProposesAndPlacesNewStores) {
  AddStore("Knowledge Drophold 1");
  AddStore("Other", 3);
  TConfigEdit edit(nullptr);
  edit.SetStore(0);
  // Number 1 is already taken by the first store, so the proposal moves on to 2.
  EXPECT_EQ(edit.sname->text(), "Knowledge Drophold 2");
  EXPECT_FALSE(edit.Auto->isHidden());
  EXPECT_TRUE(edit.Auto->isChecked());
  EXPECT_FALSE(edit.sloc->isEnabled());
  EXPECT_FALSE(edit.Browse->isEnabled());
  edit.Auto->click();
  EXPECT_TRUE(edit.sloc->isEnabled());
  // The second click turns Auto back on, so the OK below still picks the folder from the name.
  edit.Auto->click();

  // A field added through the field editor.
  SetModalHookForTests([](QDialog* d) {
    // Plays the user in the field editor. AddClick runs it modally, and the hook fills it in and
    // returns the result that the run would have given; any other dialog is refused.
    auto* f = dynamic_cast<TFieldEdit*>(d);
    if (!f) return int(QDialog::Rejected);
    f->fname->setText("Ref#");
    f->rNumber->click();
    f->AutoSeq->click();
    return int(QDialog::Accepted);
  });
  edit.sname->setText("Budget 2004");
  edit.AddClick();
  ASSERT_EQ(edit.fields->count(), 1);
  edit.OkClick();
  ASSERT_EQ(StoreCount(), 3);
  EXPECT_EQ(StoreAt(3)->Name, "Budget 2004");
  // The automatic folder name comes from the store's name, here BUDGET from "Budget 2004", and OK
  // also creates the folder.
  EXPECT_EQ(StoreAt(3)->Dir, root_ + "BUDGET\\");
  EXPECT_TRUE(fs::is_directory(scratch_ / "root" / "BUDGET"));
  EXPECT_EQ(StoreAt(3)->Level, 3) << "the level of the store before it";
  EXPECT_EQ(StoreAt(3)->Fields, (std::vector<std::string>{"Ref#" + kSep + "N+" + kSep}));

  // After store 1 (list line 0): the new store is store 2, at store 1's level.
  edit.SetStore(-1);
  edit.sname->setText("Inserted");
  edit.OkClick();
  ASSERT_EQ(StoreCount(), 4);
  EXPECT_EQ(StoreAt(2)->Name, "Inserted");
  EXPECT_EQ(StoreAt(2)->Level, 1);
  EXPECT_EQ(StoreAt(3)->Name, "Other");

  // Editing keeps the place; the typed folder is taken, with a "\".
  edit.SetStore(2);
  EXPECT_TRUE(edit.Auto->isHidden());
  EXPECT_TRUE(edit.sloc->isEnabled());
  // The box shows the native path with a closing slash, although the store holds the Windows form.
  EXPECT_EQ(edit.sloc->text().toStdString(), (scratch_ / "root" / "INSERTED").string() + "/");
  // The two trailing blanks and the missing separator are deliberate: the stored folder must have
  // lost the blanks and gained the backslash.
  edit.sloc->setText(QString::fromStdString((scratch_ / "root" / "Mine").string() + "  "));
  edit.OkClick();
  EXPECT_EQ(StoreAt(2)->Dir, root_ + "Mine\\");
  EXPECT_TRUE(fs::is_directory(scratch_ / "root" / "Mine"));
}

TEST_F(StoreDialogsTest, StoreEditorFieldButtons) {
  AddStore("S", 1, {"A" + kSep + "T" + kSep, "B" + kSep + "L" + kSep, "C" + kSep + "D+" + kSep});
  TConfigEdit edit(nullptr);
  edit.SetStore(1);
  EXPECT_EQ(edit.FieldSpecs().size(), 3u);
  EXPECT_FALSE(edit.Edit->isEnabled());
  EXPECT_FALSE(edit.bUp->isEnabled());
  EXPECT_FALSE(edit.bdown->isEnabled());
  edit.fields->setCurrentRow(0);
  EXPECT_TRUE(edit.Edit->isEnabled());
  EXPECT_FALSE(edit.bUp->isEnabled());
  EXPECT_TRUE(edit.bdown->isEnabled());
  // Moves A below B, giving B, A, C; the selection moves with it, so a second click would carry
  // the same field on.
  edit.bdownClick();
  EXPECT_EQ(edit.fields->currentRow(), 1);
  EXPECT_EQ(edit.FieldSpecs()[1], "A" + kSep + "T" + kSep);
  // C is last and so cannot go down; deleting it leaves B and A.
  edit.fields->setCurrentRow(2);
  EXPECT_FALSE(edit.bdown->isEnabled());
  edit.DeleteClick();
  EXPECT_EQ(edit.FieldSpecs().size(), 2u);
  edit.sname->clear();
  EXPECT_FALSE(edit.btn_OK->isEnabled());
}

TEST_F(StoreDialogsTest, ListLinesAndButtonRules) {
  AddStore("One");
  AddStore("Two", 2);
  AddStore("Deep", 4);
  TConfigWindow w(nullptr);
  ASSERT_EQ(w.Catlist->count(), 3);
  // Each level above the first adds four blanks: level 2 gives four and level 4 gives twelve.
  EXPECT_EQ(w.Catlist->item(1)->text(), "    Two");
  EXPECT_EQ(w.Catlist->item(2)->text(), "            Deep");
  // With no row selected, the buttons that act on a store are all off.
  for (QWidget* b : std::initializer_list<QWidget*>{w.Delete, w.Change, w.bUp, w.bdown, w.bLeft, w.bRight})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();

  // Each row lists the expected state of the four move buttons for one selection: up and down
  // depend on the place, left and right on the place and the level.
  const struct {
    int row;
    bool up, down, left, right;
  } cases[] = {
      {0, false, true, false, false},  // the first store is never indented
      {1, true, true, true, true},
      {2, true, false, true, false},   // level 4 cannot go deeper
  };
  for (const auto& c : cases) {
    w.Catlist->setCurrentRow(c.row);
    EXPECT_TRUE(w.Change->isEnabled());
    EXPECT_EQ(w.bUp->isEnabled(), c.up) << c.row;
    EXPECT_EQ(w.bdown->isEnabled(), c.down) << c.row;
    EXPECT_EQ(w.bLeft->isEnabled(), c.left) << c.row;
    EXPECT_EQ(w.bRight->isEnabled(), c.right) << c.row;
  }
  w.Catlist->setCurrentRow(1);
  w.bLeftClick();
  EXPECT_EQ(StoreAt(2)->Level, 1);
  EXPECT_FALSE(w.bLeft->isEnabled());
  // Two clicks take the store from level 1 to 3, which the list shows as eight blanks further
  // down.
  w.bRightClick();
  w.bRightClick();
  EXPECT_EQ(StoreAt(2)->Level, 3);
  // Moving changes only the order; the store keeps level 3 even in first place.
  w.bUpClick();
  EXPECT_EQ(StoreAt(1)->Name, "Two");
  EXPECT_EQ(w.Catlist->currentRow(), 0) << "the selection follows";
  EXPECT_EQ(w.Catlist->item(0)->text(), "        Two");
  w.bdownClick();
  EXPECT_EQ(StoreAt(2)->Name, "Two");
  EXPECT_EQ(w.Catlist->currentRow(), 1);
}

TEST_F(StoreDialogsTest, AddGoesAfterTheSelectionAndIsRefusedAtFifty) {
  AddStore("A");
  AddStore("B");
  TConfigWindow w(nullptr);
  int runs = 0;
  // Accepts the store editor with its proposed values and counts the runs, so that a refused Add
  // can be told from one that was cancelled.
  SetModalHookForTests([&](QDialog* d) {
    ++runs;
    auto* e = dynamic_cast<TConfigEdit*>(d);
    if (!e) return int(QDialog::Rejected);
    e->OkClick();
    return e->result();
  });
  w.Catlist->setCurrentRow(0);
  w.AddClick();
  ASSERT_EQ(StoreCount(), 3);
  EXPECT_EQ(StoreAt(2)->Name, "Knowledge Drophold 1");
  EXPECT_EQ(w.Catlist->currentRow(), 1);
  // Qt keeps the current row when the selection is cleared, so this checks that the selection
  // decides: the new store goes to the end and not after row 1.
  w.Catlist->clearSelection();
  w.CatlistDblClick();  // no selection: Add
  ASSERT_EQ(StoreCount(), 4);
  EXPECT_EQ(StoreAt(4)->Name, "Knowledge Drophold 2");
  EXPECT_EQ(w.Catlist->currentRow(), 3);

  while (StoreCount() < kMaxStores) DropState().stores.push_back({"x", root_ + "x\\", 1, {}});
  // The stores were pushed behind the window's back, so its list has to be rebuilt before the next
  // click.
  w.RefreshStoreList();
  runs = 0;
  w.AddClick();
  // The limit is checked before the editor opens, so the user never fills in a store that cannot
  // be added.
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(StoreCount(), kMaxStores);
}

TEST_F(StoreDialogsTest, DeletingAsksTwiceAboveTwentyEntries) {
  // The two counts sit on either side of the limit: 20 files bring one question, 21 bring a
  // second.
  for (int files : {20, 21}) {
    DropState().stores.clear();
    AddStore("Keep");
    AddStore("Gone" + std::to_string(files));
    // Taken before the deletion, because the store's entry and its folder name are gone
    // afterwards.
    const fs::path dir = Native(StoreAt(2)->Dir);
    for (int i = 0; i < files; ++i) std::ofstream(dir / ("f" + std::to_string(i) + ".txt")) << "x";
    TConfigWindow w(nullptr);
    w.Catlist->setCurrentRow(1);
    messages_.clear();
    answer_ = plat::IDOK;
    w.DeleteClick();
    ASSERT_EQ(messages_.size(), files > 20 ? 2u : 1u) << files;
    EXPECT_EQ(messages_[0], "Are you sure you want to delete this Knowledge Store and all data contained therein");
    if (files > 20) {
      EXPECT_EQ(messages_[1], "This store contains 21 items\r\rAre you REALLY sure?");
    }
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(StoreCount(), 1);
    EXPECT_EQ(w.Catlist->count(), 1);
  }

  // Cancel at the second question keeps everything.
  DropState().stores.clear();
  AddStore("Many");
  const fs::path dir = Native(StoreAt(1)->Dir);
  for (int i = 0; i < 25; ++i) std::ofstream(dir / ("f" + std::to_string(i))) << "x";
  TConfigWindow w(nullptr);
  w.Catlist->setCurrentRow(0);
  int asked = 0;
  SetStoreUiForTests({[](const std::string&) { return std::nullopt; },
                      [&](const std::string&, const std::string&, unsigned) {
                        // Says OK to the first question and Cancel to the second, which the
                        // fixture's single fixed answer cannot do.
                        return ++asked == 1 ? plat::IDOK : plat::IDCANCEL;
                      },
                      [] {}});
  w.DeleteClick();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(StoreCount(), 1);
  EXPECT_TRUE(fs::exists(dir / "f0"));
}

// Deleting a store normally removes its folder with everything in it. Here the folders are the
// root, the user's home and the top of the drive, so only the list entries may go. HOME must be
// set, and a file is written there to prove that it survives.
TEST_F(StoreDialogsTest, AStoreInTheRootOrTheHomeFolderLosesOnlyItsEntry) {
  std::ofstream(scratch_ / "root" / "other.txt") << "x";
  const std::string home = *plat::NativeToWin(std::getenv("HOME")) + "\\";
  std::ofstream(fs::path(std::getenv("HOME")) / "mine.txt") << "x";
  DropState().stores = {{"Root", root_, 1, {}}, {"Home", home, 1, {}}, {"Top", "C:\\", 1, {}}};
  TConfigWindow w(nullptr);
  for (int i = 0; i < 3; ++i) {
    // Each deletion moves the rest up, so row 0 is the next store every time.
    w.Catlist->setCurrentRow(0);
    // The fixture answers OK to every question, so the files below are kept by the deletion's own
    // rule and not by a cancel.
    w.DeleteClick();
  }
  EXPECT_EQ(StoreCount(), 0);
  EXPECT_TRUE(fs::exists(scratch_ / "root" / "other.txt"));
  EXPECT_TRUE(fs::exists(scratch_ / "root" / "KELM.CFG"));
  EXPECT_TRUE(fs::exists(fs::path(std::getenv("HOME")) / "mine.txt"));
}

TEST_F(StoreDialogsTest, OkSavesTheListAndTheStartUpEntryCancelReloads) {
  AddStore("Saved");
  // Saves a list of one store, which is the state that Cancel has to bring back.
  ASSERT_TRUE(WriteStoreList());
  TConfigWindow w(nullptr);
  EXPECT_FALSE(w.cb_startup->isChecked()) << "no autostart entry yet";
  // Changes only the list in memory, so reloading from the profile must drop it.
  DropState().stores.push_back({"Unsaved", root_ + "U\\", 1, {}});
  w.RefreshStoreList();
  w.CancelClick();
  EXPECT_EQ(StoreCount(), 1);
  EXPECT_EQ(w.result(), QDialog::Rejected);

  DropState().stores.push_back({"Added", root_ + "ADDED\\", 2, {}});
  w.cb_startup->setChecked(true);
  w.okClick();
  EXPECT_EQ(w.result(), QDialog::Accepted);
  // Read straight from the profile file, since the list in memory would hold "Added" even if
  // nothing had been saved.
  EXPECT_EQ(plat::ProfileGetString(plat::ProfilePath("KELMKNOW.INI"), "Store 2", "Name"), "Added");
  EXPECT_TRUE(DropholdAutostartEnabled());
  std::ifstream entry(DropholdAutostartFile());
  std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Name=KELM Knowledge Drophold\n"), std::string::npos);
  // The closing quote directly after the program name, followed by the line end, shows that the
  // whole path is one quoted argument without parameters.
  EXPECT_NE(text.find("/ploft6\"\n"), std::string::npos);
  // A new window takes its check from the entry on disk, which shows that the setting outlives the
  // first window.
  TConfigWindow again(nullptr);
  EXPECT_TRUE(again.cb_startup->isChecked());
  again.cb_startup->setChecked(false);
  again.okClick();
  EXPECT_FALSE(DropholdAutostartEnabled());
  // A line break would start a new key in the entry, so such a path yields no text at all.
  EXPECT_EQ(DropholdAutostartText("a\nb"), "");
}

}  // namespace
}  // namespace kelm::forms
