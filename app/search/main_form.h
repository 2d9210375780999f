// TKELMemailMainForm: the search program's main window. It lists one index
// per mail store (and "All" when there are several), seeds new index folders
// from the program's resources, runs searches of every type from its search
// bar through the search component into the result list and the preview,
// runs index operations with progress, keeps its settings, and answers the
// messages of the indexer program.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTextBrowser>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/components/kelm_search.h"
#include "app/homepage/home_page.h"
#include "app/homepage/kelm_query.h"
#include "app/program/program_messages.h"
#include "app/program/status_bar_panels.h"
#include "app/program/web_addresses.h"
#include "app/search/mail_locations.h"
#include "app/search/main_form_views.h"
#include "app/views/auto_complete.h"
#include "app/windows/data_object.h"
#include "app/windows/document_form.h"
#include "app/windows/result_export.h"

class QAction;
class QComboBox;
class QDateTimeEdit;
#include <QLabel>
class QLineEdit;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QMenu;
class QTimer;

namespace kelm {

class TAlphaImage;
class THyperlink;
class TIndexUpdater;

struct TIndex {
  std::string name;     // "Outlook", "Outlook Express", "All"
  std::string caption;  // "Outlook Emails", ...
  std::string folder;   // native, ending in "/"; for "All" the others joined by ","
  bool needs_building = false;
};

// " and " + clause appended, or the clause alone when text is empty.
void AppendAndClause(std::string& text, const std::string& clause);

// The status text of a finished search: "Found %s hit%s in %s document%s".
std::string FoundText(int64_t hits, int64_t documents);

// Trims; removes a leading "FROM: " and then "TO: " (any case); trims again.
std::string StripAddressPrefix(const std::string& text);

class TKELMemailMainForm : public QMainWindow {
 public:
  // What the home page shows: the indexes (marked when their last update
  // failed), the searches run, the notices file.
  HomePageData GetHomeData() const;
  // Every hook left empty gets its default when the window is made.
  struct Options {
    // The stores this machine may have. Each is offered when its program is
    // registered (App Paths) or its mail location was chosen; when none is,
    // every store here is offered and the first start asks for locations.
    bool outlook = true;
    bool outlook_express = true;
    std::vector<std::string> arguments;  // the command line after the program
    // Asks a question (Yes/No); default: a message box.
    std::function<bool(const std::string& text)> confirm;
    // Shows information (OK); default: a message box.
    std::function<void(const std::string& text)> inform;
    // Shows a warning (OK); default: inform when it is given, else a warning box.
    std::function<void(const std::string& text)> warn;
    // Shows what the program indexes and where each store's mail is (the
    // kept or found locations), for the user to change; true when accepted,
    // with the choices in stores. Default: the mail-locations window.
    std::function<bool(std::vector<TStoreLocation>& stores, bool first_start)> ask_locations;
    // Where the first start looks for mail (empty: the home folder).
    std::string mail_search_folder;
    // Starts the index run of an updater (default: its modal window).
    std::function<int(TIndexUpdater& updater)> run_updater;
    // Ask where an export goes (empty: not confirmed); default: the save
    // dialog and the folder dialog.
    std::function<std::string()> ask_export_file;
    std::function<std::string()> ask_export_folder;
    // Shows a context menu at a screen point; default: ShowXPPopupMenu.
    std::function<void(QMenu& menu, QPoint at)> popup;
    bool beep = true;
    // The home page in the web view; off, or on the offscreen platform, a
    // plain text panel stands in (the web view needs a display).
    bool web_home = true;
    // Where the home page's notices come from (empty: never fetched).
    std::string update_location = kNoticesLocation;
  };
  explicit TKELMemailMainForm(Options options, QWidget* parent = nullptr);
  ~TKELMemailMainForm() override;

  // Start-up, in the order the program block runs them.
  void FormCreate();
  void FormReady();

