// The main window's start-up: the indexes of the stores offered, the first
// show, and the question where each store's mail is.

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLayout>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTimer>

#include "app/components/text_routines.h"
#include "app/program/program_dialogs.h"
#include "app/program/program_settings.h"
#include "app/program/program_text.h"
#include "app/program/user_folders.h"
#include "app/search/index_statistics.h"
#include "app/search/main_form.h"
#include "app/windows/splash_form.h"

namespace kelm {

// "All" joins the folders of the entries added so far, so it has to be added last. It goes to the
// top of the combo box but to the end of indexes_: with two stores the box reads All, first,
// second while indexes_ holds first, second, All. A position in one is therefore not a position in
// the other.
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
    if (!index.folder.empty()) {
      SeedIndexFiles(index.folder, table, index.needs_building);
      // A first creation that failed is offered again, not left for good.
      if (IndexHoldsAFailedFirstRun(index.folder)) index.needs_building = true;
    }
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
  // Here the options alone decide, so a store switched off in them is still left out.
  if (!offer_ol && !offer_oe) {
    offer_ol = options_.outlook;
    offer_oe = options_.outlook_express;
  }
  if (offer_ol) AddIndex(outlook_exe, kOutlookStore, TMailLocations::Seeds(kOutlookStore), "Outlook Emails");
  if (offer_oe) AddIndex(oe_exe, kOutlookExpressStore, TMailLocations::Seeds(kOutlookExpressStore), "Outlook Express Emails");
  // With one store "All" would only repeat it, so the joint entry needs at least two.
  if (indexes_.size() > 1) AddIndex("", "All", {}, "All Emails");
  query_combo_->LoadHistory(plat::RegRoot::kCurrentUser, kSettingsKey, "Query");
  if (!results_->LoadColumnsFromRegistry(plat::RegRoot::kCurrentUser, kSettingsKey, "Results", true)) {
    results_->ResetColumns();
    default_columns_ = true;
  }
  // Loading the history must not leave an old query in the box, so both the selection and the edit
  // text are cleared.
  query_combo_->setCurrentIndex(-1);
  query_combo_->clearEditText();
  search_.SetKELMPath(ProgramDataFolder());
  search_.engine().Open(ProgramDataFolder(), "");
  recent_.LoadRecentQueries();
  if (home_text_)
    home_text_->setHtml("<h2>KELM:email.search</h2><p>Type your search on the left and press Search Now.</p>");
  // A zero timer fires once control is back in the event loop, so FormReady runs after the dates
  // below have been set, although it is asked for before them.
  QTimer::singleShot(0, this, [this] { FormReady(); });  // the posted form-ready message
  dates_combo_->setCurrentIndex(0);
  DatesComboBoxChange();
  start_picker_->setDateTime(QDateTime::currentDateTime());
  end_picker_->setDateTime(QDateTime::currentDateTime());
}

// Finishes the start in a fixed order: stored settings, then the command-line argument, then
// placement and show, and the mail question last, over a window already visible.
void TKELMemailMainForm::FormReady() {
  LoadSettings();
  SearchTypeComboBoxChange();
  if (!options_.arguments.empty()) {
    const std::string arg = options_.arguments[0];
    // Runs after LoadSettings so that the argument wins over the stored index. An argument that is
    // neither of the two leaves the stored choice.
    if (SameText(arg, "/mso"))
      index_combo_->setCurrentIndex(FindIndexComboItem("Outlook Emails"));
    else if (SameText(arg, "/msoe"))
      index_combo_->setCurrentIndex(FindIndexComboItem("Outlook Express Emails"));
  }
  bool needs_building = false;
  for (const TIndex& i : indexes_) needs_building = needs_building || i.needs_building;
  ReloadHome();
  ShowSplash(false);
  // RestoreWindowPlacement: the kept placement when there is one, else centred.
  if (placement_found_) {
    // The normal rectangle is set before the maximised state, so leaving that state later returns
    // the window to the kept size.
    setGeometry(placement_);
    if (placement_maximized_) setWindowState(windowState() | Qt::WindowMaximized);
  } else {
    CenterForm(this);
  }
  show();
  UpdateActions();
  // Set before the question below, so ready() is already true while the mail locations are being
  // asked for.
  ready_ = true;
  if (needs_building) {
    // One window says what is indexed and where the mail is; accepting it
    // is the answer to the first creation's question.
    std::vector<std::string> located;
    // There are three outcomes: declined gives a reminder, accepted with no usable store gives a
    // notice, and otherwise a run starts for the stores in located alone. The run gets an empty
    // question because accepting was the consent.
    if (!AskMailLocations(true, &located)) {
      options_.inform("Please ensure that the index is updated or rebuilt before searching.");
    } else if (located.empty()) {
      options_.inform("No mail location was chosen, so nothing was indexed. Choose Mail Locations on the Tools menu "
                      "when you know where your mail is.");
    } else {
      RunIndexOperation("", "Initializing %s index", "CREATE", &located);
    }
  }
  if (home_page_) home_page_->provider().SetEnableUpdates(EnableNotifications);
  query_combo_->setFocus();
}

