#include "app/search/main_form.h"

#include <sys/stat.h>
#include <unistd.h>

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
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/components/engine_text.h"
#include "app/components/kelm_document.h"
#include "app/search/autostart.h"
#include "app/windows/about_form.h"
#include "app/windows/alpha_image.h"
#include "app/windows/bullet_list.h"
#include "app/windows/hyperlink.h"
#include "app/windows/kelm_hint_window.h"
#include "app/windows/options_form.h"
#include "app/windows/splash_form.h"
#include "app/search/index_progress.h"
#include "app/search/index_statistics.h"
#include "app/search/program_dialogs.h"
#include "app/search/program_help.h"
#include "app/search/program_resources.h"
#include "app/search/program_settings.h"
#include "app/search/program_text.h"
#include "app/search/run_journal.h"
#include "app/search/user_folders.h"
#include "platform/ini/profile.h"
#include "platform/ipc/named_mutex.h"
#include "platform/mapi/mapi.h"

// The data resources live in this static library: their initialiser must be
// called, or the linker leaves it out.
static void InitProgramResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(program_resources);
    return true;
  }();
  (void)done;
}

namespace kelm {

bool TKELMemailMainForm::AutoMenuAssist = true;
bool TKELMemailMainForm::EnableNotifications = true;
bool TKELMemailMainForm::PrintHighlights = true;

namespace {

constexpr const char* kPrompt = "[Enter your search here]";
constexpr const char* kNoResults = "Your search returned no results.";

const std::vector<TIndexFile> kOutlookSeeds = {{"KELM.CFG", "KELM_CFG_OUTLOOK"}, {"KELM.MAL", "KELM_MAL_OUTLOOK"}};
const std::vector<TIndexFile> kOutlookExpressSeeds = {{"KELM.CFG", "KELM_CFG_OUTLOOK_EXPRESS"},
                                                      {"KELM.MAL", "KELM_MAL_OUTLOOK_EXPRESS"}};

// Positions of the search-type combo and their search types.
const TKELMSearchType kSearchTypes[3] = {TKELMSearchType::stGoogle, TKELMSearchType::stCommand,
                                         TKELMSearchType::stPlainEnglish};

int SearchTypePosition(TKELMSearchType type) {
  for (int i = 0; i < 3; ++i)
    if (kSearchTypes[i] == type) return i;
  return 0;
}

// The operators of the query-assist menu by image index.
struct Operator {
  const char* caption;
  int image;
  const char* text;
};
const Operator kOperators[] = {{"AND which ALSO contain...", 1, "AND"},
                               {"OR which contain...", 5, "OR"},
                               {"BUT do NOT contain...", 4, "NOT"},
                               {"Within a PARAGRAPH of...", 6, "\\\\"},
                               {"In the same PARAGRAPH as...", 7, "//"},
                               {"Within 10 WORDS of...", 0, "/10/"},
                               {"Followed anywhere by...", 2, "..."},
                               {"IN the paragraph LABELLED...", 3, "IN"}};

const char* const kDateEntries[] = {"Any date",
                                    "Today",
                                    "Within the last 7 days",
                                    "Within the last month",
                                    "Within the last 3 months",
                                    "Within the last 6 months",
                                    "Within the last 12 months",
                                    "On this day",
                                    "Between these days"};

// Settings names of where a store's mail is.
constexpr const char* kOutlookFilesValue = "OutlookStoreFiles";
constexpr const char* kOutlookExpressRootValue = "OutlookExpressStoreRoot";
constexpr const char* kMapiProfile = "KELMemail";

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The window placement kept as "Main": eleven little-endian int32 values,
// 44 bytes: length (44), flags (0), show state (1 normal, 2 minimised,
// 3 maximised), minimised x, y and maximised x, y (-1: none), and the normal
// rectangle's left, top, right and bottom.
constexpr size_t kPlacementSize = 44;
constexpr int32_t kShowNormal = 1, kShowMinimized = 2, kShowMaximized = 3;

std::array<int32_t, 11> PlacementOf(const QWidget& w) {
  const QRect r = w.normalGeometry().isValid() ? w.normalGeometry() : w.geometry();
  const int32_t state = w.isMaximized() ? kShowMaximized : w.isMinimized() ? kShowMinimized : kShowNormal;
  return {static_cast<int32_t>(kPlacementSize), 0, state, -1, -1, -1, -1, r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The engine's form of a list of index folders: each without its last "/".
std::string EngineFolders(const std::string& folders) {
  std::string out, field;
  for (size_t i = 0; i <= folders.size(); ++i) {
    if (i == folders.size() || folders[i] == ',') {
      if (field.size() > 1 && field.back() == '/') field.pop_back();
      if (!out.empty()) out += ',';
      out += field;
      field.clear();
    } else {
      field += folders[i];
    }
  }
  return out;
}

// A native path as the engine writes it in its files ("C:\home\...").
std::string WindowsForm(const std::string& native) {
  std::string w = "C:" + native;
  for (char& c : w)
    if (c == '/') c = '\\';
  return w;
}

// The search bar's help picture: a question mark on a blue disc, with alpha
// (the style's help icon is missing under some desktops).
QPixmap HelpPicture() {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(58, 90, 154));
  p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
  QFont font;
  font.setPixelSize(12);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, "?");
  p.end();
  return QPixmap::fromImage(image);
}

}  // namespace

// ---- free routines ---------------------------------------------------------------

bool SeedIndexFiles(const std::string& folder, const std::vector<TIndexFile>& table, bool& needs_building) {
  needs_building = false;
  bool ok = true;
  for (const TIndexFile& f : table) {
    const std::string path = folder + f.file;
    if (FileExists(path)) continue;
    needs_building = true;
    if (!SaveResourceToFile(f.resource, path)) ok = false;
  }
  if (!needs_building) needs_building = !FileExists(folder + "KELM.IXC");
  return ok;
}

void AppendAndClause(std::string& text, const std::string& clause) {
  text = text.empty() ? clause : text + " and " + clause;
}

std::string FoundText(int64_t hits, int64_t documents) {
  return "Found " + FormatThousands(hits) + " hit" + (hits > 1 ? "s" : "") + " in " + FormatThousands(documents) +
         " document" + (documents > 1 ? "s" : "");
}

std::string StripAddressPrefix(const std::string& text) {
  std::string s = Trim(text);
  if (Upper(s.substr(0, 6)) == "FROM: ") s = s.substr(6);
  if (Upper(s.substr(0, 4)) == "TO: ") s = s.substr(4);
  return Trim(s);
}

// ---- window ----------------------------------------------------------------------

namespace {

// What the Options dialog reads from and applies to this window.
class TMainOptionsHost : public IOptionsHost {
 public:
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

TKELMemailMainForm::TKELMemailMainForm(Options options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)) {
  InitProgramResources();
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

TKELMemailMainForm::~TKELMemailMainForm() {
  CloseAllItemsActionExecute();  // their views follow this window's search
  // What was copied reads the engine: it leaves the clipboard before the
  // engine goes (the platform may not report the clipboard as ours).
  if (ClipboardHasOwnDataObject()) QApplication::clipboard()->clear();
  results_->SetSearch(nullptr);
  preview_->SetSearch(nullptr);
}

QAction* TKELMemailMainForm::AddAction(const char* name, const QString& caption, const QKeySequence& shortcut) {
  auto* a = new QAction(caption, this);
  a->setObjectName(name);
  if (!shortcut.isEmpty()) a->setShortcut(shortcut);
  addAction(a);
  return a;
}

QAction* TKELMemailMainForm::Action(const char* name) const { return findChild<QAction*>(name); }

void TKELMemailMainForm::BuildWindow() {
  auto* central = new QWidget(this);
  auto* layout = new QHBoxLayout(central);

  // The search bar.
  auto* bar = new QWidget(central);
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
  advanced_link_->SetCaption("Advanced <<");
  bl->addWidget(advanced_link_, 0, Qt::AlignHCenter);
  advanced_inner_ = new QWidget(bar);
  auto* al = new QGridLayout(advanced_inner_);
  to_edit_ = new QLineEdit(advanced_inner_);
  from_edit_ = new QLineEdit(advanced_inner_);
  subject_edit_ = new QLineEdit(advanced_inner_);
  dates_combo_ = new QComboBox(advanced_inner_);
  for (const char* e : kDateEntries) dates_combo_->addItem(e);
  start_picker_ = new QDateTimeEdit(advanced_inner_);
  end_picker_ = new QDateTimeEdit(advanced_inner_);
  start_picker_->setCalendarPopup(true);
  end_picker_->setCalendarPopup(true);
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
  bl->addWidget(advanced_inner_);
  auto* buttons = new QHBoxLayout;
  search_now_button_ = new QPushButton("&Search Now", bar);
  reset_button_ = new QPushButton("Reset", bar);
  buttons->addWidget(search_now_button_);
  buttons->addWidget(reset_button_);
  bl->addLayout(buttons);
  bl->addStretch();
  layout->addWidget(bar);

  // Home, or the results with the preview below.
  main_panel_ = new QStackedWidget(central);
  home_panel_ = new QWidget(main_panel_);
  home_panel_->setObjectName("HomePanel");
  auto* home_layout = new QVBoxLayout(home_panel_);
  home_layout->setContentsMargins(0, 0, 0, 0);
  if (options_.web_home && QGuiApplication::platformName() != "offscreen") {
    home_page_ = std::make_unique<THomePage>(recent_, home_panel_);
    home_page_->OnGetData = [this] { return GetHomeData(); };
    home_page_->OnRunQuery = [this](TKELMemailQuery& q) {
      // The recent list is rebuilt by the run: the search works on a copy.
      TKELMemailQuery copy;
      for (int i = 0; i < kQuerySlots; ++i) copy.SetSlot(i, q.GetSlot(i));
      copy.SetIndexPosition(q.IndexPosition());
      copy.SetSearchType(q.SearchType());
      copy.SetAdvanced(q.Advanced());
      copy.SetDated(q.Dated());
      copy.GetFilter().start_date = q.GetFilter().start_date;
      copy.GetFilter().end_date = q.GetFilter().end_date;
      copy.IndexCaption = q.IndexCaption;
      ResetSearch(false);
      RunQuery(copy, true);
    };
    home_layout->addWidget(home_page_->view());
    home_page_->provider().UpdateLocation = options_.update_location;
    connect(home_page_->view()->page(), &QWebEnginePage::linkHovered, this,
            [this](const QString& url) { WebBrowserExStatusTextChange(url); });
  } else {
    home_text_ = new QTextBrowser(home_panel_);
    home_layout->addWidget(home_text_);
  }
  results_panel_ = new QWidget(main_panel_);
  auto* rl = new QVBoxLayout(results_panel_);
  rl->setContentsMargins(0, 0, 0, 0);
  splitter_ = new QSplitter(Qt::Vertical, results_panel_);
  results_ = new TMainResults(splitter_);
  BuildNoResultsPanel();
  preview_panel_ = new QWidget(splitter_);
  auto* pl = new QVBoxLayout(preview_panel_);
  pl->setContentsMargins(0, 0, 0, 0);
  auto* heading = new QWidget(preview_panel_);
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
  pl->addWidget(heading);
  preview_ = new TMainPreview(preview_panel_);
  pl->addWidget(preview_, 1);
  rl->addWidget(splitter_);
  main_panel_->addWidget(home_panel_);
  main_panel_->addWidget(results_panel_);
  layout->addWidget(main_panel_, 1);
  setCentralWidget(central);

  status_label_ = new QLabel(this);
  statusBar()->addWidget(status_label_, 1);

  operator_menu_ = new QMenu(this);
  for (const Operator& op : kOperators) {
    QAction* a = operator_menu_->addAction(op.caption);
    const int image = op.image;
    connect(a, &QAction::triggered, this, [this, image] { OnMenuAssistedMenuClick(image); });
  }
  menu_assist_timer_ = new QTimer(this);
  menu_assist_timer_->setInterval(750);
  menu_assist_timer_->setSingleShot(false);
  connect(menu_assist_timer_, &QTimer::timeout, this, [this] { MenuAssistedTimerTimer(); });
  connect(menu_assist_button_, &QToolButton::clicked, this, [this] {
    operator_menu_->popup(menu_assist_button_->mapToGlobal(QPoint(menu_assist_button_->width(), 0)));
  });

  connect(search_now_button_, &QPushButton::clicked, this, [this] { SearchNowActionExecute(); });
  connect(reset_button_, &QPushButton::clicked, this, [this] { ResetSearch(true); });
  connect(search_type_combo_, &QComboBox::currentIndexChanged, this, [this] { SearchTypeComboBoxChange(); });
  connect(dates_combo_, &QComboBox::currentIndexChanged, this, [this] { DatesComboBoxChange(); });
  connect(advanced_link_, &THyperlink::clicked, this, [this] { LinkAdvancedClick(); });
  connect(query_combo_, &QComboBox::editTextChanged, this, [this] { UpdateActions(); });

  results_->OnDblClick = [this] { KELMSearchResultsDblClick(); };
  results_->OnResetColumns = [](TKELMSearchResults& list) { KELMSearchResultsResetColumns(list); };
  search_.on_get_column_name = [](TKELMSearch&, int type, std::string& caption) {
    KELMSearchGetColumnName(type, caption);
  };
  search_.on_enable_column = [](TKELMSearch&, int type, const std::string&, bool& enabled) {
    enabled = KELMSearchEnableColumn(type);
  };
  // The list asks the search for its captions: it is linked before it builds them.
  results_->SetSearch(&search_);
  results_->ResetColumns();
  preview_->OnDocumentLoading = [this](TKELMDocView&, int) { KELMDocViewDocumentLoading(); };
}

void TKELMemailMainForm::BuildNoResultsPanel() {
  // Its own width, so that the wrapped lines have a height before it is shown.
  constexpr int kWidth = 380;
  no_results_panel_ = new QWidget(results_);
  no_results_panel_->setObjectName("NoResultsPanel");
  QPalette window = no_results_panel_->palette();
  window.setColor(QPalette::Window, window.color(QPalette::Base));
  no_results_panel_->setPalette(window);
  no_results_panel_->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(no_results_panel_);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(4);
  auto* none = new QLabel(kNoResults, no_results_panel_);
  QFont bold = none->font();
  bold.setBold(true);
  none->setFont(bold);
  layout->addWidget(none);
  layout->addWidget(new QLabel("Suggestions:", no_results_panel_));
  auto* bullets = new TBulletList(no_results_panel_);
  bullets->setObjectName("SuggestionsList");
  bullets->SetStrings({"Check spelling", "Try different search terms", "Try fewer search terms",
                       "Try using a wildcard (*)", "Update your index"});
  bullets->setFixedSize(kWidth, static_cast<int>(bullets->Strings().size()) * bullets->TextHeight());
  layout->addWidget(bullets);
  auto* elsewhere =
      new QLabel("Maybe what you're looking for is in an attachment or another kind of file.", no_results_panel_);
  elsewhere->setWordWrap(true);
  elsewhere->setFixedSize(kWidth, elsewhere->heightForWidth(kWidth));
  layout->addWidget(elsewhere);
  up_sell_link_ = new THyperlink(no_results_panel_);
  up_sell_link_->setObjectName("UpSellLink");
  // Wrapped in the panel's width: sized here, not by its own auto size.
  up_sell_link_->SetAutoSize(false);
  up_sell_link_->resize(kWidth, up_sell_link_->height());
  up_sell_link_->SetWordWrap(true);
  up_sell_link_->SetCaption(
      "Click here to find out more about KELM products that can search emails, attachments and other files.");
  up_sell_link_->setFixedSize(up_sell_link_->AutoSizeFor());
  connect(up_sell_link_, &THyperlink::clicked, this, [this] { UpSellLinkClick(); });
  layout->addWidget(up_sell_link_);
  no_results_panel_->adjustSize();
  no_results_panel_->hide();
}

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
    if (auto d = search_.GetDocument(-1)) d->ShowInOutlook();
  });
  file->addAction(a);
  a = AddAction("PrintAction", "&Print...", QKeySequence(Qt::CTRL | Qt::Key_P));
  connect(a, &QAction::triggered, this, [this] {
    if (auto d = search_.GetDocument(-1)) d->Print(0, preview_->font(), nullptr, nullptr, windowTitle());
  });
  file->addAction(a);
  a = AddAction("SendAction", "&Send");
  connect(a, &QAction::triggered, this, [this] {
    if (auto d = search_.GetDocument(-1)) SendDocumentByMail(*d, this);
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

  edit->setObjectName("EditMenu");

  a = AddAction("UpdateIndexAction", "&Update Index...");
  connect(a, &QAction::triggered, this, [this] { UpdateIndexActionExecute(); });
  tools->addAction(a);
  a = AddAction("RebuildIndexAction", "&Rebuild Index...");
  connect(a, &QAction::triggered, this, [this] { RebuildIndexActionExecute(); });
  tools->addAction(a);
  a = AddAction("MailLocationAction", "&Mail Locations...");
  connect(a, &QAction::triggered, this, [this] { AskMailLocations(true); });
  tools->addAction(a);

  a = AddAction("OptionsAction", "&Options...");
  connect(a, &QAction::triggered, this, [this] {
    TMainOptionsHost host(*this);
    TOptionsForm options(host, SystemToolbarAddIns(), this);
    options.exec();
  });
  tools->addAction(a);

  BuildResultsRoutes();

  a = AddAction("SearchNowAction", "&Search Now");
  connect(a, &QAction::triggered, this, [this] { SearchNowActionExecute(); });
  a = AddAction("HelpAction", "&Contents and Index", QKeySequence(Qt::Key_F1));
  connect(a, &QAction::triggered, this, [] { ShowHelp(); });
  help->addAction(a);
  a = AddAction("OnlineInfoAction", "&Online Information");
  connect(a, &QAction::triggered, this, [] { QDesktopServices::openUrl(QUrl(kWebSite)); });
  help->addAction(a);
  help->addSeparator();
  a = AddAction("AboutAction", "&About...");
  connect(a, &QAction::triggered, this, [this] {
    TAboutForm about(this);
    about.exec();
  });
  help->addAction(a);

  for (QMenu* m : {file, edit, view, tools, help}) {
    connect(m, &QMenu::aboutToShow, this, [this] { ActionMainMenuBarEnterMenuLoop(); });
    connect(m, &QMenu::aboutToHide, this, [this] { ActionMainMenuBarExitMenuLoop(); });
  }
}

void TKELMemailMainForm::ActionMainMenuBarEnterMenuLoop() { SaveStatusBarPanels(statusBar(), saved_panels_); }

void TKELMemailMainForm::ActionMainMenuBarExitMenuLoop() { RestoreStatusBarPanels(statusBar(), saved_panels_); }

void TKELMemailMainForm::SearchHelpImageClick() { ShowHelp(kHelpTopicSearching); }

void TKELMemailMainForm::UpSellLinkClick() { QDesktopServices::openUrl(QUrl(kProductsWebPage)); }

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
  if (main_panel_->currentWidget() == results_panel_) return;
  SetStatus(HomeStatusText(text));
}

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
    try {
      current = search_.GetDocument(-1);
    } catch (const std::exception&) {
    }
  }
  Action("ActivateAction")->setEnabled(current && Upper(current->GetLocation()).rfind("MAPI:", 0) == 0);
  UpdateTargetActions();
  Action("PreviewPaneAction")->setEnabled(results);
  Action("CustomizeColumnsAction")->setEnabled(results);
  const int row = search_.current_row();
  const int rows = search_.Active() ? search_.engine().GetDocumentCount() : 0;
  Action("NextDocumentAction")->setEnabled(preview && selected && row + 1 < rows);
  Action("PreviousDocumentAction")->setEnabled(preview && selected && row > 0);
  Action("NextHitAction")->setEnabled(preview && preview_->HasContent() && preview_->CanGoToHit(1));
  Action("PreviousHitAction")->setEnabled(preview && preview_->HasContent() && preview_->CanGoToHit(0));
}