  void AddIndex(const std::string& exe_path, const std::string& name, const std::vector<TIndexFile>& table,
                const std::string& caption);
  void SearchNowActionExecute();
  bool RunQuery(TKELMemailQuery& query, bool restore_fields);
  void KELMSearchActivate();
  void ShowNoResults(bool searching);
  // What the no-results panel says: nothing found (with suggestions), a query
  // the engine refused (with its text), no index built yet, or an index that
  // cannot be searched (heading and advice of its own, with the engine's
  // numbered error; a rebuild offered where one mends it).
  enum class TNoResultsKind { kNothingFound, kQueryError, kNoIndex, kIndexFault };
  void SetNoResultsKind(TNoResultsKind kind, const QString& detail = {}, const QString& heading = {},
                        bool offer_rebuild = false);
  TNoResultsKind NoResultsKind() const { return no_results_kind_; }
  void ResetSearch(bool clear_fields);
  // An index run closes the search and keeps what the user was doing (the
  // search, its selection, the list's scroll position); after the run the
  // search runs again in place. With no search shown the run ends on home.
  void KeepSearchForRun();
  // The index folders in an engine text as this system writes them.
  std::string NativeFolderNames(std::string text) const;
  void RestoreSearchAfterRun();
  void DatesComboBoxChange();
  void SelectDateRange(int entry);
  void SearchTypeComboBoxChange();
  bool SearchNowActionUpdate() const;
  void OnMenuAssistedMenuClick(int image_index);
  void AddToQueryHistory(const std::string& text);
  std::string FindIndexFolder(const std::string& caption) const;
  std::string FindIndexCaption(const std::string& folder) const;
  int FindIndexComboItem(const std::string& caption) const;
  static int32_t GetTotalQueryCount();
  static void IncTotalQueryCount();

  // Index runs: 1 done, 2 cancelled or the lock is held, 3 failed, 7 declined.
  // An empty question runs without asking; stores, when given, limits the
  // run to the indexes of those names.
  int RunIndexOperation(const std::string& question, const std::string& caption_format, const std::string& operation,
                        const std::vector<std::string>* stores = nullptr);
  // The first creation of every store's index, with its question.
  int CreateIndexActionExecute();
  void UpdateIndexActionExecute();
  void RebuildIndexActionExecute();
  bool index_run_in_progress() const { return run_in_progress_; }

  // Where the stores' mail lives: asked at the first start, changeable from
  // the menu; kept in the settings store and in each index's KELM.MAL.
  // first_start: the welcome form of the window, the stores' found mail
  // where none is kept. Keeps what was chosen; true when accepted, with the
  // names of the stores that have a location in *located.
  bool AskMailLocations(bool first_start, std::vector<std::string>* located = nullptr);
  // The window from the Tools menu; a change offers to bring the index up to date.
  void MailLocationActionExecute();
  static bool SaveMailLocation(const std::string& store, const std::string& index_folder,
                               const TMailLocation& location);
  static TMailLocation StoredMailLocation(const std::string& store);
  // TMailLocations::SeedIndexFolder.
  static bool SeedIndexFolder(const std::string& store, const std::string& folder, bool& needs_building);

  // Settings and messages.
  void LoadSettings();
  void SaveSettings();
  LRESULT HandleMessage(MSGID msg, WPARAM wparam);
  void HomeActionExecute();
  void ResultsActionExecute();
  void SetPreviewPaneVisible(bool visible);
  void LinkAdvancedClick();
  void KELMDocViewDocumentLoading();
  // What the preview and the viewers show for a message the engine could not
  // open: its mail store named, and what to do.
  static QString DescribeDocumentFailure(const std::string& failure, IKELMDocument* document);
  void NextHitActionExecute();
  void PreviousHitActionExecute();
  void NextDocumentActionExecute();
  void PreviousDocumentActionExecute();
  void UpdateActions();
  // Next Hit and Previous Hit by what the preview has in view.
  void UpdateHitActions();
  void SearchHelpImageClick();
  void UpSellLinkClick();
  // The browser's status text (a hovered link of the home page) as the
  // status bar shows it; nothing while the results are shown.
  void WebBrowserExStatusTextChange(const QString& text);
  static QString HomeStatusText(const QString& text);
  // A menu of the menu bar opens or closes.
  void ActionMainMenuBarEnterMenuLoop();
  void ActionMainMenuBarExitMenuLoop();

