/*
 * Builds the home page and carries out the commands that come back from it. A request reaches the
 * provider, whose data callback has FillHomeData write the indexes, recent queries and notices
 * into the page's document. A command goes the other way, through a queued call to RunAction,
 * which runs a query or changes the stored state and reloads so that the page is built again.
 * Downloaded notices pass through StoreNoticesFile before a reload shows them.
 */
#include "app/homepage/home_page.h"

#include <QApplication>
#include <QFile>
#include <QMetaObject>
#include <QSaveFile>
#include <QWebEngineProfile>

#include "app/homepage/kelm_scheme_handler.h"
#include "app/program/program_settings.h"
#include "app/program/user_folders.h"
#include "platform/registry/registry.h"

namespace kelm {

namespace {

// The notices the user dismissed, below the settings. Appended: gcc 12 warns
// falsely (array-bounds) of a literal added to a temporary.
std::string NoticesKey() { return std::string(kSettingsKey).append("\\NOTICES"); }

}  // namespace

// A resource that cannot be opened and an archive that cannot be read both end as null, so callers
// have one failure to test for.
std::unique_ptr<TResourceFileReader> OpenHomeResources() {
  QFile f(kHomeArchiveResource);
  if (!f.open(QIODevice::ReadOnly)) return nullptr;
  try {
    return std::make_unique<TResourceFileReader>(f.readAll().toStdString());
  } catch (const ArchiveError&) {
    return nullptr;
  }
}

void FillHomeData(xmlDocPtr doc, const HomePageData& data, TRecentQueries& recent, const QDateTime& now) {
  TKELMEmailHomeData home(doc, data.getting_started ? kHomeGettingStarted : 0, data.query_count, now);
  // The dismissed key is opened ahead of LoadNoticesFile because the notices are filtered against
  // it.
  home.OpenDismissedKey(NoticesKey());
  for (const auto& index : data.indexes) home.AddIndex(index.name, index.count, index.last_update, index.problem);
  // Places fill from the front, so empty ones give null and are skipped.
  for (int i = 0; i < TRecentQueries::kPlaces; ++i)
    if (TKELMemailQuery* q = recent[i]) home.AddQuery(*q);
  if (!data.notices_file.empty()) home.LoadNoticesFile(data.notices_file);
}

THomePage::THomePage(TRecentQueries& recent, QWidget* parent)
    : recent_(recent), profile_(MakeKelmProfile(nullptr)) {
  view_ = new TWebBrowserEx(profile_, kMainWindowBrowserFlags, parent);
  provider_.SetReader(OpenHomeResources());
  provider_.OnRequestData = [this](TStartProvider&, xmlDocPtr doc) {
    FillHomeData(doc, OnGetData ? OnGetData() : HomePageData{}, recent_, QDateTime::currentDateTime());
  };
  provider_.OnAction = [this](TStartProvider&, const std::string& action, const std::vector<std::string>& params) {
    // Not inside the browser's request: the command may reload the page.
    QPointer<TWebBrowserEx> view = view_;
    // The view is the context object: Qt drops the queued call if the view is destroyed first. As
    // the destructor deletes the view, no pending command can reach a destroyed page.
    QMetaObject::invokeMethod(
        view_.data(), [this, view, action, params] { if (view) RunAction(action, params); }, Qt::QueuedConnection);
  };
  provider_.OnUpdate = [this](TStartProvider&, const std::string& url, const std::string& body) {
    std::string error;
    if (StoreNoticesFile(body, &error)) {
      Reload();
      return;
    }
    // As a failed download: a beep, and the reason for whoever reads the log.
    QApplication::beep();
    qWarning("KELMemail: the notices from %s were not kept: %s", url.c_str(), error.c_str());
  };
  provider_.SetActive(true);
}

THomePage::~THomePage() {
  // Made inactive first, while the view and the profile still exist. The view may already be gone
  // with its parent widget; the QPointer is then null and the delete does nothing.
  provider_.SetActive(false);
  // The profile must outlive its pages: the view (and its page) go first.
  delete view_.data();
  delete profile_;
}

void THomePage::Navigate() { view_->load(QUrl(QString::fromStdString(provider_.GetRootURL()) + "/")); }

void THomePage::Reload() { Navigate(); }

void THomePage::RunAction(const std::string& action, const std::vector<std::string>& params) {
  if (action == "query") {
    // The id may belong to a query that has since left the list; the lookup then gives null and
    // the click has no effect.
    TKELMemailQuery* q = params.empty() ? nullptr : recent_.FindRecentQuery(params[0]);
    if (q && OnRunQuery) OnRunQuery(*q);
  } else if (action == "clear_queries") {
    recent_.ClearRecentQueries();
    // Saving the emptied list deletes the stored values; without it the old queries would return
    // at the next load.
    recent_.SaveRecentQueries();
    Reload();
  } else if (action == "dismiss_notice" && !params.empty() && !params[0].empty()) {
    DismissNotice(params[0]);
    Reload();
  }
}

void DismissNotice(const std::string& id) {
  plat::RegKey key;
  if (key.Create(plat::RegRoot::kCurrentUser, NoticesKey()) == plat::kRegOk)
    key.WriteString(id, "");
}

bool StoreNoticesFile(const std::string& body, std::string* error) {
  auto fail = [error](const char* why) {
    if (error) *error = why;
    return false;
  };
  // Read as the page reads it; only what it can show replaces the notices kept.
  bool readable = false;
  if (xmlDocPtr scratch = xmlNewDoc(BAD_CAST "1.0")) {
    {
      // The inner block ends the check's life before xmlFreeDoc, since it was built on that
      // document.
      TKELMEmailHomeData check(scratch, 0, 0);
      readable = check.LoadNotices(body);
    }
    xmlFreeDoc(scratch);
  }
  if (!readable) return fail("not a well-formed notices file");
  QSaveFile f(QString::fromStdString(GetUserDataFolder() + kNoticesFile));
  if (!f.open(QIODevice::WriteOnly)) return fail("the file cannot be written");
  f.write(body.data(), static_cast<qint64>(body.size()));
  // QSaveFile writes to a temporary file and replaces the old one only here. An earlier write
  // error makes commit fail too, which is why write's own result is not tested.
  if (!f.commit()) return fail("the file cannot be written");
  return true;
}

}  // namespace kelm
