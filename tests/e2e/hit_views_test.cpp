// HTML views of found documents: an XML record shown through its data
// source's template with its hits marked, and the hit page of a document.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "tests/e2e/host_folder_index.h"

namespace kelm::e2e {
namespace {

class HitViewsTest : public FolderIndexTest {
 protected:
  // The page's text (its lines joined) of result 1 of the last find.
  std::string Page(int16_t* format) {
    std::string path;
    return OpenFirst(&path, format);
  }
};

const char kPeople[] =
    "<?xml version=\"1.0\"?>\n<people>\n  <person><name>Ann Lee</name><city>Oslo harbour</city></person>\n"
    "  <person><name>Bo</name><city>Bergen</city></person>\n</people>\n";

TEST_F(HitViewsTest, ARecordIsShownThroughItsTemplateWithItsHitsLinked) {
  test::WriteFile(docs_ + "/people.xml", kPeople);
  test::WriteFile(idx_ + "/KELM_people_document.html",
                  "<html><body>\n<h1>{*TITLE*}</h1>\n<p>Lives in {CITY}, plain {!CITY}</p>\n<p>Name {name}</p>\n"
                  "<p>{NOSUCHFIELD}end</p>\n</body></html>\n");
  Create("Version 6\r\nFORMATS ASCII XML\r\nAUTO docs\\*.*\r\n");
  ASSERT_EQ(Found("harbour"), 1);
  int16_t format = 0;
  const std::string page = Page(&format);
  EXPECT_EQ(format, 50) << "the rendered page is read as raw HTML";
  EXPECT_NE(page.find("Lives in Oslo"), std::string::npos) << page;
  EXPECT_NE(page.find("plain Oslo harbour"), std::string::npos) << page;
  EXPECT_NE(page.find("Name Ann Lee"), std::string::npos) << page;
  EXPECT_NE(page.find("end"), std::string::npos) << page;

  // Without a template the record is shown as it is read.
  ASSERT_EQ(Found("bergen"), 1);
  test::WriteFile(idx_ + "/KELM_people_document.html", "");
  unlink((idx_ + "/KELM_people_document.html").c_str());
  Page(&format);
  EXPECT_EQ(format, 62);
}

// The hit page of the document opened from result 1 of the last find.
std::string Hit_Page(char* err) {
  int32_t lines = 0;
  int16_t f = 0;
  char path[256] = {};
  const int16_t h = Open_Document(1, 0, &lines, &f, path, err);
  EXPECT_GT(h, 0) << Text(err);
  char page[256] = {};
  intptr_t cell = reinterpret_cast<intptr_t>(page);
  KELM_Multiplex(105, &cell, nullptr, err);
  EXPECT_EQ(Text(err), "");
  Close_Document(h, err);
  std::string native;
  for (const char* c = page + 2; *c; ++c) native += *c == '\\' ? '/' : *c;  // C:\... as the drive maps it
  if (!page[0]) return std::string();
  std::string html = test::ReadFile(native);
  std::remove(native.c_str());  // the page is the caller's to remove
  return html;
}

// A page read with its markup keeps it, its links made absolute below the
// document's folder; a text document's text is text on the page.
TEST_F(HitViewsTest, TheHitPageMakesLinksAbsoluteAndEscapesPlainText) {
  test::WriteFile(docs_ + "/tides.htm",
                  "<html><body><p>Tide <a href=\"pier.html\">tables</a> for the\n"
                  "<img src=img/x.gif> harbour</p>\n<p><a href=\"#top\">back</a></p></body></html>");
  test::WriteFile(docs_ + "/note.txt", "the harbour <script>alert(1)</script> & \"quotes\"\r\n");
  Create("Version 6\r\nFORMATS ASCII HTMLRAW\r\nHTMLRAW docs\\*.HTM\r\nASCII docs\\*.TXT\r\n");
  const std::string folder = "file:///C|" + docs_ + "/";  // the file URL of docs/ on drive C:
  ASSERT_EQ(Found("tide"), 1);
  std::string html = Hit_Page(err_);
  EXPECT_NE(html.find("<a href=\"" + folder + "pier.html\">tables"), std::string::npos) << html;
  EXPECT_NE(html.find("<img src=\"" + folder + "img/x.gif\">"), std::string::npos) << html;
  EXPECT_NE(html.find("<a href=\"#top\">back"), std::string::npos) << html;

  ASSERT_EQ(Found("alert"), 1);
  html = Hit_Page(err_);
  EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
  EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos) << html;
  EXPECT_NE(html.find("&amp; &quot;quotes&quot;"), std::string::npos) << html;
  EXPECT_NE(html.find("<b style=\"background-color:#ffff66\">alert</b>"), std::string::npos) << html;
}

TEST_F(HitViewsTest, TheSnippetsAndTheHitPageThroughKelmMultiplex) {
  char buffer[6 * 256] = {};
  intptr_t p = 0, o = reinterpret_cast<intptr_t>(buffer);
  KELM_Multiplex(38, &p, &o, err_);
  EXPECT_EQ(Text(err_), "");
  EXPECT_NE(std::string(buffer + 2 * 256).find("<a name=\"hit%d\"></a>"), std::string::npos) << buffer + 2 * 256;
  EXPECT_EQ(std::string(buffer + 3 * 256), "</b>");
  EXPECT_NE(std::string(buffer + 1 * 256).find("PREVHIT.GIF"), std::string::npos);

  test::WriteFile(docs_ + "/note.txt", "the ferry left the harbour\r\nand the harbour was calm\r\n");
  Create("Version 6\r\nFORMATS ASCII\r\nASCII docs\\*.TXT\r\n");
  ASSERT_EQ(Found("harbour"), 1);
  int32_t lines = 0;
  int16_t f = 0;
  char path[256] = {};
  const int16_t h = Open_Document(1, 0, &lines, &f, path, err_);
  ASSERT_GT(h, 0) << Text(err_);
  char page[256] = {};
  intptr_t cell = reinterpret_cast<intptr_t>(page);
  KELM_Multiplex(105, &cell, nullptr, err_);
  EXPECT_EQ(Text(err_), "");
  ASSERT_NE(page[0], 0);
  std::string native;
  for (const char* c = page + 2; *c; ++c) native += *c == '\\' ? '/' : *c;  // C:\... as the drive maps it
  const std::string html = test::ReadFile(native);
  const std::string file = native.substr(native.rfind('/') + 1);
  EXPECT_TRUE(std::regex_match(file, std::regex("KLB[0-9A-F]{4}\\.HTM"))) << file;
  EXPECT_NE(html.find("<a name=\"hit1\"></a>"), std::string::npos) << html;
  EXPECT_NE(html.find("<a name=\"hit2\"></a>"), std::string::npos) << html;
  EXPECT_NE(html.find("href=\"#hit2\""), std::string::npos) << "hit 1 links to hit 2";
  EXPECT_NE(html.find("harbour</b>"), std::string::npos) << html;
  Close_Document(h, err_);
  std::remove(native.c_str());  // the page is the caller's to show and remove
}

}  // namespace
}  // namespace kelm::e2e
