/*
 * Runs web documents through the engine's normal open, read and close against a local test server,
 * and checks the settings parser and page checksum directly. The fixture gives each test its own
 * index folder, default limits and a record of the temporary files present at the start. Most
 * fetch tests compare that record with the folder at the end, to show that neither success nor
 * failure leaves a file behind. The server's log shows which requests were really sent.
 */
#include "engine/input/sources/web_documents.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/files/paths.h"
#include "engine/core/files/temp_files.h"
#include "engine/input/dispatch/document_time_stamp.h"
#include "platform/fs/dos_time.h"
#include "platform/fs/file_ops.h"
#include "platform/win/module_loader.h"
#include "tests/support/input_fixture.h"
#include "tests/support/test_env.h"
#include "tests/support/web_server.h"

namespace kelm {
namespace {

namespace fs = std::filesystem;
using test::WebServer;

// Splits one line of the server's log at tabs and keeps empty fields, so positions stay fixed. The
// tests read 0 as the method, 1 the path, 2 the user agent, 3 the content type, 4 the cookie, 5
// the credentials and 6 the body.
std::vector<std::string> Fields(const std::string& line) {
  // Starts with one empty field, so out.back() is valid from the first character on.
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == '\t') out.emplace_back();
    else out.back() += c;
  }
  return out;
}

// The files in the engine's private temporary folder.
std::vector<std::string> Temp_Files() {
  std::vector<std::string> out;
  const std::string folder = Temp_Private_Folder_Native();
  // The folder may not have been created yet, which counts as holding no files.
  if (folder.empty() || !fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  return out;
}

class WebDocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3";
    index_ = test::MakeTempDir("webidx");
    Path_Set_Index_Folder(test::WinPath(index_));
    // A flag left set by an earlier test would end every transfer, because Keep_Going asks for it.
    Err_Set_Flag(false);
    Web_Set_Limits_For_Testing(0, 0, 0);
    Web_Set_Ca_File_For_Testing("");
    // The baseline for the leftover checks, taken before the test fetches anything.
    before_ = Temp_Files();
  }
  void TearDown() override {
    if (Rdr().document_open) Line_Close_Document();
    Web_Set_Limits_For_Testing(0, 0, 0);
    Web_Set_Ca_File_For_Testing("");
    Path_Set_Index_Folder("");
    Err_Set_Flag(false);
  }
  void Settings(const std::string& text, mode_t mode = 0600) {
    const std::string p = index_ + "/KELMPDR.CFG";
    test::WriteFile(p, text);
    // The mode is set explicitly because it decides whether a PASSWORD line is accepted.
    chmod(p.c_str(), mode);
  }
  int16_t Open(const std::string& url, int format = 49) {
    // Set before each open, since opening a document of the automatic format replaces it with the
    // detected one.
    Rdr().Format = static_cast<TDocumentFormat>(format);
    Rdr().Options = 0;
    const int16_t result = Line_Open_Document(ShortString(url));
    // A failed open is closed here, so callers close only after a result of 0.
    if (result != 0) Line_Close_Document();
    return result;
  }
  // The words of the document at url, or "<open N>".
  std::string Words(const std::string& url, int format = 49) {
    const int16_t result = Open(url, format);
    if (result != 0) return "<open " + std::to_string(result) + ">";
    const std::string out = test::ReadWords();
    Line_Close_Document();
    return out;
  }
  int32_t Stamp_Of(const std::string& url) {
    // -1 cannot be confused with a checksum stamp, which lies between 0 and 65535.
    if (Open(url) != 0) return -1;
    const int32_t stamp = Browse_Document_Time_Stamp();
    Line_Close_Document();
    return stamp;
  }
  std::string index_;
  std::vector<std::string> before_;
};

