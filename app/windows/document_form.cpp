/*
 * Shows one document of a search result at a time in a window of its own, with menus, a toolbar, a
 * Find dialog and a three-part status bar. ShowDocument supplies the search, font and hit colour;
 * from then on a change of document goes through SetCurrentDocument, which checks the row, moves
 * view and search together and refreshes actions and status. The update methods read the current
 * state afresh, so handlers and view callbacks can simply call them. Closing hides the window and
 * stores its placement, which the next ShowDocument restores.
 */
#include "app/windows/document_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDate>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/components/engine_text.h"
#include "app/components/kelm_document.h"
#include "app/components/kelm_search.h"
#include "app/program/program_dialogs.h"
#include "app/program/program_help.h"
#include "app/program/program_settings.h"
#include "app/program/program_text.h"
#include "app/windows/window_placement.h"

namespace kelm {

namespace {

// Forwards to a search it does not own, so the TKELMSearch has to outlive the adapter. Row numbers
// pass through unchanged.
class SearchAdapter : public IViewerSearch {
 public:
  explicit SearchAdapter(TKELMSearch& search) : search_(search) {}
  int32_t DocumentCount() override { return search_.engine().GetDocumentCount(); }
  void SetCurrentDocument(int32_t row) override { search_.SetCurrentDocument(row); }
  std::shared_ptr<IKELMDocument> GetDocument(int32_t row) override {
    return search_.GetDocument(row);
  }

 private:
  TKELMSearch& search_;
};

// Only the text is folded to upper case, so a prefix with small letters would never match.
bool StartsWithUpper(const std::string& text, const char* prefix) {
  return QString::fromStdString(text).toUpper().startsWith(QString::fromLatin1(prefix));
}

constexpr const char* kPlacementValue = "Document";

}  // namespace

std::unique_ptr<IViewerSearch> ViewerSearchOf(TKELMSearch& search) {
  return std::make_unique<SearchAdapter>(search);
}

// Holds no search logic: Find Next calls on_find, and the owner reads the text and options through
// the accessors. The widgets have the dialog or its group box as parent, which deletes them.
TFindDialog::TFindDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Find");
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* row = new QHBoxLayout;
  auto* what = new QLabel("Fi&nd what:", this);
  row->addWidget(what);
  edit = new QLineEdit(this);
  what->setBuddy(edit);  // the mnemonic is drawn as one and reaches the box
  row->addWidget(edit);
  left->addLayout(row);
  auto* options = new QHBoxLayout;
  auto* checks = new QVBoxLayout;
  whole_word = new QCheckBox("Match &whole word only", this);
  match_case = new QCheckBox("Match &case", this);
  checks->addWidget(whole_word);
  checks->addWidget(match_case);
  options->addLayout(checks);
  auto* direction = new QGroupBox("Direction", this);
  auto* dl = new QHBoxLayout(direction);
  // Sharing the group box as parent makes the two buttons exclusive, so Down() can answer from one
  // of them.
  up = new QRadioButton("&Up", direction);
  down = new QRadioButton("&Down", direction);
  down->setChecked(true);
  dl->addWidget(up);
  dl->addWidget(down);
  options->addWidget(direction);
  left->addLayout(options);
  layout->addLayout(left);
  auto* buttons = new QVBoxLayout;
  auto* find = new QPushButton("&Find Next", this);
  find->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  buttons->addWidget(find);
  buttons->addWidget(cancel);
  buttons->addStretch();
  layout->addLayout(buttons);
  // on_find is looked up at the click, since the form sets it after construction. The dialog stays
  // open for the next search.
  connect(find, &QPushButton::clicked, this, [this] {
    if (on_find) on_find();
  });
  // Hiding keeps the text and options, which the form's Find Next goes on using.
  connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
}

QString TFindDialog::FindText() const { return edit->text(); }
void TFindDialog::SetFindText(const QString& text) { edit->setText(text); }
bool TFindDialog::MatchCase() const { return match_case->isChecked(); }
bool TFindDialog::WholeWord() const { return whole_word->isChecked(); }
bool TFindDialog::Down() const { return down->isChecked(); }