QString TKELMemailMainForm::StatusText() const { return status_label_->text(); }

void TKELMemailMainForm::SetStatus(const QString& text) { status_label_->setText(text); }

// ---- start-up --------------------------------------------------------------------

void TKELMemailMainForm::AddIndex(const std::string& exe_path, const std::string& name,
                                  const std::vector<TIndexFile>& table, const std::string& caption) {
  (void)exe_path;  // no program icons here: every entry shows the list's own
  TIndex index{name, caption, "", false};
  const QString item = QString::fromStdString(caption);
  if (name == "All") {
    index_combo_->insertItem(0, item);
    for (const TIndex& other : indexes_) {
      if (!index.folder.empty()) index.folder += ',';
      index.folder += other.folder;
    }
  } else {
    index_combo_->addItem(item);
    index.folder = GetIndexFolder(name);
    if (!index.folder.empty()) SeedIndexFiles(index.folder, table, index.needs_building);
  }
  indexes_.push_back(index);
}

void TKELMemailMainForm::FormCreate() {
  // A store is offered when its program is registered or its mail location
  // was chosen; while neither holds for any store, both are offered, so the
  // first start asks where each store's mail is.
  const std::string outlook_exe = GetAppPath("outlook.exe"), oe_exe = GetAppPath("msimn.exe");
  const TMailLocation ol = StoredMailLocation(kOutlookStore), oe = StoredMailLocation(kOutlookExpressStore);
  bool offer_ol = options_.outlook && (!outlook_exe.empty() || !ol.files.empty());
  bool offer_oe = options_.outlook_express && (!oe_exe.empty() || !oe.folder.empty());
  if (!offer_ol && !offer_oe) {
    offer_ol = options_.outlook;
    offer_oe = options_.outlook_express;
  }
  if (offer_ol) AddIndex(outlook_exe, kOutlookStore, kOutlookSeeds, "Outlook Emails");
  if (offer_oe) AddIndex(oe_exe, kOutlookExpressStore, kOutlookExpressSeeds, "Outlook Express Emails");
  if (indexes_.size() > 1) AddIndex("", "All", {}, "All Emails");
  query_combo_->LoadHistory(plat::RegRoot::kCurrentUser, kSettingsKey, "Query");
  if (!results_->LoadColumnsFromRegistry(plat::RegRoot::kCurrentUser, kSettingsKey, "Results", true))
    results_->ResetColumns();
  query_combo_->setCurrentIndex(-1);
  query_combo_->clearEditText();
  search_.SetKELMPath(ProgramFolder());
  search_.engine().Open(ProgramFolder(), "");
  recent_.LoadRecentQueries();
  if (home_text_)
    home_text_->setHtml("<h2>KELM:email.search</h2><p>Type your search on the left and press Search Now.</p>");
  QTimer::singleShot(0, this, [this] { FormReady(); });  // the posted form-ready message
  dates_combo_->setCurrentIndex(0);
  DatesComboBoxChange();
  start_picker_->setDateTime(QDateTime::currentDateTime());
  end_picker_->setDateTime(QDateTime::currentDateTime());
}