  // The results leaving the list, and the viewer windows.
  void KELMSearchResultsDblClick();
  void CloseAllItemsActionExecute();
  void ExportFileActionExecute();
  void ExportFolderActionExecute();
  void CopyResultsToClipboard();
  // The result list's menu at a point of the list's viewport (none on the
  // column header) and of the preview.
  void KELMSearchResultsContextPopup(QPoint at);
  void KELMDocViewContextPopup(QPoint at);
  const std::vector<QPointer<TDocumentForm>>& viewers() const { return viewers_; }
  QMenu* ResultsPopupMenu() const { return results_popup_; }
  TDragSource* ResultsDragSource() const { return drag_source_; }
  // The program's captions and choice of the result list's columns.
  static void KELMSearchGetColumnName(int type, std::string& caption);
  static bool KELMSearchEnableColumn(int type);
  // The program's column set, in its order.
  static void KELMSearchResultsResetColumns(TKELMSearchResults& list);
  // Reset column order.
  void ResetColumnOrder() { results_->ResetColumns(); }

  // Parts, for tests and the program.
  const std::vector<TIndex>& indexes() const { return indexes_; }
  TKELMSearch& search() { return search_; }
  TAutoCompleteComboBox* QueryComboBox() const { return query_combo_; }
  QComboBox* IndexComboBoxEx() const { return index_combo_; }
  QComboBox* SearchTypeComboBox() const { return search_type_combo_; }
  QComboBox* DatesComboBox() const { return dates_combo_; }
  QLineEdit* ToEdit() const { return to_edit_; }
  QLineEdit* FromEdit() const { return from_edit_; }
  QLineEdit* SubjectEdit() const { return subject_edit_; }
  QDateTimeEdit* StartDatePicker() const { return start_picker_; }
  QDateTimeEdit* EndDatePicker() const { return end_picker_; }
  QWidget* AdvancedPanel() const { return advanced_inner_; }
  THyperlink* AdvancedLink() const { return advanced_link_; }
  QPushButton* SearchNowButton() const { return search_now_button_; }
  TMainResults* Results() const { return results_; }
  TMainPreview* Preview() const { return preview_; }
  QWidget* HomePanel() const { return home_panel_; }
  QWidget* ResultsPanel() const { return results_panel_; }
  QWidget* NoResultsPanel() const { return no_results_panel_; }
  QLabel* NoResultsHeading() const { return no_results_heading_; }
  QLabel* NoResultsDetail() const { return no_results_detail_; }
  QPushButton* IndexNowButton() const { return index_now_button_; }
  QPushButton* RebuildNowButton() const { return rebuild_now_button_; }
  THyperlink* UpSellLink() const { return up_sell_link_; }
  TAlphaImage* SearchHelpImage() const { return search_help_image_; }
  QLabel* PreviewHeading() const { return preview_heading_; }
  QLabel* TitleLabel2() const { return title_label2_; }
  QLabel* FilenameLabel2() const { return filename_label2_; }
  QString StatusText() const;
  QAction* Action(const char* name) const;
  QMenu* OperatorMenu() const { return operator_menu_; }
  QTimer* MenuAssistedTimer() const { return menu_assist_timer_; }
  int home_reloads() const { return home_reloads_; }
  THomePage* home_page() const { return home_page_.get(); }
  TRecentQueries& recent_queries() { return recent_; }
  bool ready() const { return ready_; }
  ProgramWindow* program_window() const { return window_.get(); }
  // The process-wide switches of the options.
  static bool AutoMenuAssist, EnableNotifications, PrintHighlights;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetDefaultHooks();
  void BuildWindow();
  // The parts of the window, each a group of widgets of its own.
  QWidget* BuildSearchBar(QWidget* parent);
  QWidget* BuildAdvancedPanel(QWidget* bar);
  void BuildHomePanel();
  void BuildResultsPanel();
  QWidget* BuildPreviewHeading(QWidget* parent);
  void ConnectWindow();
  void BuildQueryAssist();
  void BuildNoResultsPanel();
  void BuildActions();
  // The default columns sized to the list: fixed columns hold their caption
  // and the sort arrow, the text columns share the rest.
  void FitDefaultColumns();
  void BuildResultsRoutes();
  void UpdateTargetActions();
  void ShowPopup(QMenu& menu, QPoint at);
  void ExportSelected(const std::string& target, bool per_message);
  void ReloadHome();
  void SetStatus(const QString& text);
  void ArmMenuAssistTimer(bool start);
  void MenuAssistedTimerTimer();
  void RunDeferredMessages();
  QAction* AddAction(const char* name, const QString& caption, const QKeySequence& shortcut = {});