TMailLocation TKELMemailMainForm::StoredMailLocation(const std::string& store) { return TMailLocations::Stored(store); }

bool TKELMemailMainForm::SaveMailLocation(const std::string& store, const std::string& index_folder,
                                          const TMailLocation& location) {
  return TMailLocations::Save(store, index_folder, location);
}

bool TKELMemailMainForm::SeedIndexFolder(const std::string& store, const std::string& folder, bool& needs_building) {
  return TMailLocations::SeedIndexFolder(store, folder, needs_building);
}

// Shows the stores with their locations, then saves those that were changed. Returns false when
// there is no store to ask about or the window was declined; a location that could not be kept is
// reported but still gives true. The stores worth indexing are added to located when the caller
// passes it.
bool TKELMemailMainForm::AskMailLocations(bool first_start, std::vector<std::string>* located) {
  std::vector<TStoreLocation> stores;
  for (const TIndex& index : indexes_) {
    // The joint entry holds a comma-joined list of folders and is no store of its own, so it has
    // no mail location.
    if (index.name == "All" || index.folder.empty()) continue;
    TStoreLocation s{index.name, index.caption, index.folder, StoredMailLocation(index.name), false};
    // The disk is searched only on a first start and only for a store with nothing stored, so a
    // kept location is not replaced by a found one.
    if (first_start && s.location.files.empty() && s.location.folder.empty()) {
      s.location = TMailLocations::Found(index.name, options_.mail_search_folder);
      s.found = !s.location.files.empty() || !s.location.folder.empty();
    }
    stores.push_back(std::move(s));
  }
  if (stores.empty()) return false;
  if (!options_.ask_locations(stores, first_start)) return false;
  for (size_t i = 0; i < stores.size(); ++i) {
    const TStoreLocation& s = stores[i];
    const bool chosen = !s.location.files.empty() || !s.location.folder.empty();
    // A store whose program is registered may find its mail without one.
    const bool registered = !GetAppPath(s.store == kOutlookStore ? "outlook.exe" : "msimn.exe").empty();
    if (located && (chosen || registered)) located->push_back(s.store);
    const TMailLocation before = StoredMailLocation(s.store);
    // An unchanged location is not written again.
    if (s.location.files == before.files && s.location.folder == before.folder) continue;
    if (!SaveMailLocation(s.store, s.index_folder, s.location)) {
      const QString text = QString("The mail location of %1 could not be kept.").arg(QString::fromStdString(s.caption));
      SetStatus(text);
      options_.warn(text.toStdString());
    }
  }
  return true;
}

void TKELMemailMainForm::MailLocationActionExecute() {
  // Filled under the same test that the comparing loop below uses, so entry n of this list and the
  // n-th store of that loop are the same store. Change one test and the other must follow.
  std::vector<TMailLocation> before;
  for (const TIndex& index : indexes_)
    if (index.name != "All" && !index.folder.empty()) before.push_back(StoredMailLocation(index.name));
  if (!AskMailLocations(false)) return;
  size_t n = 0;
  bool changed = false;
  for (const TIndex& index : indexes_) {
    if (index.name == "All" || index.folder.empty()) continue;
    const TMailLocation now = StoredMailLocation(index.name);
    changed = changed || now.files != before[n].files || now.folder != before[n].folder;
    ++n;
  }
  if (!changed) return;
  bool built = false;
  // One built index is enough to offer an update; only when no store has one is a creation offered
  // instead.
  for (const TIndex& index : indexes_)
    if (index.name != "All") built = built || IndexIsBuilt(index.folder);
  if (built)
    RunIndexOperation("Your mail locations have changed. Would you like to update your index now?",
                      "Updating %s index", "UPDATE");
  else
    CreateIndexActionExecute();
}

}  // namespace kelm
