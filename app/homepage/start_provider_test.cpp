/*
 * Drives the home page provider and its notices download through real protocol requests and a
 * small HTTP server on the loopback interface. The Provider fixture activates a provider, so
 * StartProtocolRequest reaches its page, action and file handlers, and a test changes the
 * fixture's data and asks for the page again. Download results are queued to the main thread, so
 * those tests run the event loop with qWaitFor until the answer has come. Several tests share
 * notices.xml in the user data folder, and those that depend on it remove or rewrite it first.
 */
#include "app/homepage/start_provider.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <thread>

#include "app/homepage/home_page.h"
#include "app/homepage/update_download.h"
#include "app/program/program_settings.h"
#include "app/program/user_folders.h"
#include "platform/registry/registry.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// An HTTP server on 127.0.0.1 with a canned answer to every request; a
// connection that sends no request (a connection check) gets none.
class LoopbackServer {
 public:
  // Binds port 0, so the kernel picks a free port, which getsockname then reads back for url().
  // The socket listens before the thread starts, so a client may connect as soon as the
  // constructor returns.
  LoopbackServer(int status, std::string body) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 4);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Connections are served one after another: a client that stays connected without finishing
    // its request holds up the next one.
    thread_ = std::thread([this, status, body = std::move(body)] {
      for (;;) {
        const int c = accept(fd_, nullptr, nullptr);
        // The way out of the loop: accept fails once the destructor has shut the socket down.
        if (c < 0) return;
        // Counted before anything is read, so a connection that sends no request counts too.
        ++connections_;
        char buf[4096];
        std::string request;
        // The header block may arrive in several pieces, so this reads on until the blank line
        // that ends it. A client that closes early gives n = 0 and leaves the request incomplete,
        // hence unanswered.
        while (request.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = read(c, buf, sizeof buf);
          if (n <= 0) break;
          request.append(buf, static_cast<size_t>(n));
        }
        if (request.find("\r\n\r\n") != std::string::npos) {
          // Stored before the reply goes out, so a test that has seen the answer finds the request
          // here.
          request_ = request;
          // Clients go by the number, so the reason phrase can be anything. Content-Length lets
          // the client know when the body is complete, and MSG_NOSIGNAL keeps a client that stops
          // reading early from ending the test program with SIGPIPE.
          const std::string reply = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
          (void)!send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        close(c);
      }
    });
  }
  // The order matters: shutdown wakes the blocked accept, join waits for the thread to leave its
  // loop, and only then is the descriptor closed, so the thread cannot accept on a number that has
  // been given to something else.
  ~LoopbackServer() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/updates/notices.xml"; }
  std::string request_;
  // Atomic because a test polls it while the server thread counts.
  std::atomic<int> connections_{0};

 private:
  int fd_;
  int port_ = 0;
  std::thread thread_;
};

// The page is filled from data and recent at the moment of each request, so a test can change
// either between two calls of Page(). Actions are only recorded, not carried out.
struct Provider : ::testing::Test {
  TStartProvider provider;
  TRecentQueries recent;
  HomePageData data;
  std::vector<std::pair<std::string, std::vector<std::string>>> actions;
  void SetUp() override {
    provider.SetReader(OpenHomeResources());
    provider.OnRequestData = [this](TStartProvider&, xmlDocPtr doc) {
      FillHomeData(doc, data, recent, QDateTime::currentDateTime());
    };
    provider.OnAction = [this](TStartProvider&, const std::string& a, const std::vector<std::string>& p) {
      actions.emplace_back(a, p);
    };
    // Comes last, so that the reader and the callbacks are in place before a request can arrive.
    provider.SetActive(true);
  }
  // Asks through the protocol instead of calling the provider, so the URL's parsing, the choice of
  // action and the transform are all part of what is tested.
  std::string Page() {
    ProtocolAnswer a = StartProtocolRequest("kelm://today/");
    EXPECT_EQ(a.status, ProtocolAnswer::kOk) << a.error;
    EXPECT_EQ(a.content_type, "text/html");
    return a.content;
  }
};

