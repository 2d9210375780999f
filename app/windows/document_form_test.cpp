#include "app/windows/document_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/program/program_help.h"
#include "app/program/program_settings.h"
#include "app/test_support/url_catcher.h"
#include "app/windows/stub_document_test.h"
#include "app/windows/window_placement.h"

namespace kelm {
namespace {

class Search : public IViewerSearch {
 public:
  // The row is the index here. GetDocument uses at(), so a row outside the list, -1 included,
  // throws instead of reading past the end.
  std::vector<std::shared_ptr<test::StubDocument>> documents;
  // Rows the form reported, in order and with repeats kept, so a test can also see that a refused
  // step reported nothing.
  std::vector<int32_t> current;
  int32_t DocumentCount() override { return static_cast<int32_t>(documents.size()); }
  void SetCurrentDocument(int32_t row) override { current.push_back(row); }
  std::shared_ptr<IKELMDocument> GetDocument(int32_t row) override {
    return documents.at(static_cast<size_t>(row));
  }
};

class Pane : public IDocViewPane {
 public:
  explicit Pane(std::shared_ptr<Search> search) : search_(std::move(search)) {}
  QWidget widget;
  int32_t row = -1;
  std::vector<QString> finds;
  QFont font;
  QColor colour;
  QWidget* Widget() override { return &widget; }
  // The row is stored before the callback runs, so a form that asks for Document() while it
  // handles the loading already gets the new document.
  void SetDocument(int32_t r) override {
    row = r;
    if (on_document_loading) on_document_loading(r);
  }
  // Before the first SetDocument the row is -1 and the answer is null.
  std::shared_ptr<IKELMDocument> Document() override {
    return row >= 0 ? search_->GetDocument(row) : nullptr;
  }
  // Logs each search, successful or not. Only the exact text "budget" counts as found, which lets
  // a test pick either outcome by the text it enters; the direction and the two options play no
  // part.
  bool FindText(const QString& text, bool, bool, bool) override {
    finds.push_back(text);
    return text == "budget";
  }
  void SelectAll() override {}
  void CopyToClipboard() override {}
  void GoToNextHit(bool) override { ++steps; }
  void GoToPreviousHit(bool) override { --steps; }
  // The form learns of a change in these two flags only when the test also calls on_view_changed.
  bool CanGoToHit(bool forward) override { return forward ? hit_below : hit_above; }
  bool hit_below = false, hit_above = false;  // what the test says the view has out of sight
  // Net hit steps: a step forward adds one and a step back takes one away.
  int steps = 0;
  QFont ViewFont() const override { return font; }
  void SetViewFont(const QFont& f) override { font = f; }
  QColor HighlightColor() const override { return colour; }
  void SetHighlightColor(QColor c) override { colour = c; }