// Needs a non-null view, which is used at once. The connected handlers read members such as
// FindDialog and on_help when they run, so these may be filled in after the connections are made.
TDocumentForm::TDocumentForm(std::unique_ptr<IDocViewPane> view, QWidget* parent)
    : QMainWindow(nullptr), view_(std::move(view)) {
  // A top-level window with its own task-bar entry, owned by the main window.
  setParent(parent, Qt::Window);
  setObjectName("DocumentForm");
  setWindowTitle("Loading Message...");
  resize(600, 500);
  setCentralWidget(view_->Widget());
  view_->on_document_loading = [this](int32_t row) { DocumentLoading(row); };
  view_->on_view_changed = [this] { UpdateActions(); };

  // Adding the action to the window itself makes its shortcut work there, independent of the menus
  // and toolbar that show it.
  auto make = [this](const QString& caption, QKeySequence key = {}) {
    auto* a = new QAction(caption, this);
    if (!key.isEmpty()) a->setShortcut(key);
    addAction(a);
    return a;
  };
  ActivateAction = make("&Open in Outlook");
  PrintAction = make("&Print...", QKeySequence("Ctrl+P"));
  ActionSend = make("&Send");
  ExitAction = make("E&xit");
  CopyTargetAction = make("C&opy", QKeySequence("Ctrl+C"));
  CutTargetAction = make("&Cut");
  PasteTargetAction = make("&Paste");
  FindAction = make("&Find", QKeySequence("Ctrl+F"));
  FindNextAction = make("Find Next", QKeySequence("F3"));
  SelectAllAction = make("&Select All", QKeySequence("Ctrl+A"));
  NextDocumentAction = make("&Next Message", QKeySequence("Alt+Right"));
  PreviousDocumentAction = make("&Previous Message", QKeySequence("Alt+Left"));
  NextHitAction = make("N&ext Hit", QKeySequence(Qt::Key_F8));
  PreviousHitAction = make("P&revious Hit", QKeySequence(Qt::SHIFT | Qt::Key_F8));
  HelpAction = make("&Contents and Index", QKeySequence("F1"));
  // Short labels on the toolbar, so that its buttons fit the window's width.
  NextDocumentAction->setIconText("Next");
  PreviousDocumentAction->setIconText("Previous");
  NextHitAction->setIconText("Next Hit");
  PreviousHitAction->setIconText("Previous Hit");
  CutTargetAction->setEnabled(false);  // no handlers of their own: the view is read-only
  PasteTargetAction->setEnabled(false);

  connect(ActivateAction, &QAction::triggered, this, [this] {
    if (HotBarPluginDetected(this)) return;
    if (auto d = view_->Document(); d && !d->ShowInOutlook()) Tell(kNoOutlookProgram);
  });
  connect(PrintAction, &QAction::triggered, this, [this] {
    // An exception must not leave the handler, since Qt does not support throwing through signal
    // delivery; it becomes a message instead.
    try {
      // The no-highlight flag is passed only if print_highlights is set and answers false; with
      // the callback unset the options are 0.
      if (auto d = view_->Document())
        d->Print(print_highlights && !print_highlights() ? kPrintNoHighlight : 0, view_->ViewFont(),
                 nullptr, nullptr, windowTitle());
    } catch (const std::exception& e) {
      last_message = QString::fromStdString(e.what());
      if (show_message) show_message(last_message);
    }
  });
  connect(ActionSend, &QAction::triggered, this, [this] {
    if (auto d = view_->Document(); d && !SendDocumentByMail(*d, this)) Tell(kNoMailProgram);
  });
  connect(ExitAction, &QAction::triggered, this, &QWidget::close);
  connect(CopyTargetAction, &QAction::triggered, this, [this] { view_->CopyToClipboard(); });
  connect(FindAction, &QAction::triggered, this, [this] {
    FindDialog->show();
    FindDialog->raise();
  });
  connect(FindNextAction, &QAction::triggered, this, [this] {
    // With nothing to look for, F3 opens the dialog instead of searching.
    if (FindDialog->FindText().isEmpty())
      FindDialog->show();
    else
      FindText();
  });
  connect(SelectAllAction, &QAction::triggered, this, [this] { view_->SelectAll(); });
  // No range check is needed here: SetCurrentDocument ignores a row outside the result.
  connect(NextDocumentAction, &QAction::triggered, this, [this] { SetCurrentDocument(row_ + 1); });
  connect(PreviousDocumentAction, &QAction::triggered, this,
          [this] { SetCurrentDocument(row_ - 1); });
  connect(NextHitAction, &QAction::triggered, this, [this] {
    view_->GoToNextHit(true);
    UpdateActions();
  });
  connect(PreviousHitAction, &QAction::triggered, this, [this] {
    view_->GoToPreviousHit(true);
    UpdateActions();
  });
  on_help = [this] {
    if (!ShowHelp()) Tell(QString::fromStdString(HelpNotShownText()));
  };
  connect(HelpAction, &QAction::triggered, this, [this] {
    if (on_help) on_help();
  });

  QMenu* file = menuBar()->addMenu("&File");
  file->addActions({ActivateAction, PrintAction, ActionSend});
  file->addSeparator();
  file->addAction(ExitAction);
  QMenu* edit = menuBar()->addMenu("&Edit");
  edit->addActions({CutTargetAction, CopyTargetAction, PasteTargetAction});
  edit->addSeparator();
  edit->addActions({SelectAllAction, FindAction, FindNextAction});
  QMenu* go = menuBar()->addMenu("&View");
  go->addActions({PreviousDocumentAction, NextDocumentAction});
  go->addSeparator();
  go->addActions({PreviousHitAction, NextHitAction});
  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction(HelpAction);
  for (QMenu* m : {file, edit, go, help}) {
    connect(m, &QMenu::aboutToShow, this, [this] { SetMenuMode(true); });
    connect(m, &QMenu::aboutToHide, this, [this] { SetMenuMode(false); });
  }
  QToolBar* tools = addToolBar("Toolbar");
  tools->setObjectName("Toolbar");
  tools->setMovable(false);
  tools->addActions({PrintAction, ActionSend, ActivateAction});
  tools->addSeparator();
  tools->addActions({PreviousDocumentAction, NextDocumentAction, PreviousHitAction, NextHitAction});

  for (int i = 0; i < 3; ++i) {
    panels[i] = new QLabel(this);
    panels[i]->setMinimumWidth(100);
    if (i > 0) panels[i]->setAlignment(Qt::AlignCenter);
    // Panel 0 has the stretch and takes the spare width; the other two have none.
    statusBar()->addWidget(panels[i], i == 0 ? 1 : 0);
  }
  FindDialog = new TFindDialog(this);
  FindDialog->on_find = [this] { FindText(); };
  show_message = [this](const QString& text) {
    // Over the Find dialog when it is open, so the answer goes back to it.
    QWidget* owner = FindDialog && FindDialog->isVisible() ? static_cast<QWidget*>(FindDialog) : this;
    ShowMessageDialog(text.toStdString(), QMessageBox::Information, QMessageBox::Ok, owner);
  };
  UpdateActions();
}