TEST(WebSettingsTest, SettingsFileLines) {
  const WebSettings d = Web_Parse_Settings("", true);
  EXPECT_EQ(d.user_agent, "KELM Indexing/Retrieval Engine");
  EXPECT_FALSE(d.cookies_allowed);
  EXPECT_TRUE(d.proxy.empty());

  // The lines mix upper and lower case, blanks around keys and values, and CRLF ends. The value of
  // POST DATA contains "=" itself, and the last two lines must be skipped without harm.
  const WebSettings s = Web_Parse_Settings(
      "  username =  ann\r\n"
      "PASSWORD=c2VjcmV0\r\n"           // "secret"
      "Proxy Server = proxy.example:8080\r\n"
      "PROXY ENABLED = 1\r\n"
      "ALWAYS USE CHECKSUM = true\r\n"
      "IGNORE CHECKSUM REGION = 1\r\n"
      "IGNORE CHECKSUM START = <!--a-->\r\n"
      "IGNORE CHECKSUM END = <!--b-->\r\n"
      "POST DATA = u=ann&p=x\r\n"
      "POST URL = http://h/login\r\n"
      "USERAGENT = Tester/1.0\r\n"
      "COOKIES ALLOWED = 2\r\n"
      "a line without an equals sign\r\n"
      "UNKNOWN KEY = whatever\r\n",
      true);
  EXPECT_EQ(s.user, "ann");
  EXPECT_EQ(s.password, "secret");
  EXPECT_EQ(s.proxy, "proxy.example:8080");
  EXPECT_TRUE(s.always_checksum);
  EXPECT_TRUE(s.ignore_region);
  EXPECT_EQ(s.ignore_start, "<!--a-->");
  EXPECT_EQ(s.ignore_end, "<!--b-->");
  EXPECT_EQ(s.post_data, "u=ann&p=x");
  EXPECT_EQ(s.post_url, "http://h/login");
  EXPECT_EQ(s.user_agent, "Tester/1.0");
  // This key is read as a number, so 2 switches it on, although Cfg_Bool would take "2" as false.
  EXPECT_TRUE(s.cookies_allowed);

  // Values that cannot be read as required leave the defaults.
  const WebSettings bad = Web_Parse_Settings("USERNAME=" + std::string(61, 'u') + "\nUSERAGENT=" +
                                                 std::string(129, 'a') + "\nCOOKIES ALLOWED=yes\n" +
                                                 "PROXY SERVER=p:1\nPROXY ENABLED=0\n",
                                             true);
  // 61 and 129 characters are each one over the limit, and "yes" is no number for COOKIES ALLOWED.
  EXPECT_TRUE(bad.user.empty());
  EXPECT_EQ(bad.user_agent, "KELM Indexing/Retrieval Engine");
  EXPECT_FALSE(bad.cookies_allowed);
  EXPECT_TRUE(bad.proxy.empty());  // not enabled

  // A password in a file that others may read is refused.
  const WebSettings open_file = Web_Parse_Settings("USERNAME=ann\nPASSWORD=c2VjcmV0\n", false);
  EXPECT_TRUE(open_file.password.empty());
  EXPECT_TRUE(open_file.password_refused);
}

TEST(WebSettingsTest, CfgBool) {
  for (const char* yes : {"1", "TRUE", "true", "True", " tRuE "}) EXPECT_TRUE(Cfg_Bool(yes)) << yes;
  for (const char* no : {"", "0", "yes", "2", "TRUEX", "on"}) EXPECT_FALSE(Cfg_Bool(no)) << no;
}

// A second, plain form of the checksum without ignored regions, to compare the engine's result
// with.
uint32_t Reference_Checksum(const std::string& bytes) {
  uint32_t sum = 0, n = 0;
  for (unsigned char c : bytes) {
    ++n;
    sum += static_cast<uint32_t>(c) << (4 * (n % 6));
  }
  return sum;
}