TEST_F(Provider, PageLinksEachRecentQueryAndEscapesMailText) {
  for (const char* text : {"budget 2026", "from:ann", "lunch"}) {
    auto q = std::make_unique<TKELMemailQuery>();
    q->SetSlot(qsQuery, text);
    q->SetDocumentCount(12);
    recent.AddToRecent(std::move(q));
  }
  // This query has no qsQuery text, so the page has to name it by something else, and its subject
  // holds the characters that matter in HTML text and attributes.
  auto hostile = std::make_unique<TKELMemailQuery>();
  hostile->SetSlot(qsSubject, "<script>alert(1)</script>\"'&");
  hostile->SetAdvanced(true);
  recent.AddToRecent(std::move(hostile));
  data.indexes = {{"Outlook Emails", 1234, -1}};
  const std::string html = Page();
  for (int i = 0; i < 4; ++i) {
    // The id's braces are written escaped in the link.
    const std::string id = QUrl::toPercentEncoding(QString::fromStdString(recent[i]->Id())).toStdString();
    EXPECT_NE(html.find("href=\"action/query/" + id + "\""), std::string::npos) << id;
  }
  EXPECT_NE(html.find(">budget 2026</a>"), std::string::npos);
  EXPECT_NE(html.find(">Advanced search</a>"), std::string::npos);  // a fields-only search
  // Looks at the whole page, so the template may not bring a script element of its own either.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("Outlook Emails"), std::string::npos);
  EXPECT_NE(html.find("href=\"action/clear_queries\""), std::string::npos);
  // The getting_started flag is not touched here, so its section must stay out; the next test sets
  // it.
  EXPECT_EQ(html.find("Getting started"), std::string::npos);
}

TEST_F(Provider, FirstRunShowsGettingStarted) {
  data.getting_started = true;
  EXPECT_NE(Page().find("Getting started"), std::string::npos);
}

// First a well-formed file with unwelcome content, then files that cannot be parsed. In both cases
// the page itself must still come out.
TEST_F(Provider, NoticesRenderEscapedAndMalformedFilesAreLeftOut) {
  const std::string file = GetUserDataFolder() + "notices.xml";
  data.notices_file = file;
  QFile f(QString::fromStdString(file));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The XML parser turns the &lt; of the first title into a plain <, so the template receives <img
  // src=x> and has to escape it again on output.
  f.write(R"x(<kelm><notices>
    <notice id="n1" title="&lt;img src=x&gt;" date="2026-01-02" url="javascript:alert(1)" description="hi"/>
    <notice id="n2" title="Web" date="2026-01-03" url="https://example.org/n2" description="web"/>
  </notices></kelm>)x");
  f.close();
  std::string html = Page();
  EXPECT_NE(html.find("&lt;img src=x&gt;"), std::string::npos);
  // Only the link is dropped: the title above and the dismiss link below show that the notice
  // itself stays.
  EXPECT_EQ(html.find("javascript:"), std::string::npos);
  EXPECT_NE(html.find("href=\"https://example.org/n2\""), std::string::npos);
  EXPECT_NE(html.find("href=\"action/dismiss_notice/n1\""), std::string::npos);
  // A truncated document, binary bytes and an empty file. Each must cost the page its News section
  // and nothing else.
  for (const char* bad : {"<kelm><notices><notice", "\x01\x02garbage", ""}) {
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bad);
    f.close();
    html = Page();
    EXPECT_NE(html.find("Recent searches"), std::string::npos) << bad;
    EXPECT_EQ(html.find("News"), std::string::npos) << bad;
  }
}