TDocumentForm::~TDocumentForm() = default;

// The search has to be stored first, since SetCurrentDocument returns early without one. A row
// outside the result changes no document, but the window is still shown.
void TDocumentForm::ShowDocument(std::shared_ptr<IViewerSearch> search, int32_t row,
                                 const QFont& font, QColor hit_colour) {
  search_ = std::move(search);
  view_->SetViewFont(font);
  view_->SetHighlightColor(hit_colour);
  SetCurrentDocument(row);
  {
    SettingsBatch key;
    // If the settings cannot be opened, the window is neither restored nor centred. If they open
    // but hold no placement that decodes, it is centred.
    if (key.ok()) {
      std::string bytes;
      TWindowPlacement placement;
      if (ReadSettingBinary(kPlacementValue, &bytes) && DecodePlacement(bytes, &placement))
        SetWindowPlacement(*this, placement);
      else
        CenterForm(this);
    }
  }
  show();
  raise();
}

void TDocumentForm::SetCurrentDocument(int32_t row) {
  if (!search_ || row < 0 || row >= search_->DocumentCount()) return;
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  // Set before the view loads, because DocumentLoading fills the status bar from row_ and, when
  // called during the load, would otherwise show the previous number.
  row_ = row;
  view_->SetDocument(row);
  search_->SetCurrentDocument(row);
  UpdateActions();
  UpdateStatusBar();
  QApplication::restoreOverrideCursor();
}

// Called back by the view. A row out of range or a document that cannot be had leaves the title
// alone, but the status bar is refreshed in either case.
void TDocumentForm::DocumentLoading(int32_t row) {
  if (search_ && row >= 0 && row < search_->DocumentCount()) {
    if (auto d = search_->GetDocument(row))
      setWindowTitle(FromEngineText(d->GetFileName()) + " - KELM:email.search");
  }
  UpdateStatusBar();
}

bool TDocumentForm::IsOutlookDocument() {
  auto d = view_->Document();
  return d && StartsWithUpper(d->GetLocation(), "MAPI:");
}

// Also works before a search is set, when the count is 0. With 3 documents and row 2, the test 2 <
// 2 fails and Next is off, while Previous stays on.
void TDocumentForm::UpdateActions() {
  const int32_t count = search_ ? search_->DocumentCount() : 0;
  NextDocumentAction->setEnabled(row_ < count - 1);
  PreviousDocumentAction->setEnabled(row_ > 0);
  NextHitAction->setEnabled(view_->CanGoToHit(true));
  PreviousHitAction->setEnabled(view_->CanGoToHit(false));
  ActivateAction->setEnabled(IsOutlookDocument());
}