 private:
  std::shared_ptr<Search> search_;
};

// Builds one result for each way the form names the mail system: a "MAPI:" location, an "OE5:"
// location and a plain path. The format name is the same for all, so a panel that shows it can't
// have taken it from the location.
std::shared_ptr<Search> ThreeResults() {
  auto s = std::make_shared<Search>();
  const char* locations[] = {"MAPI:Inbox\\Plans [00AB]", "OE5:Inbox\\Minutes",
                             "C:\\docs\\notes.txt"};
  const char* names[] = {"Plans", "Minutes", "notes.txt"};
  for (int i = 0; i < 3; ++i) {
    auto d = std::make_shared<test::StubDocument>();
    d->location = locations[i];
    d->file_name = names[i];
    d->format_name = "ASCII Text";
    s->documents.push_back(d);
  }
  return s;
}

// The form owns the pane through its unique_ptr, and the raw pointer only lets tests look inside,
// so it must not be deleted here. The declaration order matters: the pane needs the search, and
// the form needs the pane.
struct Viewer {
  std::shared_ptr<Search> search = ThreeResults();
  Pane* pane = new Pane(search);
  TDocumentForm form{std::unique_ptr<IDocViewPane>(pane)};
};

// Starts on row 1 of rows 0 to 2, so one step reaches the end and the second must do nothing. The
// log then holds 1 from ShowDocument and 2 from the step, with no third entry. Panel text counts
// from one, which makes row 2 "Document 3 of 3".
TEST(DocumentForm, AltRightStopsAtTheLastMessage) {
  Viewer v;
  v.form.ShowDocument(v.search, 1, QFont("DejaVu Sans", 11), Qt::yellow);
  EXPECT_EQ(v.pane->font.pointSize(), 11);
  EXPECT_EQ(v.pane->colour, QColor(Qt::yellow));
  QTest::keyClick(&v.form, Qt::Key_Right, Qt::AltModifier);
  EXPECT_EQ(v.form.shown_row(), 2);
  EXPECT_FALSE(v.form.NextDocumentAction->isEnabled());
  QTest::keyClick(&v.form, Qt::Key_Right, Qt::AltModifier);
  EXPECT_EQ(v.form.shown_row(), 2);
  EXPECT_EQ(v.search->current, (std::vector<int32_t>{1, 2}));  // the main window follows
  EXPECT_EQ(v.form.windowTitle(), "notes.txt - KELM:email.search");
  EXPECT_EQ(v.form.panels[0]->text(), "Document 3 of 3");
  QTest::keyClick(&v.form, Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(v.form.shown_row(), 1);
  v.form.SetCurrentDocument(7);  // outside the results: ignored
  EXPECT_EQ(v.form.shown_row(), 1);
}

// The hit steps follow the view as it scrolls; F8 and Shift+F8 are their keys.
TEST(DocumentForm, HitStepsFollowTheViewAndHaveTheirKeys) {
  Viewer v;
  v.form.ShowDocument(v.search, 0, QFont("DejaVu Sans", 11), Qt::yellow);
  EXPECT_FALSE(v.form.NextHitAction->isEnabled());
  v.pane->hit_below = true;
  // Calling an empty std::function throws, so the test stops here if the form has not hooked
  // itself to the view.
  ASSERT_TRUE(v.pane->on_view_changed);
  v.pane->on_view_changed();  // the view scrolled
  EXPECT_TRUE(v.form.NextHitAction->isEnabled());
  EXPECT_FALSE(v.form.PreviousHitAction->isEnabled());
  EXPECT_EQ(v.form.NextHitAction->shortcut(), QKeySequence(Qt::Key_F8));
  EXPECT_EQ(v.form.PreviousHitAction->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F8));
  v.form.NextHitAction->trigger();
  EXPECT_EQ(v.pane->steps, 1);
  v.pane->hit_above = true;
  v.pane->on_view_changed();
  EXPECT_TRUE(v.form.PreviousHitAction->isEnabled());
  v.form.PreviousHitAction->trigger();
  EXPECT_EQ(v.pane->steps, 0);
}

TEST(DocumentForm, TheFindLabelsMnemonicLeadsToItsBox) {
  TFindDialog dialog;
  QLabel* what = nullptr;
  for (QLabel* l : dialog.findChildren<QLabel*>())
    if (l->text() == "Fi&nd what:") what = l;
  // An assertion that ends the test, because the next line dereferences the label.
  ASSERT_NE(what, nullptr);
  EXPECT_EQ(what->buddy(), dialog.edit);  // drawn as a mnemonic, not a literal "&"
}

// Goes through three cases of Find Next: no text opens the dialog without searching, a text that
// isn't found gives a message, and a text that is found gives none. The log ends with two
// searches, "xyz" and "budget", as the empty one never reached the view.
TEST(DocumentForm, AnEmptyFindNextOpensTheFindDialog) {
  Viewer v;
  v.form.ShowDocument(v.search, 0, QFont(), Qt::yellow);
  EXPECT_FALSE(v.form.FindDialog->isVisible());
  v.form.FindNextAction->trigger();
  EXPECT_TRUE(v.form.FindDialog->isVisible());
  EXPECT_TRUE(v.pane->finds.empty());
  QString shown;
  // Set before the failing search, so the message lands in a string and no modal box waits for an
  // answer.
  v.form.show_message = [&](const QString& m) { shown = m; };
  v.form.FindDialog->SetFindText("xyz");
  v.form.FindNextAction->trigger();
  EXPECT_EQ(shown, "Cannot find \"xyz\"");
  // After the answer the dialog has the keys again: Escape closes it.
  EXPECT_EQ(v.form.FindDialog->focusWidget(), v.form.FindDialog->edit);
  // The key goes to the edit box, where the focus is, and has to travel from there to the dialog
  // to close it.
  QTest::keyClick(v.form.FindDialog->edit, Qt::Key_Escape);
  EXPECT_FALSE(v.form.FindDialog->isVisible());
  v.form.FindDialog->show();
  shown.clear();
  v.form.FindDialog->SetFindText("budget");
  v.form.FindNextAction->trigger();
  EXPECT_EQ(shown, "");
  EXPECT_EQ(v.pane->finds.size(), 2u);
}

// Removes any stored record, lets one viewer close at a known place, checks the size of the stored
// record and expects a second viewer to open at the same place. Each block ends its settings batch
// or its viewer before the next part starts.
TEST(DocumentForm, ThePlacementIsRestored) {
  {
    SettingsBatch key;
    DeleteSetting("Document");
  }
  const QRect place(120, 80, 520, 410);
  {
    Viewer v;
    v.form.ShowDocument(v.search, 0, QFont(), Qt::yellow);
    v.form.setGeometry(place);
    v.form.close();
    EXPECT_FALSE(v.form.isVisible());
  }
  {
    SettingsBatch key;
    std::string bytes;
    ASSERT_TRUE(ReadSettingBinary("Document", &bytes));
    EXPECT_EQ(bytes.size(), kPlacementSize);
  }
  Viewer again;
  again.form.ShowDocument(again.search, 0, QFont(), Qt::yellow);
  EXPECT_EQ(again.form.geometry(), place);
}

// Row 0 has a "MAPI:" location and can be opened in Outlook; row 1 has "OE5:", which is named but
// can't be. Row 2 has neither prefix, so the panel falls back to the format name. Opening a menu
// hides the first panel, and closing it must bring back both the panel and its text.
TEST(DocumentForm, PanelsAndOpenInOutlookByMailSystem) {
  Viewer v;
  v.form.ShowDocument(v.search, 0, QFont(), Qt::yellow);
  EXPECT_EQ(v.form.panels[1]->text(), "Outlook");
  EXPECT_TRUE(v.form.ActivateAction->isEnabled());
  v.form.SetCurrentDocument(1);
  EXPECT_EQ(v.form.panels[1]->text(), "Outlook Express");
  EXPECT_FALSE(v.form.ActivateAction->isEnabled());
  EXPECT_FALSE(v.form.panels[2]->text().isEmpty());  // the file date
  v.form.SetCurrentDocument(2);
  EXPECT_EQ(v.form.panels[1]->text(), "ASCII Text");
  v.form.SetMenuMode(true);
  EXPECT_FALSE(v.form.panels[0]->isVisible());
  v.form.SetMenuMode(false);
  EXPECT_TRUE(v.form.panels[0]->isVisible());
  EXPECT_EQ(v.form.panels[0]->text(), "Document 3 of 3");
}

TEST(DocumentForm, HelpOpensTheProgramsHelpPage) {
  Viewer v;
  EXPECT_EQ(v.form.HelpAction->text(), "&Contents and Index");
  EXPECT_EQ(v.form.HelpAction->shortcut(), QKeySequence(Qt::Key_F1));
  // Takes "file" addresses for as long as it lives, so the help page is recorded here rather than
  // opened on the desktop.
  test::UrlCatcher desktop({"file"});
  v.form.HelpAction->trigger();
  ASSERT_EQ(desktop.urls.size(), 1u);
  EXPECT_EQ(desktop.urls[0], QUrl::fromLocalFile(QString::fromStdString(HelpFile())));
}

// The normal rectangle starts at byte 28 as four little-endian 32-bit numbers: left, top, right,
// bottom. Right is stored as left plus width, 310 here, whereas QRect::right() would give 309. Its
// low byte 0x36 is 54.
TEST(WindowPlacement, RecordRoundTripAndDamagedRecords) {
  TWindowPlacement p;
  p.normal = QRect(10, 20, 300, 200);
  const std::string bytes = EncodePlacement(p);
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(bytes[0], 44);
  EXPECT_EQ(static_cast<unsigned char>(bytes[28 + 8]), 54);  // right = 10 + 300 = 310 = 0x136
  TWindowPlacement back;
  ASSERT_TRUE(DecodePlacement(bytes, &back));
  EXPECT_EQ(back.normal, p.normal);
  // Cutting the record to 40 bytes loses the bottom edge, and a short record must be refused.
  EXPECT_FALSE(DecodePlacement(bytes.substr(0, 40), &back));
  std::string inverted = bytes;
  // Bytes 36 and 37 hold 0x36 and 0x01, and the upper two are zero already, so clearing them turns
  // right from 310 into 0, which is less than the left edge of 10.
  inverted[36] = 0;  // right before left
  inverted[37] = 0;
  EXPECT_FALSE(DecodePlacement(inverted, &back));
}

}  // namespace
}  // namespace kelm