// A dismissed notice is an empty string value under NOTICES, and the page
// leaves it out from then on.
TEST_F(Provider, ADismissedNoticeIsLeftOut) {
  // A folder of its own keeps this file apart from the notices.xml in the user data folder that
  // other tests write.
  const std::string file = kelm::test::MakeTempDir("dismiss") + "/notices.xml";
  data.notices_file = file;
  kelm::test::WriteFile(file, R"(<kelm><notices>
    <notice id="keep" title="Kept notice" date="2026-01-02" description="a"/>
    <notice id="gone" title="Dismissed notice" date="2026-01-03" description="b"/>
  </notices></kelm>)");
  // Seen once before the dismissal, so that its absence afterwards can only come from
  // DismissNotice.
  EXPECT_NE(Page().find("Dismissed notice"), std::string::npos);
  DismissNotice("gone");
  const std::string html = Page();
  EXPECT_EQ(html.find("Dismissed notice"), std::string::npos);
  EXPECT_NE(html.find("Kept notice"), std::string::npos);
  plat::RegKey key;
  ASSERT_EQ(key.Open(plat::RegRoot::kCurrentUser, std::string(kSettingsKey) + "\\NOTICES", plat::kRegRead),
            plat::kRegOk);
  uint32_t type = 0;
  // Starts out non-empty, so the last check fails if QueryValue leaves it untouched.
  std::string value = "x";
  ASSERT_EQ(key.QueryValue("gone", &type, &value), plat::kRegOk);
  EXPECT_EQ(type, plat::kRegSz);
  // Holds for an empty string and also for one made of null characters only, as registry strings
  // may be stored with their terminator.
  EXPECT_EQ(value.find_first_not_of('\0'), std::string::npos);
}

// The cases fix how a URL is split: escapes are decoded, scheme and root match in any case, and a
// backslash separates like a slash. Empty parts are kept, so a\b//c gives action "a" with "b", ""
// and "c", and a trailing slash gives one empty parameter where no slash gives none.
TEST_F(Provider, ActionsAndTheirParameters) {
  const struct { const char* url; const char* action; std::vector<std::string> params; } kCases[] = {
      {"kelm://today/action/query/%7Babc%7D", "query", {"{abc}"}},
      {"kelm://today/action/clear_queries", "clear_queries", {}},
      {"kelm://today/action/clear_queries/", "clear_queries", {""}},
      {"kelm://today/action/dismiss_notice/n1", "dismiss_notice", {"n1"}},
      {"KELM://TODAY/action/a\\b//c", "a", {"b", "", "c"}},
  };
  for (const auto& c : kCases) {
    // Emptied for each URL, so a size of 1 shows that this request delivered exactly one action.
    actions.clear();
    ProtocolAnswer a = StartProtocolRequest(c.url);
    EXPECT_EQ(a.status, ProtocolAnswer::kOk) << c.url;
    ASSERT_EQ(actions.size(), 1u) << c.url;
    EXPECT_EQ(actions[0].first, c.action) << c.url;
    EXPECT_EQ(actions[0].second, c.params) << c.url;
  }
}

TEST_F(Provider, FilesFromTheArchive) {
  ProtocolAnswer css = StartProtocolRequest("kelm://today/styles.css");
  EXPECT_EQ(css.status, ProtocolAnswer::kOk);
  EXPECT_EQ(css.content_type, "text/css");
  QFile f(KELM_HOME_RESOURCES_DIR "/styles.css");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Compared byte for byte with the file in the resources folder, so neither the archive nor the
  // handler may alter it.
  EXPECT_EQ(css.content, f.readAll().toStdString());
  ProtocolAnswer gif = StartProtocolRequest("kelm://today/header.gif");
  EXPECT_EQ(gif.content_type, "image/gif");
  EXPECT_EQ(gif.content.substr(0, 3), "GIF");
  // An unknown name is answered with success and an empty body, not with an error. Paths that
  // climb upwards, plain or percent-encoded, get the same answer.
  for (const char* missing : {"kelm://today/nothing.css", "kelm://today/../../etc/passwd", "kelm://today/%2e%2e/x"}) {
    ProtocolAnswer a = StartProtocolRequest(missing);
    EXPECT_EQ(a.status, ProtocolAnswer::kOk) << missing;
    EXPECT_TRUE(a.content.empty()) << missing;
  }
  // Another root is not ours.
  EXPECT_EQ(StartProtocolRequest("kelm://elsewhere/styles.css").status, ProtocolAnswer::kNotFound);
}

// Without a reader there is no template to transform with. The page then fails as a whole, unlike
// a missing file, which gives an empty answer.
TEST_F(Provider, MissingTemplateFailsTheRequest) {
  provider.SetReader(nullptr);
  EXPECT_EQ(StartProtocolRequest("kelm://today/").status, ProtocolAnswer::kFailed);
}