void TKELMemailMainForm::FormReady() {
  LoadSettings();
  SearchTypeComboBoxChange();
  if (!options_.arguments.empty()) {
    const std::string arg = options_.arguments[0];
    if (EqualNoCase(arg, "/mso"))
      index_combo_->setCurrentIndex(FindIndexComboItem("Outlook Emails"));
    else if (EqualNoCase(arg, "/msoe"))
      index_combo_->setCurrentIndex(FindIndexComboItem("Outlook Express Emails"));
  }
  bool needs_building = false;
  for (const TIndex& i : indexes_) needs_building = needs_building || i.needs_building;
  ReloadHome();
  ShowSplash(false);
  // RestoreWindowPlacement: the kept placement when there is one, else centred.
  if (placement_found_) {
    setGeometry(placement_);
    if (placement_maximized_) setWindowState(windowState() | Qt::WindowMaximized);
  } else {
    CenterForm(this);
  }
  show();
  UpdateActions();
  ready_ = true;
  if (needs_building) {
    AskMailLocations(false);
    RunIndexOperation(
        "KELM:email.search automatically detects and indexes all your emails when you first use the program, so "
        "they are ready for searching. This can take a few minutes.\r\nWould you like to do this now?",
        "Initializing %s index", "CREATE");
  }
  if (home_page_) home_page_->provider().SetEnableUpdates(EnableNotifications);
  query_combo_->setFocus();
}