  Options options_;
  std::vector<TIndex> indexes_;
  TKELMSearch search_;
  std::unique_ptr<ProgramWindow> window_;
  std::vector<std::pair<MSGID, WPARAM>> deferred_;  // messages that came during an index run
  bool run_in_progress_ = false;
  std::unique_ptr<TKELMemailQuery> last_query_;  // the search the list shows
  struct TKeptSearch {
    std::unique_ptr<TKELMemailQuery> query;
    std::vector<int32_t> documents;  // selected, the current one first
    int scroll = 0;
  };
  std::unique_ptr<TKeptSearch> kept_;
  bool ready_ = false;
  bool no_results_shown_ = false;
  bool default_columns_ = false;  // no stored layout: fitted when first shown
  bool placement_found_ = false;
  bool placement_maximized_ = false;
  QRect placement_;
  int home_reloads_ = 0;

  QWidget* search_bar_ = nullptr;
  TAutoCompleteComboBox* query_combo_ = nullptr;
  QComboBox* index_combo_ = nullptr;
  QComboBox* search_type_combo_ = nullptr;
  QComboBox* dates_combo_ = nullptr;
  QLineEdit* to_edit_ = nullptr;
  QLineEdit* from_edit_ = nullptr;
  QLineEdit* subject_edit_ = nullptr;
  QDateTimeEdit* start_picker_ = nullptr;
  QDateTimeEdit* end_picker_ = nullptr;
  QLabel* start_label_ = nullptr;
  QLabel* end_label_ = nullptr;
  QWidget* advanced_inner_ = nullptr;
  THyperlink* advanced_link_ = nullptr;
  QPushButton* search_now_button_ = nullptr;
  QPushButton* reset_button_ = nullptr;
  QToolButton* menu_assist_button_ = nullptr;
  QStackedWidget* main_panel_ = nullptr;
  QWidget* home_panel_ = nullptr;
  QTextBrowser* home_text_ = nullptr;  // without the web view
  TRecentQueries recent_;
  std::unique_ptr<THomePage> home_page_;
  QWidget* results_panel_ = nullptr;
  QSplitter* splitter_ = nullptr;
  TMainResults* results_ = nullptr;
  QWidget* preview_panel_ = nullptr;
  QLabel* preview_heading_ = nullptr;
  QLabel* title_label1_ = nullptr;
  QLabel* title_label2_ = nullptr;
  QLabel* filename_label1_ = nullptr;
  QLabel* filename_label2_ = nullptr;
  TMainPreview* preview_ = nullptr;
  QWidget* no_results_panel_ = nullptr;
  QLabel* no_results_heading_ = nullptr;
  QLabel* no_results_detail_ = nullptr;
  QPushButton* index_now_button_ = nullptr;
  QPushButton* rebuild_now_button_ = nullptr;
  std::vector<QWidget*> no_results_suggestions_;
  TNoResultsKind no_results_kind_ = TNoResultsKind::kNothingFound;
  THyperlink* up_sell_link_ = nullptr;
  TAlphaImage* search_help_image_ = nullptr;
  QLabel* status_label_ = nullptr;
  TSavedStatusBarPanels saved_panels_;  // while a menu is open
  QMenu* operator_menu_ = nullptr;
  QTimer* menu_assist_timer_ = nullptr;
  QMenu* results_popup_ = nullptr;
  std::vector<QPointer<TDocumentForm>> viewers_;  // an entry may be empty or hidden
  TDragSource* drag_source_ = nullptr;
  std::unique_ptr<TEngineExportSource> drag_data_source_;
  std::unique_ptr<TResultExport> drag_export_;  // the rows of the drag under way
};

}  // namespace kelm