TEST(Transform, BadTemplatesAndForbiddenFiles) {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlDocSetRootElement(doc, xmlNewDocNode(doc, nullptr, BAD_CAST "kelm", nullptr));
  // Not well-formed XML here; the next line is well-formed but no style sheet. Both must throw.
  EXPECT_THROW(TransformHomePage(doc, "<not xml"), ProtocolError);
  EXPECT_THROW(TransformHomePage(doc, "<root/>"), ProtocolError);
  const std::string reads_file = R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
    <xsl:template match="/"><p><xsl:value-of select="document('file:///etc/hostname')"/></p></xsl:template>
  </xsl:stylesheet>)x";
  std::string out;
  // Refusing the template and leaving the file's text out are both acceptable, so an exception is
  // no failure here.
  try {
    out = TransformHomePage(doc, reads_file);
  } catch (const ProtocolError&) {
  }
  QFile host("/etc/hostname");
  if (host.open(QIODevice::ReadOnly)) {
    const std::string name = host.readAll().trimmed().toStdString();
    // An empty name would be found at position 0 of any output and fail the check for no reason.
    if (!name.empty()) {
      EXPECT_EQ(out.find(name), std::string::npos);
    }
  }
  // The transforms only borrow the document; the test created it and frees it.
  xmlFreeDoc(doc);
}

// The download: 200 writes notices.xml; 404 and 500 write nothing.
TEST(NoticesDownload, OnlyStatus200WritesTheFile) {
  const std::string file = GetUserDataFolder() + "notices.xml";
  const struct { int status; bool written; } kCases[] = {{404, false}, {500, false}, {200, true}};
  for (const auto& c : kCases) {
    // Removed for each case, so its existence speaks for this status alone. The 200 case is last,
    // which leaves the file for the content check after the loop.
    QFile::remove(QString::fromStdString(file));
    LoopbackServer server(c.status, "<kelm><notices/></kelm>");
    TStartProvider provider;
    provider.UpdateLocation = server.url();
    int updates = 0;
    provider.OnUpdate = [&](TStartProvider&, const std::string& url, const std::string& body) {
      EXPECT_EQ(url, server.url());
      StoreNoticesFile(body);
      ++updates;
    };
    std::atomic<bool> done{false};
    // Started directly instead of through StartDownload, because done also reports the failed
    // fetches, about which OnUpdate stays silent. The kLan state skips the connection check, so
    // the server sees the GET alone.
    StartUpdateThread(server.url(), TConnectionState::kLan, [&](const std::string& url, const DownloadResult& r) {
      // A failed fetch is passed on as status 0: the 404 case arrives here with ok false, and
      // UpdateDownloaded drops it as it drops anything but 200.
      provider.UpdateDownloaded(url, r.ok ? r.status : 0, r.body);
      done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 30000)) << c.status;
    EXPECT_EQ(updates, c.written ? 1 : 0) << c.status;
    EXPECT_EQ(QFile::exists(QString::fromStdString(file)), c.written) << c.status;
    EXPECT_NE(server.request_.find("GET /updates/notices.xml"), std::string::npos);
  }
  QFile f(QString::fromStdString(file));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "<kelm><notices/></kelm>");
}

TEST(NoticesDownload, EnableUpdatesStartsOneAndFailuresReachNothing) {
  LoopbackServer server(200, "<kelm/>");
  TStartProvider provider;
  provider.UpdateLocation = server.url();
  int updates = 0;
  provider.OnUpdate = [&](TStartProvider&, const std::string&, const std::string& body) {
    EXPECT_EQ(body, "<kelm/>");
    ++updates;
  };
  // Switching updates on is enough to start a download of UpdateLocation, so the location and
  // OnUpdate are set before it.
  provider.SetEnableUpdates(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return updates == 1; }, 30000));
  // Not http: refused without a connection.
  EXPECT_FALSE(DownloadUrl("file:///etc/hostname").ok);
  // Nothing is expected to listen on port 1, so this is the transport error case.
  EXPECT_FALSE(DownloadUrl("http://127.0.0.1:1/none").ok);
}