TEST(WebChecksumTest, SumsShiftedBytesAcrossReads) {
  const WebSettings none;
  PageChecksum c;
  const std::string page = "abcdefghij0123456789";
  // The split after 7 bytes shows that the count carries over. The eighth byte is shifted by 4 *
  // (8 mod 6) = 8; a count restarted with the second read would shift it by 4.
  Http_Page_Checksum(c, reinterpret_cast<const unsigned char*>(page.data()), 7, none);
  Http_Page_Checksum(c, reinterpret_cast<const unsigned char*>(page.data()) + 7, page.size() - 7, none);
  EXPECT_EQ(c.count, page.size());
  EXPECT_EQ(c.sum, Reference_Checksum(page));
  // By hand: 'a' << 4, 'b' << 8.
  PageChecksum two;
  Http_Page_Checksum(two, reinterpret_cast<const unsigned char*>("ab"), 2, none);
  EXPECT_EQ(two.sum, (97u << 4) + (98u << 8));
}

TEST(WebChecksumTest, IgnoredRegionWithinOneRead) {
  WebSettings s;
  s.ignore_region = true;
  s.ignore_start = "<!--S-->";
  s.ignore_end = "<!--E-->";
  const auto sum = [&](const std::string& page) {
    PageChecksum c;
    Http_Page_Checksum(c, reinterpret_cast<const unsigned char*>(page.data()), page.size(), s);
    return c;
  };
  // The two regions differ in length as well as content. Equal sums show that skipped bytes do not
  // move the shifts of " tail".
  const PageChecksum a = sum("head <!--S-->10:00<!--E--> tail");
  const PageChecksum b = sum("head <!--S-->11:45 and more<!--E--> tail");
  EXPECT_EQ(a.sum, b.sum);
  EXPECT_EQ(a.sum, Reference_Checksum("head  tail"));
  // "head " and " tail" have 5 bytes each, so 10 are counted.
  EXPECT_EQ(a.count, 10u);
  // A start text without its end in the same read is summed.
  EXPECT_EQ(sum("x<!--S-->y").sum, Reference_Checksum("x<!--S-->y"));
  // Off: everything counts.
  s.ignore_region = false;
  EXPECT_NE(sum("head <!--S-->10:00<!--E--> tail").sum, a.sum);
}

TEST_F(WebDocumentsTest, PageIsFetchedReadAndRemovedAtClose) {
  WebServer server;
  ASSERT_TRUE(server.ok());
  const std::string page = "<html><head><title>Web Page</title></head><body><p>Hello web world</p></body></html>";
  server.Put("page.htm", page);
  ASSERT_EQ(Open(server.Url("/page.htm")), 0);
  // Taken while the document is open, because the file is gone after the close.
  const std::string temp = Rdr().DocumentPath.str();
  EXPECT_NE(temp.find("KEL"), std::string::npos) << temp;
  EXPECT_TRUE(temp.ends_with(".HTM")) << temp;
  EXPECT_EQ(Rdr().delete_at_close.str(), temp);
  EXPECT_TRUE(plat::FileExists(temp));
  // Without Last-Modified the page is dated by its checksum.
  EXPECT_EQ(Browse_Document_Time_Stamp(), static_cast<int32_t>(Reference_Checksum(page) & 0xFFFF));
  EXPECT_EQ(test::ReadWords(), "Web Page Hello web world");
  Line_Close_Document();
  EXPECT_FALSE(plat::FileExists(temp));
  // Looks at the whole folder, so a second file left under another name would show up as well.
  EXPECT_EQ(Temp_Files(), before_);
  const auto log = server.Log();
  // One open makes exactly one request.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(Fields(log[0])[0], "GET");
  EXPECT_EQ(Fields(log[0])[2], "KELM Indexing/Retrieval Engine");
}

