// The main window's start-up: the indexes of the stores offered, the first
// show, and the question where each store's mail is.

#include <QComboBox>
#include <QDateTimeEdit>
#include <QTextBrowser>
#include <QTimer>

#include "app/components/text_routines.h"
#include "app/program/program_dialogs.h"
#include "app/program/program_settings.h"
#include "app/program/program_text.h"
#include "app/program/user_folders.h"
#include "app/search/main_form.h"
#include "app/windows/splash_form.h"

namespace kelm {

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
  if (offer_ol) AddIndex(outlook_exe, kOutlookStore, TMailLocations::Seeds(kOutlookStore), "Outlook Emails");
  if (offer_oe) AddIndex(oe_exe, kOutlookExpressStore, TMailLocations::Seeds(kOutlookExpressStore), "Outlook Express Emails");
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
    CreateIndexActionExecute();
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

void TKELMemailMainForm::AskMailLocations(bool always) {
  for (const TIndex& index : indexes_) {
    if (index.name == "All" || index.folder.empty()) continue;
    const TMailLocation stored = StoredMailLocation(index.name);
    if (!always && (!stored.files.empty() || !stored.folder.empty())) continue;
    const TMailLocation chosen = options_.ask_location(index.name);
    if (chosen.files.empty() && chosen.folder.empty()) continue;  // not chosen: asked again next time
    if (!SaveMailLocation(index.name, index.folder, chosen))
      SetStatus(QString("The mail location of %1 could not be kept").arg(QString::fromStdString(index.name)));
  }
}

}  // namespace kelm