// With the modem or offline state the connection check decides; a LAN
// connection counts as reachable without one.
TEST(NoticesDownload, TheConnectionStateDecidesWhetherTheCheckRuns) {
  std::vector<std::string> checked;
  // Makes a check with a fixed answer that notes each URL it is asked about. All of them write to
  // the same list, which shows afterwards which calls consulted a check.
  auto check = [&](bool answer) {
    return [&checked, answer](const std::string& url) {
      checked.push_back(url);
      return answer;
    };
  };
  // The check would say no, yet the result is true and the list stays empty: the LAN state never
  // asked it.
  EXPECT_TRUE(CanReachUpdateLocation("http://a/", TConnectionState::kLan, check(false)));
  EXPECT_TRUE(checked.empty());
  EXPECT_FALSE(CanReachUpdateLocation("http://b/", TConnectionState::kModem, check(false)));
  EXPECT_TRUE(CanReachUpdateLocation("http://c/", TConnectionState::kOffline, check(true)));
  EXPECT_EQ(checked, (std::vector<std::string>{"http://b/", "http://c/"}));
}

TEST(NoticesDownload, TheConnectionCheckConnectsWithoutARequest) {
  LoopbackServer server(200, "<kelm/>");
  // The offline state with the default argument makes the real CheckConnection run.
  EXPECT_TRUE(CanReachUpdateLocation(server.url(), TConnectionState::kOffline));
  // Polled, because the kernel can complete the connection before the server thread gets to accept
  // it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.connections_ == 1; }, 30000));
  EXPECT_TRUE(server.request_.empty());
  // Nothing listens there; other schemes are not tried at all.
  EXPECT_FALSE(CheckConnection("http://127.0.0.1:1/updates/notices.xml"));
  EXPECT_FALSE(CheckConnection("file:///etc/hostname"));
  EXPECT_FALSE(CheckConnection("ftp://127.0.0.1/"));
}

// The download through the provider, whatever state the system reports: a
// loopback server is reachable in every one of them.
TEST(NoticesDownload, StartDownloadFetchesAReachableLocation) {
  LoopbackServer server(200, "<kelm><notices/></kelm>");
  TStartProvider provider;
  std::vector<std::string> bodies;
  provider.OnUpdate = [&](TStartProvider&, const std::string&, const std::string& body) { bodies.push_back(body); };
  // Returns without waiting. OnUpdate runs on this thread while qWaitFor runs the event loop, so
  // bodies needs no lock.
  provider.StartDownload(server.url());
  EXPECT_TRUE(QTest::qWaitFor([&] { return bodies.size() == 1; }, 30000));
  EXPECT_EQ(bodies, std::vector<std::string>{"<kelm><notices/></kelm>"});
}

// What the page could not read is not kept, and the reason is told.
TEST(NoticesDownload, AMalformedNoticesFileIsRefusedAndTheOldOneKept) {
  const QString file = QString::fromStdString(GetUserDataFolder() + "notices.xml");
  QFile::remove(file);
  const std::string good = "<kelm><notices><notice id=\"n1\" title=\"t\" date=\"2024-01-02\"/></notices></kelm>";
  std::string error;
  // A good file goes in first, so that the refusals below have something to preserve.
  ASSERT_TRUE(StoreNoticesFile(good, &error)) << error;
  // Unclosed elements, a foreign root element, an empty body, and a document type whose external
  // entity points at a local file.
  for (const std::string bad : {"<kelm><notices>", "<html>notices</html>", "", "<!DOCTYPE x [<!ENTITY e SYSTEM "
                                "\"file:///etc/hostname\">]><kelm>&e;</kelm>"}) {
    // Emptied so that each refusal has to give its own reason.
    error.clear();
    EXPECT_FALSE(StoreNoticesFile(bad, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(), good);
}

// The cap is 1 << 20 = 1048576 bytes and the body has 1048586. Append refuses the piece that would
// pass the cap, the transfer fails although the status is 200, and DownloadUrl discards what had
// arrived.
TEST(NoticesDownload, OversizedBodyIsAFailedFetch) {
  LoopbackServer server(200, std::string(kMaxDownloadSize + 10, 'x'));
  DownloadResult r = DownloadUrl(server.url());
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.body.empty());
}

}  // namespace
}  // namespace kelm
