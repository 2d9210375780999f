/*
 * Builds and runs the main window: a search bar on the left and, beside it, either the home page
 * or the result list with a preview below. The list and the preview both follow the one search
 * object, so moving its current document moves both. After a change of page, row or text,
 * UpdateActions works out again which commands are possible. Dialogs are reached through the
 * functions in options_, which a caller can replace. Messages about index runs arrive in
 * HandleMessage and wait in a queue while this window has a run of its own.
 */
#include "app/search/main_form.h"
#include "app/views/list_view_ex.h"
#include "app/search/mail_locations_form.h"

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QStyle>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/engine_fault.h"
#include "app/components/engine_text.h"
#include "app/components/kelm_document.h"
#include "app/components/text_routines.h"
#include "app/views/result_columns.h"
#include "app/program/program_dialogs.h"
#include "app/program/program_help.h"
#include "app/program/program_settings.h"
#include "app/program/program_text.h"
#include "app/components/run_failure_text.h"
#include "app/program/run_journal.h"
#include "app/program/user_folders.h"
#include "app/search/index_progress.h"
#include "app/search/index_statistics.h"
#include "app/views/popup_menu.h"
#include "app/windows/about_form.h"
#include "app/windows/alpha_image.h"
#include "app/windows/form_controls.h"
#include "app/windows/hyperlink.h"
#include "app/windows/kelm_hint_window.h"
#include "app/windows/options_form.h"

namespace kelm {

// These three switches are static, so they belong to the program and not to one window. The
// Options dialog reads and sets them through TMainOptionsHost.
bool TKELMemailMainForm::AutoMenuAssist = true;
bool TKELMemailMainForm::EnableNotifications = true;
bool TKELMemailMainForm::PrintHighlights = true;

namespace {

// Set as the edit's placeholder, so it shows in an empty box and is not part of the text that is
// searched.
constexpr const char* kPrompt = "[Enter your search here]";

// The combo is filled in this order, so its row number is the index here: "Today" is row 1 and
// "Between these days" is row 8. An entry put in the middle moves the rows after it.
const char* const kDateEntries[] = {"Any date",
                                    "Today",
                                    "Within the last 7 days",
                                    "Within the last month",
                                    "Within the last 3 months",
                                    "Within the last 6 months",
                                    "Within the last 12 months",
                                    "On this day",
                                    "Between these days"};

// The search bar's help picture: a question mark on a blue disc, with alpha
// (the style's help icon is missing under some desktops).
QPixmap HelpPicture() {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(58, 90, 154));
  // The disc is inset by half a pixel, from 0.5 to 15.5, so its smoothed edge stays inside the 16
  // pixel image.
  p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
  QFont font;
  font.setPixelSize(12);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, "?");
  // The painter lets go of the image before it is converted; it would otherwise still be active on
  // it.
  p.end();
  return QPixmap::fromImage(image);
}

// What the Options dialog reads from and applies to this window.
class TMainOptionsHost : public IOptionsHost {
 public:
  // Holds a reference and does not own the form, so the form must outlive the host. The host lives
  // on the stack for the time the Options dialog is open. Font and hit colour go straight to the
  // preview widget, and the switches go to the static members.
  explicit TMainOptionsHost(TKELMemailMainForm& form) : form_(form) {}
  QFont PreviewFont() const override { return form_.Preview()->font(); }
  void SetPreviewFont(const QFont& font) override { form_.Preview()->setFont(font); }
  QColor PreviewHitColor() const override { return form_.Preview()->HighlightColor(); }
  void SetPreviewHitColor(QColor colour) override { form_.Preview()->SetHighlightColor(colour); }
  TKELMSearch& MainSearch() override { return form_.search(); }
  bool EnableNotifications() const override { return TKELMemailMainForm::EnableNotifications; }
  void SetEnableNotifications(bool on) override { TKELMemailMainForm::EnableNotifications = on; }
  bool AutoMenuAssist() const override { return TKELMemailMainForm::AutoMenuAssist; }
  void SetAutoMenuAssist(bool on) override { TKELMemailMainForm::AutoMenuAssist = on; }
  bool PrintHighlights() const override { return TKELMemailMainForm::PrintHighlights; }
  void SetPrintHighlights(bool on) override { TKELMemailMainForm::PrintHighlights = on; }

 private:
  TKELMemailMainForm& form_;
};

}  // namespace

// The order counts. The hooks are filled before the widgets and actions that call them, and the
// widgets exist before the actions that work on them. The message window comes last, because from
// then on HandleMessage can be called, and it uses the index combo, the search and the home page.
TKELMemailMainForm::TKELMemailMainForm(Options options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)) {
  TMailLocations::InitResources();
  SetDefaultHooks();
  InstallHintWindow();
  setWindowTitle("KELM:email.search");
  search_.SetSearchType(TKELMSearchType::stCommand);
  search_.conflation = TKELMSearchConflation::cfNarrow;
  search_.options = 0;
  search_.on_activate = [this] { KELMSearchActivate(); };
  BuildWindow();
  BuildActions();
  window_ = std::make_unique<ProgramWindow>(
      kSearchProgram, kSearchWindowClass, "KELM:email.search",
      std::vector<MSGID>{WM_SELECTMAILSTORE, WM_INDEXRUNSTARTING, WM_INDEXRUNFINISHED},
      [this](MSGID m, WPARAM w, LPARAM) { return HandleMessage(m, w); }, this);
}