TEST_F(WebDocumentsTest, TimeStamps) {
  WebServer server;
  ASSERT_TRUE(server.ok());
  server.Put("a.htm", "<html><body>same page</body></html>");
  // The same page gives the same stamp.
  const int32_t first = Stamp_Of(server.Url("/a.htm"));
  // Without this check, two failed opens would compare equal at -1 and the next line would pass.
  EXPECT_NE(first, -1);
  EXPECT_EQ(Stamp_Of(server.Url("/a.htm")), first);
  server.Put("a.htm", "<html><body>another page</body></html>");
  EXPECT_NE(Stamp_Of(server.Url("/a.htm")), first);

  // Last-Modified dates the file.
  const time_t lm = 1577966400;  // 2020-01-02 12:00:00 UTC
  // The lm value in the query makes the server send that time as Last-Modified.
  const std::string with_lm = server.Url("/a.htm?lm=" + std::to_string(lm));
  EXPECT_EQ(Stamp_Of(with_lm), static_cast<int32_t>(plat::DosTimeFromUnix(lm)));
  // ... unless the checksum is always used.
  Settings("ALWAYS USE CHECKSUM=1\n");
  EXPECT_EQ(Stamp_Of(with_lm), static_cast<int32_t>(Reference_Checksum("<html><body>another page</body></html>") & 0xFFFF));
}

TEST_F(WebDocumentsTest, IgnoredRegionKeepsTheStamp) {
  WebServer server;
  ASSERT_TRUE(server.ok());
  // Both marker texts are needed as well as the switch, since an empty one turns the region off.
  Settings("IGNORE CHECKSUM REGION=TRUE\nIGNORE CHECKSUM START=<!--now-->\nIGNORE CHECKSUM END=<!--/now-->\n");
  // The page is far shorter than one read of 32000 bytes, so both markers fall into the same block
  // and the region is recognised.
  server.Put("clock.htm", "<html><body>news <!--now-->10:00<!--/now--> of the day</body></html>");
  const int32_t before = Stamp_Of(server.Url("/clock.htm"));
  server.Put("clock.htm", "<html><body>news <!--now-->17:31:02<!--/now--> of the day</body></html>");
  EXPECT_EQ(Stamp_Of(server.Url("/clock.htm")), before);
  // Here a word outside the region changes, which must show in the stamp.
  server.Put("clock.htm", "<html><body>olds <!--now-->17:31:02<!--/now--> of the day</body></html>");
  EXPECT_NE(Stamp_Of(server.Url("/clock.htm")), before);
}

TEST_F(WebDocumentsTest, FormIsPostedFirstAndCookiesOnlyWhenAllowed) {
  WebServer server;
  ASSERT_TRUE(server.ok());
  // The server gives its members page only to a request with the session cookie, so success
  // depends on the post, the cookie setting and the shared session together.
  Settings("POST URL=" + server.Url("/login") + "\nPOST DATA=user=ann&pw=x\nUSERAGENT=Tester/2\nCOOKIES ALLOWED=1\n");
  EXPECT_EQ(Words(server.Url("/needcookie")), "members area");
  auto log = server.Log();
  ASSERT_EQ(log.size(), 2u);
  // The log keeps the order of arrival: the form comes before the page.
  const auto post = Fields(log[0]), get = Fields(log[1]);
  EXPECT_EQ(post[0], "POST");
  EXPECT_EQ(post[1], "/login");
  EXPECT_EQ(post[2], "Tester/2");
  EXPECT_EQ(post[3], "application/x-www-form-urlencoded");
  EXPECT_EQ(post[6], "user=ann&pw=x");
  EXPECT_EQ(get[0], "GET");
  EXPECT_EQ(get[4], "session=s1");

  // Cookies refused: the GET carries none, and the server's refusal fails
  // the open.
  Settings("POST URL=" + server.Url("/login") + "\nPOST DATA=user=ann&pw=x\n");
  EXPECT_EQ(Words(server.Url("/needcookie")), "<open 1>");
  log = server.Log();
  // Two more requests were made, so log[3] is the second page request. The form was still posted,
  // but its cookie was not sent on.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(Fields(log[3])[4], "");
  EXPECT_EQ(Temp_Files(), before_);
}

