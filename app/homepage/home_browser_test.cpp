// The home page in the real browser under a virtual X server: the page comes
// through the program's scheme, a click on a recent query runs that search in
// a stand-in main window, links to the web go to the desktop's browser, and
// a screenshot is kept for review.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <filesystem>

#include "app/homepage/home_page.h"
#include "app/homepage/kelm_scheme_handler.h"
#include "app/program/user_folders.h"

namespace kelm {
namespace {

// Stands in for the search program's main window: the home page fills it and
// a recent query's link runs that search.
class StandInMainWindow : public QMainWindow {
 public:
  explicit StandInMainWindow(TRecentQueries& recent) : home(recent, this) {
    setCentralWidget(home.view());
    resize(1100, 760);
    home.OnRunQuery = [this](TKELMemailQuery& q) { searches.push_back(q.GetSlot(qsQuery)); };
  }
  THomePage home;
  std::vector<std::string> searches;
};

bool WaitLoaded(QWebEngineView* view, int ms = 60000) {
  bool done = false, ok = false;
  auto c = QObject::connect(view, &QWebEngineView::loadFinished, [&](bool success) {
    done = true;
    ok = success;
  });
  const bool finished = QTest::qWaitFor([&] { return done; }, ms);
  QObject::disconnect(c);
  return finished && ok;
}

TEST(HomeBrowser, PageLoadsAndARecentQueryRunsItsSearch) {
  TRecentQueries recent;
  for (const char* text : {"quarterly report", "invoice from:acme", "team lunch"}) {
    auto q = std::make_unique<TKELMemailQuery>();
    q->SetSlot(qsQuery, text);
    q->SetDocumentCount(static_cast<int32_t>(std::string(text).size() * 37));
    q->SetSearchType(TKELMSearchType::stGoogle);
    q->IndexCaption = "Outlook Emails";
    recent.AddToRecent(std::move(q));
  }
  auto advanced = std::make_unique<TKELMemailQuery>();
  advanced->SetSlot(qsFrom, "ann@example.org");
  advanced->SetSlot(qsSubject, "<script>alert('mail')</script>");
  advanced->SetAdvanced(true);
  advanced->SetSearchType(TKELMSearchType::stCommand);
  recent.AddToRecent(std::move(advanced));

  StandInMainWindow window(recent);
  std::vector<QUrl> external;
  window.home.view()->browserPage()->openExternal = [&](const QUrl& u) { external.push_back(u); };
  const std::string notices = GetUserDataFolder() + "notices.xml";
  ASSERT_TRUE(StoreNoticesFile(R"(<kelm><notices>
    <notice id="n1" title="Version 1.2 is out" date="2026-12-01" url="https://example.org/news"
            description="Faster indexing of large mail folders."/></notices></kelm>)"));
  window.home.OnGetData = [&] {
    HomePageData d;
    d.indexes = {{"Outlook Emails", 48213, ToDayCount(QDateTime::currentDateTime().addDays(-1))},
                 {"Outlook Express Emails", 1520, -1}};
    d.query_count = 1287;
    d.notices_file = notices;
    return d;
  };
  window.show();
  window.home.Navigate();
  ASSERT_TRUE(WaitLoaded(window.home.view()));
  QTest::qWait(500);

  QString html;
  bool got = false;
  window.home.view()->page()->toHtml([&](const QString& h) {
    html = h;
    got = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return got; }, 10000));
  EXPECT_TRUE(html.contains("quarterly report"));
  EXPECT_TRUE(html.contains("&lt;script&gt;"));
  EXPECT_FALSE(html.contains("<script"));

  QDir().mkpath(KELM_SCREENSHOT_DIR);
  const QString shot = KELM_SCREENSHOT_DIR "/home_page.png";
  ASSERT_TRUE(window.grab().save(shot));

  // The page runs no script; the test finds the link's place from the
  // application's own script world and clicks it with the mouse.
  auto rect_of = [&](const char* selector) {
    QVariant result;
    bool done = false;
    window.home.view()->page()->runJavaScript(
        QString("(function(){var r=document.querySelector('%1').getBoundingClientRect();"
                "return [r.left + r.width / 2, r.top + r.height / 2];})()").arg(selector),
        QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
          result = v;
          done = true;
        });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    const QVariantList xy = result.toList();
    return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint(-1, -1);
  };
  QWidget* target = window.home.view()->focusProxy();
  ASSERT_TRUE(target);
  const QPoint query_link = rect_of("a.query");
  ASSERT_GE(query_link.x(), 0);
  QTest::mouseClick(target, Qt::LeftButton, {}, query_link);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.searches.empty(); }, 10000));
  EXPECT_EQ(window.searches.front(), recent[0]->GetSlot(qsQuery));
  EXPECT_TRUE(external.empty());

  // A notice's web link opens in the desktop's browser, never in the view.
  const QPoint web_link = rect_of(".notice h3 a");
  ASSERT_GE(web_link.x(), 0);
  QTest::mouseClick(target, Qt::LeftButton, {}, web_link);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !external.empty(); }, 10000));
  EXPECT_EQ(external.front(), QUrl("https://example.org/news"));
  EXPECT_EQ(window.home.view()->url().scheme(), "kelm");

  // The first run: nothing searched, nothing indexed, the getting-started text.
  recent.ClearRecentQueries();
  window.home.OnGetData = [] {
    HomePageData d;
    d.getting_started = true;
    d.indexes = {{"Outlook Emails", 0, -1}};
    return d;
  };
  window.home.Reload();
  ASSERT_TRUE(WaitLoaded(window.home.view()));
  QTest::qWait(500);
  ASSERT_TRUE(window.grab().save(KELM_SCREENSHOT_DIR "/home_page_first_run.png"));
}

}  // namespace
}  // namespace kelm

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string root = (fs::temp_directory_path() / "kelmweb-XXXXXX").string();
  if (!mkdtemp(root.data())) return 2;
  for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "KELM_SETTINGS_DIR", "KELM_RUNTIME_DIR"}) {
    const fs::path p = fs::path(root) / var;
    fs::create_directories(p);
    setenv(var, p.c_str(), 1);
  }
  setenv("TZ", "UTC", 1);
  setenv("LC_ALL", "C", 1);
  // The scheme must be known before the application exists.
  kelm::RegisterKelmScheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  ::testing::InitGoogleTest(&argc, argv);
  int rc;
  {
    QApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return rc;
}