// Fills just the hooks that the caller left empty, so a caller such as a test can replace one
// dialog and keep the others. The functions that capture this window must not be called after it
// is gone.
void TKELMemailMainForm::SetDefaultHooks() {
  if (!options_.confirm)
    options_.confirm = [this](const std::string& text) {
      return ShowMessageDialog(text, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, this) ==
             QMessageBox::Yes;
    };
  // A warning goes where the caller's information goes, else to its own box.
  if (!options_.warn)
    options_.warn = options_.inform ? options_.inform : [this](const std::string& text) {
      ShowMessageDialog(text, QMessageBox::Warning, QMessageBox::Ok, this);
    };
  // Filled after warn has looked at it. The other way round, warn would find this default, take it
  // for the caller's own, and show warnings in the information box.
  if (!options_.inform)
    options_.inform = [this](const std::string& text) {
      ShowMessageDialog(text, QMessageBox::Information, QMessageBox::Ok, this);
    };
  if (!options_.ask_locations)
    options_.ask_locations = [this](std::vector<TStoreLocation>& stores, bool first_start) {
      TMailLocationsForm form(stores, first_start, this);
      // On Cancel the caller's stores stay as they were and false is returned; they are replaced
      // by the edited ones after an accepted dialog.
      if (form.exec() != QDialog::Accepted) return false;
      stores = form.Stores();
      return true;
    };
  if (!options_.run_updater) options_.run_updater = [this](TIndexUpdater& updater) { return updater.Execute(this); };
  if (!options_.ask_export_file)
    options_.ask_export_file = [this] {
      // Stays empty when the dialog is cancelled, which is how the caller learns that no file was
      // chosen.
      std::string file;
      QFileDialog dialog(this, "Export to file");
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      // Added to a name typed without an ending: "list" becomes "list.txt".
      dialog.setDefaultSuffix("txt");
      dialog.setNameFilters({"Text Files (*.txt)", "All Files (*.*)"});
      if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        file = dialog.selectedFiles().front().toStdString();
      return file;
    };
  if (!options_.ask_export_folder)
    options_.ask_export_folder = [this] {
      // A cancelled dialog gives an empty string here too, as with the export file.
      return QFileDialog::getExistingDirectory(this, "Export to folder").toStdString();
    };
  if (!options_.popup) options_.popup = [](QMenu& menu, QPoint at) { ShowXPPopupMenu(menu, at); };
}

// Takes apart what depends on the search while the search still exists: first the open viewers,
// then the clipboard, then the list and the preview.
TKELMemailMainForm::~TKELMemailMainForm() {
  CloseAllItemsActionExecute();  // their views follow this window's search
  // What was copied reads the engine: it leaves the clipboard before the
  // engine goes (the platform may not report the clipboard as ours).
  if (ClipboardHasOwnDataObject()) QApplication::clipboard()->clear();
  // The list and the preview are child widgets, which the QWidget base deletes after this class's
  // members, search_ among them, have gone. Unlinked here, they hold no pointer to a search that
  // no longer exists.
  results_->SetSearch(nullptr);
  preview_->SetSearch(nullptr);
}

// The object name is the key by which Action() finds the action again, so it must be unique in
// this window. Adding the action to the window as well lets its shortcut work even when it is in
// no menu.
QAction* TKELMemailMainForm::AddAction(const char* name, const QString& caption, const QKeySequence& shortcut) {
  auto* a = new QAction(caption, this);
  a->setObjectName(name);
  if (!shortcut.isEmpty()) a->setShortcut(shortcut);
  addAction(a);
  return a;
}

// Gives null for a name that has not been added. UpdateActions and UpdateHitActions use that to
// notice that the window is still being built; elsewhere the result is used unchecked, so the name
// must match exactly.
QAction* TKELMemailMainForm::Action(const char* name) const { return findChild<QAction*>(name); }

void TKELMemailMainForm::BuildWindow() {
  auto* central = new QWidget(this);
  auto* layout = new QHBoxLayout(central);
  layout->addWidget(BuildSearchBar(central));

  // Home, or the results with the preview below.
  main_panel_ = new QStackedWidget(central);
  BuildHomePanel();
  BuildResultsPanel();
  // The first page added to a stack becomes its current one, so the window begins on Home.
  main_panel_->addWidget(home_panel_);
  main_panel_->addWidget(results_panel_);
  // The stretch factor gives the pages the width left over; the search bar beside them keeps its
  // fixed 260 pixels.
  layout->addWidget(main_panel_, 1);
  setCentralWidget(central);

  status_label_ = new QLabel(this);
  statusBar()->addWidget(status_label_, 1);

  BuildQueryAssist();
  // Connected after the widgets are made and filled. A combo box changes its current row from -1
  // to 0 when it gets its first entry, and that must not run the change handlers while the window
  // is half built.
  ConnectWindow();
}

QWidget* TKELMemailMainForm::BuildSearchBar(QWidget* parent) {
  // The search bar.
  auto* bar = new QWidget(parent);
  bar->setObjectName("SearchPanel");
  bar->setFixedWidth(260);
  search_bar_ = bar;
  auto* bl = new QVBoxLayout(bar);
  bl->addWidget(new QLabel("Search for:", bar));
  query_combo_ = new TAutoCompleteComboBox(bar);
  query_combo_->lineEdit()->setPlaceholderText(kPrompt);
  // Keys reach the box's edit directly (tests) or through the box, which
  // hands them on past the edit's filters (a real keyboard): both are watched.
  query_combo_->lineEdit()->installEventFilter(this);
  query_combo_->installEventFilter(this);
  auto* qrow = new QHBoxLayout;
  qrow->addWidget(query_combo_, 1);
  menu_assist_button_ = new QToolButton(bar);
  menu_assist_button_->setText("...");
  qrow->addWidget(menu_assist_button_);
  bl->addLayout(qrow);
  bl->addWidget(new QLabel("Look in:", bar));
  index_combo_ = new QComboBox(bar);
  bl->addWidget(index_combo_);
  auto* type_row = new QHBoxLayout;
  type_row->addWidget(new QLabel("Search type:", bar));
  type_row->addStretch();
  search_help_image_ = new TAlphaImage(bar);
  search_help_image_->setObjectName("SearchHelpImage");
  search_help_image_->SetAutoSize(true);
  search_help_image_->SetPicture(HelpPicture());
  search_help_image_->setFixedSize(search_help_image_->size());  // the layout keeps the picture's size
  search_help_image_->setCursor(Qt::PointingHandCursor);
  search_help_image_->installEventFilter(this);
  type_row->addWidget(search_help_image_);
  bl->addLayout(type_row);
  search_type_combo_ = new QComboBox(bar);
  search_type_combo_->addItems({"Web Style", "KELM Style", "Natural Language"});
  bl->addWidget(search_type_combo_);
  advanced_link_ = new THyperlink(bar);
  advanced_link_->setObjectName("linkAdvanced");
  // The advanced panel starts open, and "<<" is the caption for open. LinkAdvancedClick changes
  // the caption and the panel together.
  advanced_link_->SetCaption("Advanced <<");
  bl->addWidget(advanced_link_, 0, Qt::AlignHCenter);
  bl->addWidget(BuildAdvancedPanel(bar));
  auto* buttons = new QHBoxLayout;
  search_now_button_ = new QPushButton("&Search Now", bar);
  reset_button_ = new QPushButton("Reset", bar);
  buttons->addWidget(search_now_button_);
  buttons->addWidget(reset_button_);
  bl->addLayout(buttons);
  bl->addStretch();
  return bar;
}