// ---- where the mail is -------------------------------------------------------------

TMailLocation TKELMemailMainForm::StoredMailLocation(const std::string& store) {
  TMailLocation location;
  SettingsBatch batch;
  if (store == kOutlookStore) {
    const std::string files = ReadSettingString(kOutlookFilesValue, "");
    for (int i = 0;; ++i) {
      const std::string f = GetDelimitedField(i, files, '|');
      if (f.empty()) break;
      location.files.push_back(f);
    }
  } else {
    location.folder = ReadSettingString(kOutlookExpressRootValue, "");
  }
  return location;
}

bool TKELMemailMainForm::SaveMailLocation(const std::string& store, const std::string& index_folder,
                                          const TMailLocation& location) {
  // A line break in a name would add lines to the files written here.
  auto clean = [](const std::string& s) { return s.find_first_of("\r\n|") == std::string::npos; };
  const std::string mal = index_folder + "KELM.MAL";
  // A location chosen before the folder was seeded keeps the seed's folders.
  InitProgramResources();
  if (!FileExists(mal) &&
      !SaveResourceToFile(store == kOutlookStore ? "KELM_MAL_OUTLOOK" : "KELM_MAL_OUTLOOK_EXPRESS", mal))
    return false;
  if (store == kOutlookStore) {
    std::string joined;
    for (const std::string& f : location.files) {
      if (!clean(f)) return false;
      if (!joined.empty()) joined += '|';
      joined += f;
    }
    {
      SettingsBatch batch;
      if (!WriteSettingString(kOutlookFilesValue, joined)) return false;
    }
    // The messaging layer's profile names the files; KELM.MAL names the profile.
    if (plat::mapi::WriteProfile(kMapiProfile, location.files, true) != 0) return false;
    return plat::ProfileWriteString(mal, "KELM MAPI", "Profile", kMapiProfile);
  }
  if (!clean(location.folder)) return false;
  {
    SettingsBatch batch;
    if (!WriteSettingString(kOutlookExpressRootValue, location.folder)) return false;
  }
  return plat::ProfileWriteString(mal, "KELM OUTLOOK EXPRESS 5", "Dir", WindowsForm(location.folder));
}