TEST_F(WebDocumentsTest, Credentials) {
  WebServer server;
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(Words(server.Url("/auth")), "<open 1>");  // 401
  Settings("USERNAME=ann\nPASSWORD=c2VjcmV0\n");
  EXPECT_EQ(Words(server.Url("/auth")), "inner sanctum");
  // A redirect to another host gets no credentials.
  const std::string elsewhere = "http://localhost:" + std::to_string(server.port()) + "/auth";
  EXPECT_EQ(Words(server.Url("/redirect?to=" + elsewhere)), "<open 1>");
  const auto log = server.Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(Fields(log.back())[1], "/auth");
  EXPECT_EQ(Fields(log.back())[5], "");
  // A password that others may read is not used.
  Settings("USERNAME=ann\nPASSWORD=c2VjcmV0\n", 0644);
  // The count must not change: the fetch gives up while reading the settings, before it contacts
  // the server.
  const size_t requests = server.Log().size();
  EXPECT_EQ(Words(server.Url("/auth")), "<open 1>");
  EXPECT_EQ(server.Log().size(), requests);
  EXPECT_EQ(Temp_Files(), before_);
}

// Addresses and answers that must not give a document, nor leave a file.
TEST_F(WebDocumentsTest, RefusedAddressesAndAnswers) {
  WebServer server;
  ASSERT_TRUE(server.ok());
  server.Put("ok.htm", "<html><body>fine</body></html>");
  // One second without data, 20 seconds in all and 1 MiB keep the stalled and oversized cases
  // short.
  Web_Set_Limits_For_Testing(1, 20, 1 << 20);
  // Each redirect decodes one level, so "%253F" becomes "%3F" and then "?". This address takes
  // three redirects to reach the page, while the "endless redirects" row nests seven and must be
  // refused.
  const std::string self = server.Url("/redirect?to=/redirect%3Fto%3D/redirect%253Fto%253D/ok.htm");
  struct Row {
    const char* label;
    std::string url;
  } rows[] = {
      {"not found", server.Url("/missing.htm")},
      {"server error", server.Url("/status?code=500")},
      {"redirect to a local file", server.Url("/redirect?to=file:///etc/passwd")},
      {"redirect to ftp", server.Url("/redirect?to=ftp://127.0.0.1/x")},
      {"endless redirects", server.Url("/redirect?to=/redirect%3Fto%3D/redirect%253Fto%253D/redirect%25253Fto"
                                       "%25253D/redirect%2525253Fto%2525253D/redirect%252525253Fto%252525253D/"
                                       "redirect%25252525253Fto%25252525253D/ok.htm")},
      {"stalled transfer", server.Url("/stall")},
      {"too large", server.Url("/endless")},
      {"too large once inflated", server.Url("/gzipbomb")},
      {"ftp address", "FTP://127.0.0.1:" + std::to_string(server.port()) + "/ok.htm"},
      {"no host", "http:///ok.htm"},
      {"blank in address", server.Url("/ok .htm")},
      {"nothing listening", "http://127.0.0.1:1/ok.htm"},
  };
  // Each row must fail with the same result, and the folder is checked inside the loop so that a
  // leftover file is blamed on the right row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(Words(row.url), "<open 1>");
    EXPECT_EQ(Temp_Files(), before_);
  }
  // Within the bounds a redirect is followed (with the usual stall time: a
  // loaded machine may take longer than the second the stall case needs).
  Web_Set_Limits_For_Testing(0, 0, 1 << 20);
  // The same page is refused after seven redirects and read after three, so the row fails because
  // of its length and not because redirects are refused altogether.
  EXPECT_EQ(Words(self), "fine");
}

TEST_F(WebDocumentsTest, AddressForms) {
  WebServer server;
  ASSERT_TRUE(server.ok());
  // "HTML" has four letters, so the temporary file gets no extension and cannot hint at the format
  // in the automatic open below.
  server.Put("Index.HTML", "<html><body>upper case scheme</body></html>");
  const std::string url = "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/Index.HTML";
  EXPECT_EQ(Words(url), "upper case scheme");
  // A web document of the automatic format is detected from its copy.
  ASSERT_EQ(Open(url, kFmtAutomatic), 0);
  // Opening replaced the automatic format with 49, the one the other pages are opened with.
  EXPECT_EQ(Rdr().Format, 49);
  Line_Close_Document();
  EXPECT_EQ(Temp_Files(), before_);
}