QWidget* TKELMemailMainForm::BuildAdvancedPanel(QWidget* bar) {
  advanced_inner_ = new QWidget(bar);
  auto* al = new QGridLayout(advanced_inner_);
  to_edit_ = new QLineEdit(advanced_inner_);
  from_edit_ = new QLineEdit(advanced_inner_);
  subject_edit_ = new QLineEdit(advanced_inner_);
  dates_combo_ = new QComboBox(advanced_inner_);
  for (const char* e : kDateEntries) dates_combo_->addItem(e);
  start_picker_ = new TKELMDateTimeEdit(advanced_inner_);
  end_picker_ = new TKELMDateTimeEdit(advanced_inner_);
  start_picker_->setCalendarPopup(true);
  end_picker_->setCalendarPopup(true);
  // "From:" and "To:" occur twice in this grid: rows 0 and 1 are the people of a message, rows 4
  // and 5 are the two ends of the date range. Unlike the other labels, the date ones are kept in
  // members.
  start_label_ = new QLabel("From:", advanced_inner_);
  end_label_ = new QLabel("To:", advanced_inner_);
  al->addWidget(new QLabel("To:", advanced_inner_), 0, 0);
  al->addWidget(to_edit_, 0, 1);
  al->addWidget(new QLabel("From:", advanced_inner_), 1, 0);
  al->addWidget(from_edit_, 1, 1);
  al->addWidget(new QLabel("Subject:", advanced_inner_), 2, 0);
  al->addWidget(subject_edit_, 2, 1);
  al->addWidget(new QLabel("Date:", advanced_inner_), 3, 0);
  al->addWidget(dates_combo_, 3, 1);
  al->addWidget(start_label_, 4, 0);
  al->addWidget(start_picker_, 4, 1);
  al->addWidget(end_label_, 5, 0);
  al->addWidget(end_picker_, 5, 1);
  return advanced_inner_;
}

// Makes either the web page or a plain text view, not both. A null home_page_ therefore tells
// ReloadHome to write into home_text_ instead.
void TKELMemailMainForm::BuildHomePanel() {
  home_panel_ = new QWidget(main_panel_);
  home_panel_->setObjectName("HomePanel");
  auto* home_layout = new QVBoxLayout(home_panel_);
  home_layout->setContentsMargins(0, 0, 0, 0);
  // The text view also stands in on the offscreen platform, even when the options ask for the web
  // page.
  if (options_.web_home && QGuiApplication::platformName() != "offscreen") {
    home_page_ = std::make_unique<THomePage>(recent_, home_panel_);
    home_page_->OnGetData = [this] { return GetHomeData(); };
    home_page_->OnRunQuery = [this](TKELMemailQuery& q) {
      // The recent list is rebuilt by the run: the search works on a copy.
      std::unique_ptr<TKELMemailQuery> copy = q.Copy();
      // Must come after the copy above, as q may belong to the recent list that is about to
      // change.
      ResetSearch(false);
      RunQuery(*copy, true);
    };
    home_layout->addWidget(home_page_->view());
    home_page_->provider().UpdateLocation = options_.update_location;
    connect(home_page_->view()->page(), &QWebEnginePage::linkHovered, this,
            [this](const QString& url) { WebBrowserExStatusTextChange(url); });
  } else {
    home_text_ = new QTextBrowser(home_panel_);
    home_layout->addWidget(home_text_);
  }
}

// The splitter takes its children in the order in which they are created with it as parent, so the
// list is made before the preview panel to stand above it.
void TKELMemailMainForm::BuildResultsPanel() {
  results_panel_ = new QWidget(main_panel_);
  auto* rl = new QVBoxLayout(results_panel_);
  rl->setContentsMargins(0, 0, 0, 0);
  splitter_ = new QSplitter(Qt::Vertical, results_panel_);
  results_ = new TMainResults(splitter_);
  BuildNoResultsPanel();
  preview_panel_ = new QWidget(splitter_);
  auto* pl = new QVBoxLayout(preview_panel_);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->addWidget(BuildPreviewHeading(preview_panel_));
  preview_ = new TMainPreview(preview_panel_);
  pl->addWidget(preview_, 1);
  rl->addWidget(splitter_);
}