bool TKELMemailMainForm::SeedIndexFolder(const std::string& store, const std::string& folder, bool& needs_building) {
  InitProgramResources();
  return SeedIndexFiles(folder, store == kOutlookStore ? kOutlookSeeds : kOutlookExpressSeeds, needs_building);
}

void TKELMemailMainForm::AskMailLocations(bool always) {
  for (const TIndex& index : indexes_) {
    if (index.name == "All" || index.folder.empty()) continue;
    const TMailLocation stored = StoredMailLocation(index.name);
    if (!always && (!stored.files.empty() || !stored.folder.empty())) continue;
    TMailLocation chosen;
    if (options_.ask_location) {
      chosen = options_.ask_location(index.name);
    } else if (index.name == kOutlookStore) {
      for (const QString& f : QFileDialog::getOpenFileNames(this, "Where are your Outlook mail files (.pst)?",
                                                            QDir::homePath(),
                                                            "Outlook data files (*.pst *.ost);;All files (*)"))
        chosen.files.push_back(f.toStdString());
    } else {
      chosen.folder = QFileDialog::getExistingDirectory(this, "Where is your Outlook Express store folder?",
                                                        QDir::homePath())
                          .toStdString();
    }
    if (chosen.files.empty() && chosen.folder.empty()) continue;  // not chosen: asked again next time
    if (!SaveMailLocation(index.name, index.folder, chosen))
      SetStatus(QString("The mail location of %1 could not be kept").arg(QString::fromStdString(index.name)));
  }
}

// ---- searching -------------------------------------------------------------------

bool TKELMemailMainForm::SearchNowActionUpdate() const { return !query_combo_->currentText().isEmpty(); }

void TKELMemailMainForm::SearchNowActionExecute() {
  if (!SearchNowActionUpdate()) return;
  ResetSearch(false);
  auto query = std::make_unique<TKELMemailQuery>();
  TKELMemailQuery& q = *query;
  q.IndexCaption = index_combo_->currentText().toStdString();
  q.SetSlot(qsFolder, FindIndexFolder(q.IndexCaption));
  q.SetIndexPosition(index_combo_->currentIndex());
  const std::string text = ToEngineText(query_combo_->currentText());
  const std::string to = ToEngineText(to_edit_->text());
  const std::string from = ToEngineText(from_edit_->text());
  const std::string subject = ToEngineText(subject_edit_->text());
  q.SetSlot(qsQuery, text);
  q.SetSlot(qsTo, to);
  q.SetSlot(qsFrom, from);
  q.SetSlot(qsSubject, subject);
  q.SetSearchType(kSearchTypes[std::clamp(search_type_combo_->currentIndex(), 0, 2)]);
  const bool panel = !advanced_inner_->isHidden();
  q.SetAdvanced(panel && (!to.empty() || !from.empty() || !subject.empty()));
  q.SetDated(panel && dates_combo_->currentIndex() > 0);
  if (q.Advanced()) {
    std::string command;
    if (!to.empty()) AppendAndClause(command, "(" + to + " in \"to\")");
    if (!from.empty()) AppendAndClause(command, "(" + from + " in from)");
    if (!subject.empty()) AppendAndClause(command, "(" + subject + " in subject)");
    q.SetSlot(qsCommand, command);
  }
  if (q.Dated()) {
    TKELMFilter& range = q.GetFilter();
    const int entry = dates_combo_->currentIndex();
    if (entry == 1 || entry == 7) {
      const QDate day = entry == 1 ? QDate::currentDate() : start_picker_->date();
      range.start_date = EncodeDate(day.year(), day.month(), day.day());
      range.end_date = range.start_date + 1;
    } else {
      range.start_date = ToDayCount(start_picker_->dateTime());
      range.end_date = ToDayCount(end_picker_->dateTime());
    }
  }
  if (RunQuery(q, false)) {
    if (!q.Advanced() && !q.Dated()) AddToQueryHistory(FromEngineText(text).toStdString());
    recent_.AddToRecent(std::move(query));
    recent_.SaveRecentQueries();
  }
  ReloadHome();
}

bool TKELMemailMainForm::RunQuery(TKELMemailQuery& q, bool restore_fields) {
  const std::string folders = q.GetSlot(qsFolder);
  const std::string text = q.GetSlot(qsQuery);
  if (HasUnfinishedIndexRun(folders)) {
    if (RunIndexOperation("KELM:email.search has detected an unfinished index update and will need to be rebuild "
                          "the index. This can take a few minutes.\r\nWould you like to do this now?",
                          "Rebuilding %s index", "REINDEX") != kRunDone)
      return false;
  }
  search_.SetActive(false);
  ShowNoResults(false);
  if (restore_fields) {
    query_combo_->setEditText(FromEngineText(text));
    index_combo_->setCurrentIndex(q.IndexPosition());
    to_edit_->setText(FromEngineText(q.GetSlot(qsTo)));
    from_edit_->setText(FromEngineText(q.GetSlot(qsFrom)));
    subject_edit_->setText(FromEngineText(q.GetSlot(qsSubject)));
    search_type_combo_->setCurrentIndex(SearchTypePosition(q.SearchType()));
    SearchTypeComboBoxChange();
  }
  std::string failure;
  search_.BeginUpdate();
  try {
    search_.SetIndex(EngineFolders(folders));
    if (q.Advanced()) {
      const TKELMSearchFlags saved = search_.options;
      search_.options = static_cast<TKELMSearchFlags>(search_.options & ~sfConflate);
      search_.SetQueryText(q.GetSlot(qsCommand));
      search_.SetSearchType(TKELMSearchType::stCommand);
      try {
        search_.SetActive(true);
      } catch (...) {
        search_.options = saved;
        throw;
      }
      search_.options = saved;
      if (!text.empty()) search_.SearchWithinResults(text, static_cast<int>(q.SearchType()));
    } else {
      search_.SetQueryText(text);
      search_.SetSearchType(q.SearchType());
    }
    search_.SetActive(true);
    if (q.Dated()) {
      TKELMFilter filter;
      filter.start_date = q.GetFilter().start_date;
      filter.end_date = q.GetFilter().end_date;
      search_.engine().AssignFilter(filter);
      search_.engine().ApplyFilter();
    }
    q.SetDocumentCount(search_.engine().GetDocumentCount());
  } catch (const std::exception& e) {
    // The engine's own text is shown: a failed search is not an empty one.
    failure = e.what();
    q.SetDocumentCount(search_.Active() ? search_.engine().GetDocumentCount() : 0);
  }
  search_.EndUpdate();
  const bool found = q.DocumentCount() > 0;
  if (!failure.empty()) {
    // A query that finds nothing is one of the engine's failures: the panel
    // still offers its suggestions.
    if (!found) ShowNoResults(true);
    SetStatus(FromEngineText(failure));
    if (!no_results_panel_->isVisible()) results_->SetNoItemsText(FromEngineText(failure));
    if (options_.beep) QApplication::beep();
  } else if (!found) {
    ShowNoResults(true);
    SetStatus(kNoResults);
    if (options_.beep) QApplication::beep();
  }
  ResultsActionExecute();
  if (no_results_shown_) {
    // Placed again now that the list has its size on the shown panel.
    results_panel_->layout()->activate();
    ShowNoResults(true);
  }
  IncTotalQueryCount();
  UpdateActions();
  return found;
}