void TDocumentForm::UpdateStatusBar() {
  if (saved_panels_.saved()) return;  // a single panel while a menu is open
  const int32_t count = search_ ? search_->DocumentCount() : 0;
  // Rows count from 0 and the panel from 1, so row 0 of 12 reads "Document 1 of 12".
  panels[0]->setText(QString("Document %1 of %2")
                         .arg(QString::fromStdString(FormatThousands(row_ + 1)),
                              QString::fromStdString(FormatThousands(count))));
  auto d = view_->Document();
  if (!d) {
    panels[1]->clear();
    panels[2]->clear();
    return;
  }
  const std::string location = d->GetLocation();
  if (StartsWithUpper(location, "MAPI:"))
    panels[1]->setText("Outlook");
  else if (StartsWithUpper(location, "OE5:"))
    panels[1]->setText("Outlook Express");
  else
    panels[1]->setText(QString::fromStdString(d->GetFormatName()));
  int y = 0, m = 0, day = 0;
  DecodeDate(d->GetFileDate(), &y, &m, &day);
  // Values that make no real day, such as 0, 0, 0, give an invalid date and leave the panel blank.
  const QDate date(y, m, day);
  panels[2]->setText(date.isValid() ? QLocale().toString(date, QLocale::ShortFormat) : QString());
}

// Keeps the text in last_message even when no show_message is set, so the outcome can still be
// read.
void TDocumentForm::Tell(const QString& text) {
  last_message = text;
  if (show_message) show_message(text);
}

// Serves both the dialog's button and F3, with the options as they stand in the dialog even when
// it is hidden. The actions are updated whether or not the text was found.
void TDocumentForm::FindText() {
  const QString text = FindDialog->FindText();
  if (!view_->FindText(text, FindDialog->Down(), FindDialog->MatchCase(),
                       FindDialog->WholeWord())) {
    last_message = QString("Cannot find \"%1\"").arg(text);
    if (show_message) show_message(last_message);
    // The Find dialog takes the keys again, so Escape closes it.
    if (FindDialog->isVisible()) {
      FindDialog->raise();
      FindDialog->activateWindow();
      FindDialog->edit->setFocus(Qt::OtherFocusReason);
    }
  }
  UpdateActions();
}

void TDocumentForm::SetMenuMode(bool open) {
  // A repeated open or hide does nothing, so the panels are saved once and restored once for each
  // pair.
  if (open == saved_panels_.saved()) return;
  if (open) {
    SaveStatusBarPanels(statusBar(), saved_panels_);
  } else {
    RestoreStatusBarPanels(statusBar(), saved_panels_);
    // Must follow the restore: UpdateStatusBar returns at once while the panels are saved, so what
    // a menu command such as Next Message changed is caught up here.
    UpdateStatusBar();
  }
}

void TDocumentForm::StatusBarResize() {
  // panel 0 takes what the other two leave
  panels[0]->setMinimumWidth(std::max(100, width() - 2 * 100 - 24));
}

void TDocumentForm::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  StatusBarResize();
}

void TDocumentForm::closeEvent(QCloseEvent* e) {
  {
    SettingsBatch key;
    if (key.ok()) {
      // Stored under the same value name that ShowDocument reads, and taken before the close event
      // hides the window.
      const std::string bytes = EncodePlacement(GetWindowPlacement(*this));
      WriteSettingBinary(kPlacementValue, bytes.data(), bytes.size());
    }
  }
  FindDialog->hide();
  e->accept();  // hidden, not destroyed: the main window reuses it
}

void TDocumentForm::keyPressEvent(QKeyEvent* e) {
  // Takes Alt+Right, and Alt+Left below, here as well as through the shortcuts. The key is
  // consumed even when the action is disabled, so it does not reach the base class; with a further
  // modifier such as Shift the test fails and it does.
  if (e->modifiers() == Qt::AltModifier && e->key() == Qt::Key_Right) {
    if (NextDocumentAction->isEnabled()) NextDocumentAction->trigger();
    return;
  }
  if (e->modifiers() == Qt::AltModifier && e->key() == Qt::Key_Left) {
    if (PreviousDocumentAction->isEnabled()) PreviousDocumentAction->trigger();
    return;
  }
  // Goes through closeEvent, so Escape stores the placement just as the Exit action does.
  if (e->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QMainWindow::keyPressEvent(e);
}

}  // namespace kelm