QWidget* TKELMemailMainForm::BuildPreviewHeading(QWidget* parent) {
  auto* heading = new QWidget(parent);
  auto* hl = new QGridLayout(heading);
  preview_heading_ = new QLabel(heading);
  title_label1_ = new QLabel("From/To:", heading);
  title_label2_ = new QLabel(heading);
  filename_label1_ = new QLabel("Subject:", heading);
  filename_label2_ = new QLabel(heading);
  hl->addWidget(preview_heading_, 0, 0, 1, 2);
  hl->addWidget(title_label1_, 1, 0);
  hl->addWidget(title_label2_, 1, 1);
  hl->addWidget(filename_label1_, 2, 0);
  hl->addWidget(filename_label2_, 2, 1);
  // The values start just after their labels; the rest of the width is theirs.
  hl->setColumnStretch(0, 0);
  hl->setColumnStretch(1, 1);
  hl->setHorizontalSpacing(6);
  for (QLabel* l : {title_label1_, filename_label1_}) {
    QFont bold = l->font();
    bold.setBold(true);
    l->setFont(bold);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  for (QLabel* l : {title_label2_, filename_label2_}) {
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Addresses and subjects come from the mail itself. As plain text, a subject with HTML tags in
    // it shows the tags as typed; a label left to guess the format could render them.
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  return heading;
}

// Links the widgets to their handlers, most of which end in UpdateActions so that the commands
// match the new state. The connections use this window as context, so Qt drops them when it is
// destroyed.
void TKELMemailMainForm::ConnectWindow() {
  connect(search_now_button_, &QPushButton::clicked, this, [this] { SearchNowActionExecute(); });
  connect(reset_button_, &QPushButton::clicked, this, [this] { ResetSearch(true); });
  connect(search_type_combo_, &QComboBox::currentIndexChanged, this, [this] { SearchTypeComboBoxChange(); });
  connect(dates_combo_, &QComboBox::currentIndexChanged, this, [this] { DatesComboBoxChange(); });
  connect(advanced_link_, &THyperlink::clicked, this, [this] { LinkAdvancedClick(); });
  connect(query_combo_, &QComboBox::editTextChanged, this, [this] { UpdateActions(); });
  // Cut and Copy follow the selection of the focused box (Ctrl+A selects without a focus change).
  connect(query_combo_->lineEdit(), &QLineEdit::selectionChanged, this, [this] { UpdateTargetActions(); });
  for (QLineEdit* edit : {to_edit_, from_edit_, subject_edit_}) {
    connect(edit, &QLineEdit::selectionChanged, this, [this] { UpdateTargetActions(); });
    connect(edit, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    connect(edit, &QLineEdit::returnPressed, this, [this] { SearchNowActionExecute(); });
  }

  results_->OnDblClick = [this] { KELMSearchResultsDblClick(); };
  // This callback and the two set on the search below must be in place before ResetColumns, which
  // builds the columns that they choose, name and enable.
  results_->OnResetColumns = [](TKELMSearchResults& list) { KELMSearchResultsResetColumns(list); };
  search_.on_get_column_name = [](TKELMSearch&, int type, std::string& caption) {
    KELMSearchGetColumnName(type, caption);
  };
  // The answer goes back through the reference parameter, as the caption does in the callback
  // above.
  search_.on_enable_column = [](TKELMSearch&, int type, const std::string&, bool& enabled) {
    enabled = KELMSearchEnableColumn(type);
  };
  // The list asks the search for its captions: it is linked before it builds them.
  results_->SetSearch(&search_);
  results_->ResetColumns();
  preview_->OnDocumentLoading = [this](TKELMDocView&, int) { KELMDocViewDocumentLoading(); };
  // The hit steps follow what the preview has in view.
  preview_->OnDocumentShown = [this](TKELMDocView&) { UpdateHitActions(); };
  // A new range is watched as well as a new position: a resize or a newly laid out message changes
  // what is in view without moving the scroll bar.
  connect(preview_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { UpdateHitActions(); });
  connect(preview_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { UpdateHitActions(); });
  preview_->OnDescribeFailure = &TKELMemailMainForm::DescribeDocumentFailure;
}

// Sorts a failure by what the user can do about it. A busy index means wait; another known engine
// error means rebuild the index; what is left is blamed on the mail store of the message. The
// order counts, because busy is itself a known engine error and would otherwise lead to the advice
// to rebuild.
QString TKELMemailMainForm::DescribeDocumentFailure(const std::string& failure, IKELMDocument* document) {
  const TEngineFault fault = ClassifyEngineError(failure);
  if (fault.kind == TEngineFaultKind::kBusy)
    return "This message cannot be shown now: the index is being updated. Try again in a moment.\n\n" +
           FromEngineText(NumberedErrorText(fault));
  if (fault.kind != TEngineFaultKind::kOther && fault.kind != TEngineFaultKind::kNothingFound) {
    // The index failed, not the message.
    return "This message cannot be shown: the index cannot be read. Rebuild it with Rebuild Index on the Tools "
           "menu.\n\n" + FromEngineText(NumberedErrorText(fault));
  }
  std::string location, folder;
  if (document) {
    // Asking the document can fail too, as it is the one that could not be shown. A null document
    // or an error on the first call leaves the location empty, and the text is then made without
    // it.
    try {
      location = document->GetLocation();
      folder = document->GetFolder();
    } catch (const std::exception&) {
    }
  }
  // For a location that is not mail there is no store to name, so the engine's own text is shown.
  if (!IsMailLocation(location)) return "This message cannot be shown: " + FromEngineText(fault.text);
  // For example, "OE5: Sent Items - Re: Crane schedule" with the folder "Sent Items" gives the
  // path of "Sent Items.dbx", followed by "(missing)" when the file is gone. With no kept location
  // the result is empty and the line is left out.
  const std::string store = TMailLocations::DescribeStoreOf(location, folder);
  QString text = "This message cannot be shown: its mail store cannot be opened.\n\n";
  if (!store.empty()) text += "Mail store: " + QString::fromStdString(store) + "\n\n";
  text += "The store may have been moved, deleted or damaged since the index was made. Check where the mail is with "
          "Mail Locations on the Tools menu, then update the index.";
  return text;
}

// Mail is stored in the engine's general fields: the title holds the sender or recipient and the
// file name holds the subject. A type without a case here keeps the caption that was passed in.
void TKELMemailMainForm::KELMSearchGetColumnName(int type, std::string& caption) {
  switch (type) {
    case scTitle: caption = "From/To"; break;
    case scPhrasedHits: caption = "Hit Count"; break;
    case scLastModified: caption = "Date"; break;
    case scFilename: caption = "Subject"; break;
    case scFolder: caption = "Folder"; break;
    default: break;
  }
}

// Returns false for the columns that say nothing useful about a message. A type not listed here is
// enabled, so a new engine column shows up unless it is added to the list.
bool TKELMemailMainForm::KELMSearchEnableColumn(int type) {
  switch (type) {
    case scPath:
    case scHitCount:
    case scRelevance:
    case scFormatCode:
    case scFormat:
    case scDocNum:
    case scAbsoluteFilname: return false;
    default: return true;
  }
}

// Sets the default columns and their order from left to right. The widths are starting values:
// FitDefaultColumns replaces them when the list is first shown, and shares the room between
// From/To and Subject in the same ratio, 200 to 300.
void TKELMemailMainForm::KELMSearchResultsResetColumns(TKELMSearchResults& list) {
  struct Column {
    TKELMSearchColumnType type;
    int width;  // 0: the list's width for the type
  };
  static constexpr Column kColumns[] = {{scTitle, 200},     {scFilename, 300},   {scPhrasedHits, 0}, {scRelevanceBar, 0},
                                        {scLastModified, 0}, {scFileSize, 0}, {scFolder, 0}};
  for (const Column& c : kColumns) {
    TKELMSearchResultColumn column = list.NewColumn(c.type);
    if (c.width) column.Width = c.width;
    list.Columns().Add(column);
  }
}

namespace {

// The widest text a fixed column of the default set shows: its cells are
// given room for it (a date, a size, a folder's name); empty for those whose
// caption is the widest.
QString WidestCellText(TKELMSearchColumnType type) {
  switch (type) {
    case scLastModified:
      // The date is just a sample with two digits in day, month, hour and minute, so the text
      // comes out long in the user's short format.
      return QLocale().toString(QDateTime(QDate(2026, 12, 28), QTime(22, 58, 58)), QLocale::ShortFormat);
    case scFileSize: return QString::fromStdString(FileSizeText(999999));
    case scFolder: return "Sent Items";
    default: return {};
  }
}

}  // namespace

// Works in three passes: measure each column, shrink the fixed ones if they take too much, then
// share the rest among the text columns. With 1000 pixels available, the fixed columns may take
// 600, or the sum of their bare captions if that is more.
void TKELMemailMainForm::FitDefaultColumns() {
  TKELMSearchResultsColumns& columns = results_->Columns();
  QHeaderView* header = results_->header();
  auto* arrows = dynamic_cast<TListViewExHeader*>(header);
  // Room for the vertical scroll bar that the rows will bring.
  const int bar = results_->verticalScrollBar()->isVisible()
                      ? 0
                      : results_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, results_);
  const int available = results_->viewport()->width() - bar;
  // Without a width there is nothing to share out. The counts must agree because the column index
  // is used as the header section index at the end.
  if (available <= 0 || columns.Count() != header->count()) return;
  // The fixed columns get their caption with the sort arrow, or their widest
  // cell; From/To and Subject share the rest, two parts to three.
  const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  // In a narrow list the text columns keep two fifths of it at least: the
  // fixed ones give up their extra room down to their bare caption.
  int fixed = 0, flexible = 0, bare = 0;
  std::vector<int> widths(static_cast<size_t>(columns.Count())), least(widths.size());
  std::vector<bool> text(widths.size());
  for (int i = 0; i < columns.Count(); ++i) {
    const TKELMSearchResultColumn& c = columns.Item(i);
    const size_t at = static_cast<size_t>(i);
    const bool is_text = c.ColumnType == scTitle || c.ColumnType == scFilename;
    least[at] = header->fontMetrics().horizontalAdvance(c.Caption) + 2 * margin + 4;
    // 14 pixels stand in for the arrow when the header is not the program's own class and cannot
    // tell its room.
    const int caption = least[at] + (arrows ? arrows->ArrowRoom() : 14);
    const QString widest = WidestCellText(c.ColumnType);
    const int cell = widest.isEmpty() ? 0 : results_->fontMetrics().horizontalAdvance(widest) + 2 * margin + 8;
    // For a text column this is not yet a width but its share, 2 or 3, and flexible adds the
    // shares up. The last pass turns them into pixels.
    widths[at] = is_text ? (c.ColumnType == scTitle ? 2 : 3) : std::max(caption, cell);
    text[at] = is_text;
    (is_text ? flexible : fixed) += widths[at];
    if (!is_text) bare += least[at];
  }
  const int fixed_most = std::max(available * 3 / 5, bare);
  if (fixed > fixed_most) {
    int shrunk = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
      if (text[i]) continue;
      // Each column keeps its bare caption and loses the same fraction of its extra room. With
      // least 50, width 110, fixed 800, bare 300 and fixed_most 600, it gets 50 + 60 * 300 / 500 =
      // 86. As fixed_most is at least bare, the result does not fall below the caption.
      widths[i] = std::max(least[i], least[i] + (widths[i] - least[i]) * (fixed_most - bare) / std::max(fixed - bare, 1));
      shrunk += widths[i];
    }
    // Added up again and not set to fixed_most: the divisions round down, and the pixels saved go
    // to the text columns.
    fixed = shrunk;
  }
  const int room = std::max(available - fixed, 0);
  // With 400 pixels of room, From/To gets 400 * 2 / 5 = 160 and Subject 240. The floor of 60 keeps
  // both readable in a very narrow list, where the columns may then be wider than the view.
  for (size_t i = 0; i < widths.size(); ++i)
    if (text[i]) widths[i] = std::max(60, room * widths[i] / std::max(flexible, 1));
  for (int i = 0; i < columns.Count(); ++i) header->resizeSection(i, widths[static_cast<size_t>(i)]);
}

// Creates each command once and hooks it to its method; the variable a is reused, so the
// connection and the menu entry must follow their own AddAction. What is enabled is decided later,
// in UpdateActions.
void TKELMemailMainForm::BuildActions() {
  QMenu* file = menuBar()->addMenu("&File");
  QMenu* edit = menuBar()->addMenu("&Edit");
  QMenu* view = menuBar()->addMenu("&View");
  QMenu* tools = menuBar()->addMenu("&Tools");
  QMenu* help = menuBar()->addMenu("&Help");

  QAction* a;
  a = AddAction("HomeAction", "&Home");
  connect(a, &QAction::triggered, this, [this] { HomeActionExecute(); });
  view->addAction(a);
  a = AddAction("ResultsAction", "&Results");
  connect(a, &QAction::triggered, this, [this] { ResultsActionExecute(); });
  view->addAction(a);
  view->addSeparator();
  a = AddAction("PreviewPaneAction", "Preview Pa&ne");
  a->setCheckable(true);
  a->setChecked(true);
  connect(a, &QAction::triggered, this, [this](bool on) { SetPreviewPaneVisible(on); });
  view->addAction(a);
  a = AddAction("CustomizeColumnsAction", "&Customize Columns...");
  connect(a, &QAction::triggered, this, [this] { results_->CustomizeColumns(); });
  view->addAction(a);
  view->addSeparator();
  a = AddAction("NextDocumentAction", "N&ext Message");
  connect(a, &QAction::triggered, this, [this] { NextDocumentActionExecute(); });
  view->addAction(a);
  a = AddAction("PreviousDocumentAction", "&Previous Message");
  connect(a, &QAction::triggered, this, [this] { PreviousDocumentActionExecute(); });
  view->addAction(a);
  a = AddAction("NextHitAction", "Ne&xt Hit", QKeySequence(Qt::Key_F8));
  connect(a, &QAction::triggered, this, [this] { NextHitActionExecute(); });
  view->addAction(a);
  a = AddAction("PreviousHitAction", "Pre&vious Hit", QKeySequence(Qt::SHIFT | Qt::Key_F8));
  connect(a, &QAction::triggered, this, [this] { PreviousHitActionExecute(); });
  view->addAction(a);

  a = AddAction("ActivateAction", "Open in Outlook");
  connect(a, &QAction::triggered, this, [this] {
    if (HotBarPluginDetected(this)) return;
    // Index -1 stands for the current document here and in the other commands. Without one,
    // nothing happens and nothing is reported; the warning is for a document that could not be
    // shown.
    if (auto d = search_.GetDocument(-1); d && !d->ShowInOutlook()) options_.warn(kNoOutlookProgram);
  });
  file->addAction(a);
  a = AddAction("PrintAction", "&Print...", QKeySequence(Qt::CTRL | Qt::Key_P));
  connect(a, &QAction::triggered, this, [this] {
    // Caught here because an exception must not leave a slot and pass through Qt's event loop.
    try {
      if (auto d = search_.GetDocument(-1)) d->Print(0, preview_->font(), nullptr, nullptr, windowTitle());
    } catch (const std::exception& e) {
      options_.warn(e.what());
    }
  });
  file->addAction(a);
  a = AddAction("SendAction", "&Send");
  connect(a, &QAction::triggered, this, [this] {
    if (auto d = search_.GetDocument(-1); d && !SendDocumentByMail(*d, this)) options_.warn(kNoMailProgram);
  });
  file->addAction(a);
  file->addSeparator();
  QMenu* export_menu = file->addMenu("&Export");
  a = AddAction("ExportFileAction", "&to file...");
  connect(a, &QAction::triggered, this, [this] { ExportFileActionExecute(); });
  export_menu->addAction(a);
  a = AddAction("ExportFolderAction", "t&o folder...");
  connect(a, &QAction::triggered, this, [this] { ExportFolderActionExecute(); });
  export_menu->addAction(a);
  a = AddAction("CloseAllItemsAction", "Clos&e All Items");
  connect(a, &QAction::triggered, this, [this] { CloseAllItemsActionExecute(); });
  file->addAction(a);
  file->addSeparator();
  a = AddAction("ExitAction", "E&xit");
  connect(a, &QAction::triggered, this, [this] { close(); });
  file->addAction(a);

  // The name lets the menu be found with findChild once this method's local pointer is gone.
  edit->setObjectName("EditMenu");

  a = AddAction("UpdateIndexAction", "&Update Index...");
  connect(a, &QAction::triggered, this, [this] { UpdateIndexActionExecute(); });
  tools->addAction(a);
  a = AddAction("RebuildIndexAction", "&Rebuild Index...");
  connect(a, &QAction::triggered, this, [this] { RebuildIndexActionExecute(); });
  tools->addAction(a);
  a = AddAction("MailLocationAction", "&Mail Locations...");
  connect(a, &QAction::triggered, this, [this] { MailLocationActionExecute(); });
  tools->addAction(a);

  a = AddAction("OptionsAction", "&Options...");
  connect(a, &QAction::triggered, this, [this] {
    // Declared before the dialog that uses it, so it is destroyed after it.
    TMainOptionsHost host(*this);
    TOptionsForm options(host, SystemToolbarAddIns(), this);
    options.exec();
  });
  tools->addAction(a);

  BuildResultsRoutes();

  // UpdateActions takes the existence of this action as the sign that building is done. The
  // actions it uses without a check must therefore be added before this line, or an early call
  // would work on a null pointer.
  a = AddAction("SearchNowAction", "&Search Now");
  connect(a, &QAction::triggered, this, [this] { SearchNowActionExecute(); });
  a = AddAction("HelpAction", "&Contents and Index", QKeySequence(Qt::Key_F1));
  connect(a, &QAction::triggered, this, [this] {
    if (!ShowHelp()) options_.warn(HelpNotShownText());
  });
  help->addAction(a);
  a = AddAction("OnlineInfoAction", "&Online Information");
  connect(a, &QAction::triggered, this, [this] {
    if (!QDesktopServices::openUrl(QUrl(kWebSite))) options_.warn(WebPageNotShownText(kWebSite));
  });
  help->addAction(a);
  help->addSeparator();
  a = AddAction("AboutAction", "&About...");
  connect(a, &QAction::triggered, this, [this] {
    TAboutForm about(this);
    about.exec();
  });
  help->addAction(a);

  // Opening a menu refreshes the editing commands and keeps the status bar's panels; closing it
  // puts the panels back.
  for (QMenu* m : {file, edit, view, tools, help}) {
    connect(m, &QMenu::aboutToShow, this, [this] {
      UpdateTargetActions();  // a selection made since the last update counts
      ActionMainMenuBarEnterMenuLoop();
    });
    connect(m, &QMenu::aboutToHide, this, [this] { ActionMainMenuBarExitMenuLoop(); });
  }
}

void TKELMemailMainForm::ActionMainMenuBarEnterMenuLoop() { SaveStatusBarPanels(statusBar(), saved_panels_); }

void TKELMemailMainForm::ActionMainMenuBarExitMenuLoop() { RestoreStatusBarPanels(statusBar(), saved_panels_); }

void TKELMemailMainForm::SearchHelpImageClick() {
  if (!ShowHelp(kHelpTopicSearching)) options_.warn(HelpNotShownText());
}

void TKELMemailMainForm::UpSellLinkClick() {
  if (!QDesktopServices::openUrl(QUrl(kProductsWebPage))) options_.warn(WebPageNotShownText(kProductsWebPage));
}

QString TKELMemailMainForm::HomeStatusText(const QString& text) {
  const QString lower = text.toLower();
  if (lower.startsWith("opening page kelm://")) return {};
  if (!lower.startsWith("kelm://today")) return text;
  if (lower.endsWith("clear_queries")) return "Clear the query history";
  if (lower.startsWith("kelm://today/action/query")) return "Execute the query";
  if (lower.startsWith("kelm://today/action/dismiss_notice")) return "Dismiss the selected notice";
  return text;
}

void TKELMemailMainForm::WebBrowserExStatusTextChange(const QString& text) {
  // The home page may still report a link after the results have come up; its text must not
  // replace theirs.
  if (main_panel_->currentWidget() == results_panel_) return;
  SetStatus(HomeStatusText(text));
}

// Works out the state of the commands from the page shown, the selected row and the preview, and
// remembers nothing between calls. Code that changes one of these calls it afterwards.
void TKELMemailMainForm::UpdateActions() {
  if (!Action("SearchNowAction")) return;  // still being built
  const bool results = main_panel_->currentWidget() == results_panel_;
  const bool selected = results && results_->SelectedRow() >= 0;
  const bool preview = results && preview_panel_->isVisible();
  Action("SearchNowAction")->setEnabled(SearchNowActionUpdate());
  search_now_button_->setEnabled(SearchNowActionUpdate());
  for (const char* n : {"PrintAction", "SendAction", "CloseAllItemsAction", "ExportFileAction", "ExportFolderAction"})
    Action(n)->setEnabled(selected);
  std::shared_ptr<IKELMDocument> current;
  if (selected) {
    // Fetching the document can fail, for instance during an index update. Then current stays null
    // and "Open in Outlook" is disabled, while the other commands are still set.
    try {
      current = search_.GetDocument(-1);
    } catch (const std::exception&) {
    }
  }
  // "MAPI: Inbox - Crane schedule" can be opened in Outlook; a location that starts with "OE5:"
  // cannot.
  Action("ActivateAction")->setEnabled(current && StartsWithText(current->GetLocation(), "MAPI:"));
  UpdateTargetActions();
  Action("PreviewPaneAction")->setEnabled(results);
  Action("CustomizeColumnsAction")->setEnabled(results);
  const int row = search_.current_row();
  // The engine is asked for its count just when a search is active; without one there are no rows
  // to step through.
  const int rows = search_.Active() ? search_.engine().GetDocumentCount() : 0;
  // Rows count from 0: with 3 rows, row 2 is the last, as 2 + 1 is not less than 3.
  Action("NextDocumentAction")->setEnabled(preview && selected && row + 1 < rows);
  Action("PreviousDocumentAction")->setEnabled(preview && selected && row > 0);
  UpdateHitActions();
}

// Kept apart from UpdateActions because it runs at each scroll step of the preview. It asks the
// preview alone and does not fetch a document from the search.
void TKELMemailMainForm::UpdateHitActions() {
  QAction* next = Action("NextHitAction");
  if (!next) return;  // still being built
  const bool preview = main_panel_->currentWidget() == results_panel_ && preview_panel_->isVisible() &&
                       preview_->HasContent();
  next->setEnabled(preview && preview_->CanGoToHit(1));
  Action("PreviousHitAction")->setEnabled(preview && preview_->CanGoToHit(0));
}

QString TKELMemailMainForm::StatusText() const { return status_label_->text(); }

void TKELMemailMainForm::SetStatus(const QString& text) { status_label_->setText(text); }

// Handles what other parts of the program send to this window. The messages for a starting and a
// finished run belong together: the first puts the search aside, the second brings it back and
// then reloads the home page, whose message counts may have changed.
LRESULT TKELMemailMainForm::HandleMessage(MSGID msg, WPARAM wparam) {
  if (run_in_progress_) {
    // Inside an index run the engine is busy with this window's instance:
    // the message waits until the run is over.
    deferred_.emplace_back(msg, wparam);
    return 0;
  }
  switch (msg) {
    case WM_SELECTMAILSTORE:
      // 0 selects the Outlook index and 1 the Outlook Express index. Another value leaves the
      // choice as it is and just brings the window to the front.
      if (wparam == 0) index_combo_->setCurrentIndex(FindIndexComboItem("Outlook Emails"));
      if (wparam == 1) index_combo_->setCurrentIndex(FindIndexComboItem("Outlook Express Emails"));
      // Raising does not restore a minimized window, so that is done first.
      if (isMinimized()) showNormal();
      raise();
      activateWindow();
      break;
    case WM_INDEXRUNSTARTING:
      KeepSearchForRun();
      break;
    case WM_INDEXRUNFINISHED:
      RestoreSearchAfterRun();
      ReloadHome();
      break;
    default: break;
  }
  return 0;
}

// Must be called after run_in_progress_ has been cleared, else HandleMessage puts the messages
// straight back. They are handled in the order of arrival.
void TKELMemailMainForm::RunDeferredMessages() {
  std::vector<std::pair<MSGID, WPARAM>> pending;
  // The queue is emptied before the loop. If a message is deferred again meanwhile, it goes into
  // the fresh queue and does not disturb the list being walked.
  pending.swap(deferred_);
  for (const auto& [m, w] : pending) HandleMessage(m, w);
}

void TKELMemailMainForm::HomeActionExecute() {
  main_panel_->setCurrentWidget(home_panel_);
  UpdateActions();
}

// The page is switched before the columns are fitted, since the list has its proper width once it
// is shown.
void TKELMemailMainForm::ResultsActionExecute() {
  main_panel_->setCurrentWidget(results_panel_);
  // Done once, so widths the user sets afterwards are kept. If the list has no width yet, the flag
  // stays set and the next call tries again.
  if (default_columns_ && results_->viewport()->width() > 0) {
    // The first time the list shows, with its width: the default set fitted to it.
    default_columns_ = false;
    FitDefaultColumns();
  }
  UpdateActions();
}

// Collects what the home page shows, read anew at each call, so a reload after an index run picks
// up its results.
HomePageData TKELMemailMainForm::GetHomeData() const {
  HomePageData data;
  bool any_index = false;
  for (const TIndex& i : indexes_) {
    if (i.name == "All") continue;
    const TKELMIndexStatistics s(i.folder);
    const bool built = IndexIsBuilt(i.folder);
    any_index = any_index || built;
    // An update that could not read the store leaves the index as it was: the page says so.
    const std::string error = ReadRunJournalError(i.folder);
    // A recorded error goes before the note about an unread store, which is looked up when there
    // is no error text.
    std::string problem = error.empty() ? std::string() : RunFailureMark(error);
    if (problem.empty() && !ReadRunJournalNotRead(i.folder).empty())
      problem = "Not updated: its mail store cannot be read";
    // -1 marks an index that has not been built, as 0 is a possible count for one that has.
    data.indexes.push_back({i.caption, built ? s.documents : -1, built ? s.last_updated : -1, problem});
  }
  data.query_count = GetTotalQueryCount();
  // The introduction stays until there is an index and a first query. One built index and 0
  // queries still count as getting started; one built index out of two and 5 queries do not.
  data.getting_started = !any_index || data.query_count == 0;
  const std::string notices = GetUserDataFolder() + kNoticesFile;
  struct stat st {};
  // The path is passed on if a regular file is there. A missing file or a folder of that name
  // leaves it empty.
  if (stat(notices.c_str(), &st) == 0 && S_ISREG(st.st_mode)) data.notices_file = notices;
  return data;
}

// The web page fetches its data itself through GetHomeData; the text view gets a short table
// written here. The counter goes up in both cases.
void TKELMemailMainForm::ReloadHome() {
  ++home_reloads_;
  if (home_page_) {
    home_page_->Reload();
    return;
  }
  QString html = "<h2>KELM:email.search</h2><table>";
  for (const TIndex& i : indexes_) {
    if (i.name == "All") continue;
    const TKELMIndexStatistics s(i.folder);
    // The caption goes into HTML, so it is escaped to make signs such as an ampersand appear as
    // written.
    html += "<tr><td>" + QString::fromStdString(i.caption).toHtmlEscaped() + "</td><td>" +
            (IndexIsBuilt(i.folder) ? QString::fromStdString(FormatThousands(s.documents)) + " messages"
                                    : QString("not indexed yet")) +
            "</td></tr>";
  }
  html += "</table><p>Searches so far: " + QString::fromStdString(FormatThousands(GetTotalQueryCount())) + "</p>";
  home_text_->setHtml(html);
}

// A hidden preview is unlinked from the search, so it does not follow the current document unseen.
// Shown again, it is linked anew. The list stays linked in both cases.
void TKELMemailMainForm::SetPreviewPaneVisible(bool visible) {
  preview_panel_->setVisible(visible);
  preview_->SetSearch(visible ? &search_ : nullptr);
  results_->SetSearch(&search_);
  // Keeps the check mark right when the call does not come from the menu. It does not lead back
  // here: the menu is connected to triggered, which setChecked does not emit.
  Action("PreviewPaneAction")->setChecked(visible);
  UpdateActions();
}

void TKELMemailMainForm::LinkAdvancedClick() {
  // isHidden tells whether the panel itself was hidden. isVisible would also be false while the
  // window around it is not shown, and the first click would then go the wrong way.
  const bool open = !advanced_inner_->isHidden();
  advanced_inner_->setVisible(!open);
  advanced_link_->SetCaption(open ? "Advanced >>" : "Advanced <<");
  UpdateActions();
}

// Runs when the preview begins to load a document and fills the two lines above it from the
// search's current document. With the preview hidden there is nothing to fill.
void TKELMemailMainForm::KELMDocViewDocumentLoading() {
  if (preview_panel_->isHidden()) return;
  preview_heading_->clear();
  std::shared_ptr<IKELMDocument> d;
  try {
    d = search_.GetDocument(-1);
  } catch (const std::exception&) {
  }
  if (!d) return;
  // The engine's text is converted to Unicode first, so the address prefix is stripped from UTF-8
  // and not from the engine's encoding.
  title_label2_->setText(QString::fromStdString(StripAddressPrefix(FromEngineText(d->GetTitle()).toStdString())));
  filename_label2_->setText(FromEngineText(d->GetFileName()));
  for (QLabel* l : {title_label1_, title_label2_, filename_label1_, filename_label2_}) l->show();
}

void TKELMemailMainForm::NextHitActionExecute() {
  preview_->GoToNextHit(true);
  // The step may have reached the last hit, so the hit commands are checked again;
  // PreviousHitActionExecute does the same for the first.
  UpdateActions();
}

void TKELMemailMainForm::PreviousHitActionExecute() {
  preview_->GoToPreviousHit(true);
  UpdateActions();
}

void TKELMemailMainForm::NextDocumentActionExecute() {
  const int rows = search_.Active() ? search_.engine().GetDocumentCount() : 0;
  // Stops at the last row and does not wrap round. The test is made here as well as in
  // UpdateActions, so a call that does not come from the enabled menu entry cannot step past the
  // end. Setting the current document on the search moves the list and the preview.
  if (search_.current_row() + 1 < rows) search_.SetCurrentDocument(search_.current_row() + 1);
  UpdateActions();
}

void TKELMemailMainForm::PreviousDocumentActionExecute() {
  if (search_.current_row() > 0) search_.SetCurrentDocument(search_.current_row() - 1);
  UpdateActions();
}

// Refuses to close during an index run. Otherwise it saves the settings and the columns first,
// while the widgets and the search are intact, and then closes the viewers. Qt ends the program
// when its last window closes, so a viewer left open would keep it running.
void TKELMemailMainForm::closeEvent(QCloseEvent* event) {
  if (run_in_progress_) {
    event->ignore();  // the run's window ends it first
    return;
  }
  SaveSettings();
  results_->SaveColumnsToRegistry(plat::RegRoot::kCurrentUser, kSettingsKey, "Results");
  CloseAllItemsActionExecute();  // the program ends with this window, not with its last viewer
  QMainWindow::closeEvent(event);
}

}  // namespace kelm