void TKELMemailMainForm::KELMSearchActivate() {
  const int32_t documents = search_.engine().GetDocumentCount();
  if (documents > 0) search_.SetCurrentDocument(0);
  SetStatus(QString::fromStdString(FoundText(search_.engine().GetHitCount(), documents)));
}

void TKELMemailMainForm::ShowNoResults(bool searching) {
  no_results_shown_ = searching;
  if (!searching) {
    no_results_panel_->hide();
    return;
  }
  const int header = results_->horizontalHeader()->height();
  const int client_h = results_->height(), client_w = results_->width();
  const QSize size = no_results_panel_->sizeHint();
  const bool none = !search_.Active() || search_.engine().GetDocumentCount() == 0;
  const bool visible = none && client_h - header > size.height();
  if (visible) {
    no_results_panel_->resize(size);
    no_results_panel_->move((client_w - size.width()) / 2, (client_h - header - size.height()) / 2 + header);
    no_results_panel_->show();
    no_results_panel_->raise();
    results_->SetNoItemsText("");
  } else {
    no_results_panel_->hide();
    results_->SetNoItemsText("Your search returned no results");
  }
}

void TKELMemailMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (no_results_shown_) ShowNoResults(true);
}

void TKELMemailMainForm::ResetSearch(bool clear_fields) {
  CloseAllItemsActionExecute();
  search_.SetActive(false);
  search_.SetQueryText("");
  search_.SetIndex("");
  results_->viewport()->update();
  if (clear_fields) {
    query_combo_->clearEditText();
    to_edit_->clear();
    from_edit_->clear();
    subject_edit_->clear();
    dates_combo_->setCurrentIndex(0);
    const QDateTime midnight(QDate::currentDate(), QTime(0, 0));
    start_picker_->setDateTime(midnight);
    end_picker_->setDateTime(midnight);
    DatesComboBoxChange();
  }
  SetStatus("");
  preview_heading_->setText("No items are currently selected.");
  for (QLabel* l : {title_label1_, title_label2_, filename_label1_, filename_label2_}) l->hide();
  UpdateActions();
}

void TKELMemailMainForm::DatesComboBoxChange() {
  const int entry = dates_combo_->currentIndex();
  start_label_->setEnabled(entry == 7 || entry == 8);
  start_picker_->setEnabled(entry == 7 || entry == 8);
  end_label_->setEnabled(entry == 8);
  end_picker_->setEnabled(entry == 8);
  const QDateTime end = QDateTime::currentDateTime();
  end_picker_->setDateTime(end);
  switch (entry) {
    case 2: start_picker_->setDateTime(end.addDays(-7)); break;
    case 3: start_picker_->setDateTime(end.addMonths(-1)); break;
    case 4: start_picker_->setDateTime(end.addMonths(-3)); break;
    case 5: start_picker_->setDateTime(end.addMonths(-6)); break;
    case 6: start_picker_->setDateTime(end.addYears(-1)); break;
    default: start_picker_->setDateTime(end); break;
  }
}

void TKELMemailMainForm::SelectDateRange(int entry) {
  dates_combo_->setCurrentIndex(entry);
  DatesComboBoxChange();
}

void TKELMemailMainForm::SearchTypeComboBoxChange() {
  const QString text = query_combo_->currentText();
  menu_assist_button_->setVisible(search_type_combo_->currentIndex() == 1);
  query_combo_->setEditText(text);
}

bool TKELMemailMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_help_image_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    SearchHelpImageClick();
    return true;
  }
  if ((watched == query_combo_->lineEdit() || watched == query_combo_) && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // A candidate chosen with the keys is already the box's text.
      query_combo_->HideCompletionList();
      search_now_button_->click();
      return true;
    }
    ArmMenuAssistTimer(key->text() == " ");
  }
  return QMainWindow::eventFilter(watched, event);
}

void TKELMemailMainForm::ArmMenuAssistTimer(bool start) {
  if (start && !AutoMenuAssist) return;
  menu_assist_timer_->stop();
  if (start && search_type_combo_->currentIndex() == 1) menu_assist_timer_->start();
}

void TKELMemailMainForm::MenuAssistedTimerTimer() {
  menu_assist_timer_->stop();
  operator_menu_->popup(query_combo_->mapToGlobal(QPoint(0, query_combo_->height())));
}

void TKELMemailMainForm::OnMenuAssistedMenuClick(int image_index) {
  QLineEdit* edit = query_combo_->lineEdit();
  QString text = edit->text();
  if (edit->hasSelectedText() && edit->selectionStart() > 0) text.remove(edit->selectionStart(), edit->selectedText().size());
  if (!text.isEmpty() && !text.endsWith(' ')) text += ' ';
  for (const Operator& op : kOperators)
    if (op.image == image_index) text += QString(op.text) + ' ';
  edit->setText(text);
  edit->setCursorPosition(static_cast<int>(text.size()));
}

void TKELMemailMainForm::AddToQueryHistory(const std::string& text) {
  const QString q = QString::fromStdString(text);
  for (int i = query_combo_->count() - 1; i >= 0; --i)
    if (query_combo_->itemText(i).compare(q, Qt::CaseInsensitive) == 0) query_combo_->removeItem(i);
  query_combo_->insertItem(0, q);
  query_combo_->setCurrentIndex(0);
  query_combo_->SaveHistory(plat::RegRoot::kCurrentUser, kSettingsKey, 0, "Query");
}