TEST_F(WebDocumentsTest, SecureServer) {
  if (access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "no openssl";
  WebServer server(true);
  ASSERT_TRUE(server.ok());
  server.Put("s.htm", "<html><body>secret page</body></html>");
  // The server's own certificate is not trusted by the system.
  EXPECT_EQ(Words(server.Url("/s.htm", "https")), "<open 1>");
  Web_Set_Ca_File_For_Testing(server.cert());
  // The same request now succeeds, so the earlier failure came from the certificate and not from
  // the server.
  EXPECT_EQ(Words(server.Url("/s.htm", "https")), "secret page");
  // "shttp" is another spelling of https here and goes to the same secure port.
  EXPECT_EQ(Words(server.Url("/s.htm", "shttp")), "secret page");
  // Plain http to the secure server fails.
  EXPECT_EQ(Words(server.Url("/s.htm")), "<open 1>");
  EXPECT_EQ(Temp_Files(), before_);
}

// With the web-fetch module in the engine's folder the server is never asked.
TEST_F(WebDocumentsTest, WebFetchModule) {
  WebServer server;
  ASSERT_TRUE(server.ok());
  server.Put("p.htm", "<html><body>from the server</body></html>");
  const std::string folder = test::MakeTempDir("spider");
  const std::string lib = folder + "/libKELMPDR.so";
  // The copy takes the name under which the engine looks for its module, KELMPDR.
  fs::copy_file(test::BinaryDir() + "/libweb_fetch_standin.so", lib);
  plat::SetModuleFolder(folder);
  // This is the same library that the engine will load, so the log holds the engine's calls. The
  // extra handle keeps it readable after Http_Unload_Spider.
  void* standin = dlopen(lib.c_str(), RTLD_NOW);
  ASSERT_NE(standin, nullptr);
  auto log = reinterpret_cast<const char* (*)()>(dlsym(standin, "standin_log"));
  reinterpret_cast<void (*)()>(dlsym(standin, "standin_reset"))();

  // The stamp expected below is a packed DOS date and time: year 1980 + 40, month 1 and day 2 in
  // the high half, and hour 12 in the low half, so 2 January 2020 at 12:00.
  ASSERT_EQ(Open(server.Url("/p.htm")), 0);
  const std::string temp = Rdr().DocumentPath.str();
  // The module's date is the document's.
  EXPECT_EQ(Browse_Document_Time_Stamp(), static_cast<int32_t>((((40u << 9) | (1u << 5) | 2u) << 16) | (12u << 11)));
  EXPECT_EQ(test::ReadWords(), "spider fetched page");
  Line_Close_Document();
  EXPECT_FALSE(plat::FileExists(temp));
  // The module's failure fails the open; the empty server log below shows that the built-in client
  // did not step in.
  EXPECT_EQ(Words(server.Url("/fail.htm")), "<open 1>");
  // Unloaded before the log is compared, because the expected text ends with the finalize call.
  Http_Unload_Spider();
  EXPECT_TRUE(server.Log().empty());
  // The module is initialised before every open. Only the successful open, with handle 7, is
  // closed; the failed one gave no handle to return.
  const std::string expected = "init " + test::WinPath(index_) + "\nopen " + server.Url("/p.htm") +
                               " 60\nclose 7\ninit " + test::WinPath(index_) + "\nopen " + server.Url("/fail.htm") +
                               " 60\nfinalize 0\n";
  EXPECT_EQ(std::string(log()), expected);
  EXPECT_EQ(Temp_Files(), before_);
  // Takes the folder back, so later tests do not find the module and use the built-in client
  // again.
  plat::SetModuleFolder("");
  dlclose(standin);
}

}  // namespace
}  // namespace kelm