std::string TKELMemailMainForm::FindIndexFolder(const std::string& caption) const {
  std::string folder;
  for (const TIndex& i : indexes_)
    if (EqualNoCase(i.caption, caption)) folder = i.folder;
  return folder;
}

std::string TKELMemailMainForm::FindIndexCaption(const std::string& folder) const {
  std::string caption;
  for (const TIndex& i : indexes_)
    if (i.folder == folder) caption = i.caption;
  return caption;
}

int TKELMemailMainForm::FindIndexComboItem(const std::string& caption) const {
  int found = 0;
  for (int i = 0; i < index_combo_->count(); ++i)
    if (index_combo_->itemText(i).toStdString() == caption) found = i;
  return found;
}

int32_t TKELMemailMainForm::GetTotalQueryCount() {
  SettingsBatch batch;
  return ReadSettingInteger("TotalQueryCount", 0);
}

void TKELMemailMainForm::IncTotalQueryCount() {
  SettingsBatch batch;
  WriteSettingInteger("TotalQueryCount", ReadSettingInteger("TotalQueryCount", 0) + 1);
}

// ---- index runs ------------------------------------------------------------------

int TKELMemailMainForm::RunIndexOperation(const std::string& question, const std::string& caption_format,
                                          const std::string& operation) {
  if (run_in_progress_) return kRunCancelled;
  int result = kRunCancelled;
  plat::NamedMutex lock;
  if (!lock.Create(kIndexingMutexName) || !lock.TryAcquire()) {
    // Another run (the indexer's, or one of another window) holds it.
    SetStatus("The indexes are being updated by another program; try again when it has finished.");
    return kRunCancelled;
  }
  run_in_progress_ = true;
  try {
    const bool yes = options_.confirm ? options_.confirm(question)
                                      : ShowMessageDialog(question, QMessageBox::Question,
                                                          QMessageBox::Yes | QMessageBox::No,
                                                          this) == QMessageBox::Yes;
    if (yes) {
      ResetSearch(true);
      HomeActionExecute();
      TIndexUpdater updater(search_.engine());
      for (const TIndex& i : indexes_) {
        if (i.name == "All") continue;
        char caption[256];
        std::snprintf(caption, sizeof caption, caption_format.c_str(), i.name.c_str());
        updater.AddOperation(operation, i.folder, caption);
      }
      result = options_.run_updater ? options_.run_updater(updater) : updater.Execute(this);
      if (result == kRunFailed) {
        std::string text = "The index run did not complete:";
        for (const std::string& e : updater.errors) text += "\n" + e;
        SetStatus(QString::fromStdString(updater.errors.empty() ? text : updater.errors.front()));
        if (options_.inform)
          options_.inform(text);
        else
          ShowMessageDialog(text, QMessageBox::Warning, QMessageBox::Ok, this);
      } else if (result == kRunDone) {
        for (TIndex& i : indexes_) i.needs_building = false;
      }
      ReloadHome();
    } else {
      if (operation == "CREATE") {
        const std::string text = "Please ensure that the index is updated or rebuilt before searching.";
        if (options_.inform)
          options_.inform(text);
        else
          ShowMessageDialog(text, QMessageBox::Information, QMessageBox::Ok, this);
      }
      result = kRunDeclined;
    }
  } catch (...) {
    run_in_progress_ = false;
    lock.Release();
    lock.Close();
    RunDeferredMessages();
    throw;
  }
  run_in_progress_ = false;
  lock.Release();
  lock.Close();
  RunDeferredMessages();
  return result;
}

void TKELMemailMainForm::UpdateIndexActionExecute() {
  RunIndexOperation(
      "KELM:email.search is about to update your index. This can take a few minutes.\r\nWould you like to continue?",
      "Updating %s index", "UPDATE");
}

void TKELMemailMainForm::RebuildIndexActionExecute() {
  RunIndexOperation(
      "KELM:email.search is about to rebuild your index. This can take a few minutes.\r\nWould you like to continue?",
      "Rebuilding %s index", "REINDEX");
}

// ---- messages, panels and settings -------------------------------------------------

LRESULT TKELMemailMainForm::HandleMessage(MSGID msg, WPARAM wparam) {
  if (run_in_progress_) {
    // Inside an index run the engine is busy with this window's instance:
    // the message waits until the run is over.
    deferred_.emplace_back(msg, wparam);
    return 0;
  }
  switch (msg) {
    case WM_SELECTMAILSTORE:
      if (wparam == 0) index_combo_->setCurrentIndex(FindIndexComboItem("Outlook Emails"));
      if (wparam == 1) index_combo_->setCurrentIndex(FindIndexComboItem("Outlook Express Emails"));
      if (isMinimized()) showNormal();
      raise();
      activateWindow();
      break;
    case WM_INDEXRUNSTARTING:
      ResetSearch(true);
      HomeActionExecute();
      break;
    case WM_INDEXRUNFINISHED:
      HomeActionExecute();
      ReloadHome();
      break;
    default: break;
  }
  return 0;
}

void TKELMemailMainForm::RunDeferredMessages() {
  std::vector<std::pair<MSGID, WPARAM>> pending;
  pending.swap(deferred_);
  for (const auto& [m, w] : pending) HandleMessage(m, w);
}

void TKELMemailMainForm::HomeActionExecute() {
  main_panel_->setCurrentWidget(home_panel_);
  UpdateActions();
}

void TKELMemailMainForm::ResultsActionExecute() {
  main_panel_->setCurrentWidget(results_panel_);
  UpdateActions();
}

HomePageData TKELMemailMainForm::GetHomeData() const {
  HomePageData data;
  bool any_index = false;
  for (const TIndex& i : indexes_) {
    if (i.name == "All") continue;
    const TKELMIndexStatistics s(i.folder);
    any_index = any_index || s.valid;
    data.indexes.push_back({i.caption, s.valid ? s.documents : 0, s.valid ? s.last_updated : -1});
  }
  data.query_count = GetTotalQueryCount();
  data.getting_started = !any_index || data.query_count == 0;
  const std::string notices = GetUserDataFolder() + kNoticesFile;
  struct stat st {};
  if (stat(notices.c_str(), &st) == 0 && S_ISREG(st.st_mode)) data.notices_file = notices;
  return data;
}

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
    html += "<tr><td>" + QString::fromStdString(i.caption).toHtmlEscaped() + "</td><td>" +
            (s.valid ? QString::fromStdString(FormatThousands(s.documents)) + " messages" : QString("not indexed")) +
            "</td></tr>";
  }
  html += "</table><p>Searches so far: " + QString::fromStdString(FormatThousands(GetTotalQueryCount())) + "</p>";
  home_text_->setHtml(html);
}

void TKELMemailMainForm::SetPreviewPaneVisible(bool visible) {
  preview_panel_->setVisible(visible);
  preview_->SetSearch(visible ? &search_ : nullptr);
  results_->SetSearch(&search_);
  Action("PreviewPaneAction")->setChecked(visible);
  UpdateActions();
}

void TKELMemailMainForm::LinkAdvancedClick() {
  const bool open = !advanced_inner_->isHidden();
  advanced_inner_->setVisible(!open);
  advanced_link_->SetCaption(open ? "Advanced >>" : "Advanced <<");
}

void TKELMemailMainForm::KELMDocViewDocumentLoading() {
  if (preview_panel_->isHidden()) return;
  preview_heading_->clear();
  std::shared_ptr<IKELMDocument> d;
  try {
    d = search_.GetDocument(-1);
  } catch (const std::exception&) {
  }
  if (!d) return;
  title_label2_->setText(QString::fromStdString(StripAddressPrefix(FromEngineText(d->GetTitle()).toStdString())));
  filename_label2_->setText(FromEngineText(d->GetFileName()));
  for (QLabel* l : {title_label1_, title_label2_, filename_label1_, filename_label2_}) l->show();
}

void TKELMemailMainForm::NextHitActionExecute() {
  preview_->GoToNextHit(true);
  UpdateActions();
}

void TKELMemailMainForm::PreviousHitActionExecute() {
  preview_->GoToPreviousHit(true);
  UpdateActions();
}

void TKELMemailMainForm::NextDocumentActionExecute() {
  const int rows = search_.Active() ? search_.engine().GetDocumentCount() : 0;
  if (search_.current_row() + 1 < rows) search_.SetCurrentDocument(search_.current_row() + 1);
  UpdateActions();
}

void TKELMemailMainForm::PreviousDocumentActionExecute() {
  if (search_.current_row() > 0) search_.SetCurrentDocument(search_.current_row() - 1);
  UpdateActions();
}

void TKELMemailMainForm::LoadSettings() {
  SettingsBatch batch;
  if (!batch.ok()) {
    SetPreviewPaneVisible(true);
    return;
  }
  const int index = ReadSettingInteger("Index", 0);
  if (index >= 0 && index < index_combo_->count()) index_combo_->setCurrentIndex(index);
  const int type = ReadSettingInteger("SearchType", 0);
  if (type >= 0 && type < 3) search_type_combo_->setCurrentIndex(type);
  SetPreviewPaneVisible(ReadSettingBool("PreviewPane", true));
  const QList<int> sizes = splitter_->sizes();
  const int preview_height = ReadSettingInteger("PreviewPaneHeight", sizes.size() > 1 ? sizes[1] : 0);
  const int bar_width = ReadSettingInteger("SearchBarWidth", search_bar_->width());
  if (bar_width >= 150 && bar_width <= 1000) search_bar_->setFixedWidth(bar_width);
  if (preview_height > 0) splitter_->setSizes({std::max(1, height() - preview_height), preview_height});
  std::array<int32_t, 11> placement{};
  placement_found_ = ReadSettingBinary("Main", placement.data(), kPlacementSize) &&
                     placement[0] == static_cast<int32_t>(kPlacementSize) && placement[9] > placement[7] &&
                     placement[10] > placement[8];
  if (placement_found_) {
    placement_ = QRect(QPoint(placement[7], placement[8]), QPoint(placement[9] - 1, placement[10] - 1));
    placement_maximized_ = placement[2] == kShowMaximized;
  }
  if (!ReadSettingBool("ShowAdvanced", false) && !advanced_inner_->isHidden()) LinkAdvancedClick();
  QFont font = preview_->font();
  font.setFamily(QString::fromStdString(ReadSettingString("FontName", font.family().toStdString())));
  const int size = ReadSettingInteger("FontSize", 8);
  if (size > 0 && size < 200) font.setPointSize(size);
  preview_->setFont(font);
  const int colour = ReadSettingInteger("HitColor", 65535);  // 0x00BBGGRR
  preview_->SetHighlightColor(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
  const int c = ReadSettingInteger("Conflation", 0);
  if (c == 0) {
    search_.options = static_cast<TKELMSearchFlags>(search_.options & ~sfConflate);
  } else {
    search_.options = static_cast<TKELMSearchFlags>(search_.options | sfConflate);
    search_.conflation = static_cast<TKELMSearchConflation>(std::clamp(c - 1, 0, 2));
  }
  EnableNotifications = ReadSettingBool("EnableNotifications", EnableNotifications);
  AutoMenuAssist = ReadSettingBool("AutoMenuAssist", AutoMenuAssist);
  PrintHighlights = ReadSettingBool("PrintHighlights", PrintHighlights);
  const bool indexer_auto = ReadSettingBool("IndexerAuto", true);
  const int32_t sort = ReadSettingInteger("Sort", 8);
  CloseSettingsKey();
  if (!std::getenv("KELM_NO_INDEXER")) SetIndexerAutoStart(indexer_auto, false);
  search_.SortByCode(sort);
}

void TKELMemailMainForm::SaveSettings() {
  SettingsBatch batch;
  if (!batch.ok()) return;
  WriteSettingInteger("Index", index_combo_->currentIndex());
  WriteSettingInteger("SearchType", search_type_combo_->currentIndex());
  const std::array<int32_t, 11> placement = PlacementOf(*this);
  WriteSettingBinary("Main", placement.data(), kPlacementSize);
  WriteSettingInteger("SearchBarWidth", search_bar_->width());
  WriteSettingBool("PreviewPane", Action("PreviewPaneAction")->isChecked());
  const QList<int> sizes = splitter_->sizes();
  if (sizes.size() > 1) WriteSettingInteger("PreviewPaneHeight", sizes[1]);
  WriteSettingBool("ShowAdvanced", !advanced_inner_->isHidden());
  WriteSettingString("FontName", preview_->font().family().toStdString());
  WriteSettingInteger("FontSize", preview_->font().pointSize());
  const QColor h = preview_->HighlightColor();
  WriteSettingInteger("HitColor", h.red() | (h.green() << 8) | (h.blue() << 16));
  WriteSettingInteger("Conflation",
                      (search_.options & sfConflate) ? static_cast<int32_t>(search_.conflation) + 1 : 0);
  WriteSettingInteger("Sort", search_.Sort().GetSortCode());
}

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
