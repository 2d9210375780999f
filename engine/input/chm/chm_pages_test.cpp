/*
 * Checks the reading of compiled-help files page by page, mostly against real CHM files that
 * chmcmd builds in a temporary folder. A file is opened to a top storage, its pages and streams
 * are listed, and single pages are then asked for by name alone. Doc_Member_Copy leaves the path
 * of its copy in the shared reader state, Rdr().DocumentPath, so each copy that succeeds is erased
 * before the next is made. The tests of name splitting need no compiler and run everywhere.
 */
#include "engine/input/chm/chm_pages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/input/doc_slots.h"
#include "engine/input/reader_state.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/path_resolve.h"
#include "tests/support/chm_maker.h"
#include "tests/support/input_fixture.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// The size test and the rewriting test both depend on these exact bytes. The links are quoted and
// unquoted, one names a picture that is not in the file, "alt" has an unquoted value with a blank,
// and the last "<" starts no tag.
const char kIntro[] =
    "<html><head><title>Intro</title><link rel=stylesheet href=\"style.css\"></head>\r\n"
    "<body background=back.gif>Zebrafish <a href=\"other.HTML\" target=main>next</a> "
    "<img width=10 src=\"pics/x.gif\" alt=a picture> <img src=nothere.gif> 3 < 4</body></html>\r\n";

// Gives each test a freshly built x.chm; without chmcmd, the skip in SetUp keeps the test's body
// from running.
class ChmPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveChmCompiler()) GTEST_SKIP() << "no chmcmd";
    dir_ = test::MakeTempDir("chm");
    // Nine entries: four pages to be listed, three streams that are no pages, and two pages under
    // "#" and "$" folders that must stay out of sight.
    ASSERT_TRUE(test::MakeChm(dir_, "x.chm",
                              {{"html/intro.htm", kIntro},
                               {"html/other.HTML", "<html><body>walrus page</body></html>"},
                               {"html/style.css", "body { }"},
                               {"pics/x.gif", "GIF89a"},
                               {"pics/back.gif", "GIF89a"},
                               {"top.htm", "<p>top page</p>"},
                               {"deep/a/b/c.htm", "<p>deep page</p>"},
                               {"#hidden/h.htm", "<p>hidden page</p>"},
                               {"$x/d.htm", "<p>dollar page</p>"}}));
    // The engine takes this form of the path; dir_ stays native for the helpers that read and
    // write files directly.
    chm_ = *plat::NativeToWin(dir_ + "/x.chm");
  }
  std::string Page(const std::string& inner) const { return chm_ + " (" + inner + ")"; }
  std::string dir_, chm_;
};

TEST_F(ChmPagesTest, PagesAndStreamsLeaveOutTheFilesOwnStorages) {
  TChmComponent component;
  ASSERT_TRUE(Chm_Create_Storage(&component));
  TChmStorage top;
  ASSERT_EQ(Chm_Open_Storage(component, chm_, &top), 0);
  // An entry already in the list must survive, and it counts in the result: 1 + 4 pages = 5.
  std::vector<ShortString> pages{ShortString("kept")};
  EXPECT_EQ(Chm_List_Pages(chm_, pages, top), 5);
  std::vector<std::string> names;
  for (const ShortString& p : pages) names.push_back(p.str());
  std::sort(names.begin(), names.end());
  std::vector<std::string> want = {Page("deep/a/b/c.htm"), Page("html/intro.htm"), Page("html/other.HTML"),
                                   Page("top.htm"), "kept"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);

  const std::vector<std::string> streams = Chm_List_Streams(top);
  for (const char* s : {"html/style.css", "pics/x.gif", "html/intro.htm", "deep/a/b/c.htm"})
    EXPECT_NE(std::find(streams.begin(), streams.end(), s), streams.end()) << s;
  for (const std::string& s : streams) {
    // Chm_Read_Stream puts the "/" in front itself, so an inner path must come without one.
    EXPECT_NE(s[0], '/') << s;
    EXPECT_EQ(s.find("hidden"), std::string::npos) << s;
    // Of the entries given to MakeChm only "$x/d.htm" contains this text.
    EXPECT_EQ(s.find("d.htm"), std::string::npos) << s;
    EXPECT_EQ(s.find("::"), std::string::npos) << s;
  }
}

// Enough pages for several listing chunks: chmlib's own walk of a file that
// chmcmd writes misses the first chunk.
TEST(ChmManyPages, EveryPageIsListed) {
  if (!test::HaveChmCompiler()) GTEST_SKIP() << "no chmcmd";
  const std::string dir = test::MakeTempDir("chmmany");
  std::vector<test::ChmFileEntry> files;
  for (int i = 0; i < 600; ++i) files.push_back({"html/page" + std::to_string(i) + ".htm", "<p>page</p>"});
  ASSERT_TRUE(test::MakeChm(dir, "many.chm", files));
  const std::string chm = *plat::NativeToWin(dir + "/many.chm");
  TChmComponent component;
  TChmStorage top;
  ASSERT_EQ(Chm_Open_Storage(component, chm, &top), 0);
  std::vector<ShortString> pages;
  EXPECT_EQ(Chm_List_Pages(chm, pages, top), 600);
  int32_t time = 0, size = 0;
  // In name order page0.htm is the first of the 600, so a loss at the start of the directory would
  // hit it before the others.
  EXPECT_TRUE(Chm_Page_Time_And_Size(chm + " (html/page0.htm)", &time, &size));
  ASSERT_TRUE(Doc_Member_Copy(ShortString(chm + " (html/page0.htm)")));
  std::string native;
  ASSERT_EQ(plat::ResolvePath(Rdr().DocumentPath.view(), plat::ResolveMode::kExisting, &native), 0);
  EXPECT_EQ(test::ReadFile(native), "<p>page</p>");
  Doc_Member_Erase();
}

// The helper tries a file once, with all its pages: listing the file and
// copying every page starts no further trial until the file changes.
TEST(ChmManyPages, OneTrialAFile) {
  if (!test::HaveChmCompiler()) GTEST_SKIP() << "no chmcmd";
  const std::string dir = test::MakeTempDir("chmonce");
  std::vector<test::ChmFileEntry> files;
  for (int i = 0; i < 40; ++i) files.push_back({"p" + std::to_string(i) + ".htm", "<p>page " + std::to_string(i) + "</p>"});
  ASSERT_TRUE(test::MakeChm(dir, "once.chm", files));
  const std::string chm = *plat::NativeToWin(dir + "/once.chm");
  // The count runs on for the whole instance, so only differences from this value mean anything.
  const int before = Chm_Trials_Run();
  TChmComponent component;
  TChmStorage top;
  ASSERT_EQ(Chm_Open_Storage(component, chm, &top), 0);
  std::vector<ShortString> pages;
  ASSERT_EQ(Chm_List_Pages(chm, pages, top), 40);
  // Dropping the storage lets go of the open file. The copies below then start from the page's
  // name alone, and must still find the file already tried.
  top = TChmStorage();
  const ShortString copy(*plat::NativeToWin(dir + "/copy.htm"));
  // All 40 pages go to one target, each copy replacing the one before.
  for (const ShortString& page : pages) EXPECT_TRUE(Chm_Extract_Page(page, copy)) << page.str();
  EXPECT_EQ(Chm_Trials_Run() - before, 1);
  // A changed file is tried again.
  ASSERT_TRUE(test::MakeChm(dir, "once.chm", {{"p0.htm", "<p>changed page</p>"}}));
  EXPECT_TRUE(Chm_Extract_Page(ShortString(chm + " (p0.htm)"), copy));
  EXPECT_EQ(test::ReadFile(dir + "/copy.htm"), "<p>changed page</p>");
  EXPECT_EQ(Chm_Trials_Run() - before, 2);
}

TEST(ChmSplitPath, Names) {
  // The split needs ".chm" directly before the "(" or one blank away. In "C:\old (2001)\x.chm (a
  // (1).htm)" the "(2001)" is therefore passed over, and only the last ")" is taken off, leaving
  // "a (1).htm". In "x.chm.d\y.chm (a.htm)" the first ".chm" is followed by ".d", so the second
  // one counts.
  struct Row {
    const char* name;
    const char* chm;  // nullptr: refused
    const char* inner;
  } rows[] = {
      {"C:\\help\\x.chm (topics/intro.htm)", "C:\\help\\x.chm", "topics/intro.htm"},
      {"C:\\HELP\\X.CHM (a.htm)", "C:\\HELP\\X.CHM", "a.htm"},
      {"C:\\help\\x.chm(a.htm)", "C:\\help\\x.chm", "a.htm"},
      // A folder with parentheses of its own, and a page name with them.
      {"C:\\old (2001)\\x.chm (a (1).htm)", "C:\\old (2001)\\x.chm", "a (1).htm"},
      {"C:\\help\\x.chm.d\\y.chm (a.htm)", "C:\\help\\x.chm.d\\y.chm", "a.htm"},
      {"C:\\help\\x.chm", nullptr, nullptr},
      {"C:\\help\\x.chm ()", nullptr, nullptr},
      {"C:\\help\\x.chm (a.htm", nullptr, nullptr},
      {"(a.htm)", nullptr, nullptr},
      {"C:\\help\\x.txt (a.htm)", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ShortString chm("unchanged"), inner("unchanged");
    const bool ok = Chm_Split_Path(row.name, &chm, &inner);
    EXPECT_EQ(ok, row.chm != nullptr);
    // What a refused name leaves in the two outputs is not checked.
    if (!ok) continue;
    EXPECT_EQ(chm.str(), row.chm);
    EXPECT_EQ(inner.str(), row.inner);
  }
}

TEST_F(ChmPagesTest, PageTimeIsTheFilesAndSizeThePages) {
  plat::FileInfo info;
  ASSERT_EQ(plat::GetFileInfo(chm_, &info), 0);
  int32_t time = 0, size = 0;
  ASSERT_TRUE(Chm_Page_Time_And_Size(Page("html/intro.htm"), &time, &size));
  // The stamp is handed out signed; DOS dates from 2044 on set the top bit, so the comparison is
  // made unsigned.
  EXPECT_EQ(static_cast<uint32_t>(time), info.dos_time);
  // Less the string's closing zero. This is the size of the page as stored, not of the longer
  // rewritten copy.
  EXPECT_EQ(size, static_cast<int32_t>(sizeof kIntro - 1));
  // Inner paths are found whatever their case.
  EXPECT_TRUE(Chm_Page_Time_And_Size(Page("HTML/INTRO.HTM"), &time, &size));
  // In turn: a page not in the file, a page in a hidden storage, a file name ending in ".chmx",
  // and a file name with no page.
  for (const std::string& bad : {Page("html/none.htm"), Page("#hidden/h.htm"), chm_ + "x (a.htm)", chm_})
    EXPECT_FALSE(Chm_Page_Time_And_Size(bad, &time, &size)) << bad;
}

TEST_F(ChmPagesTest, OpeningAPageReadsARewrittenCopy) {
  ASSERT_TRUE(Doc_Member_Copy(ShortString(Page("html/intro.htm"))));
  // Held by value, for the check after the erase.
  const ShortString copy = Rdr().DocumentPath;
  std::string native;
  ASSERT_EQ(plat::ResolvePath(copy.view(), plat::ResolveMode::kExisting, &native), 0);
  // Holds the opening quote too. From html/intro.htm, "style.css" becomes html/style.css, but
  // "back.gif" is found in pics/ and "pics/x.gif" at the top, though neither lies under html/. The
  // link to nothere.gif gets no prefix, and tags without links keep their spelling.
  const std::string mk = "\"mk:@MSITStore:" + chm_ + "::/";
  EXPECT_EQ(test::ReadFile(native),
            "<html><head><title>Intro</title><LINK HREF=" + mk + "html/style.css\" REL=\"stylesheet\"></head>\r\n"
            "<BODY BACKGROUND=" + mk + "pics/back.gif\">Zebrafish <A HREF=" + mk + "html/other.HTML\" TARGET=main>"
            "next</a> <IMG SRC=" + mk + "pics/x.gif\" WIDTH=10 ALT=\"a picture\"> <IMG SRC=\"nothere.gif\"> 3 < 4"
            "</body></html>\r\n");
  plat::FileInfo chm_info, copy_info;
  ASSERT_EQ(plat::GetFileInfo(chm_, &chm_info), 0);
  ASSERT_EQ(plat::GetFileInfo(copy.view(), &copy_info), 0);
  EXPECT_EQ(copy_info.dos_time, chm_info.dos_time);
  Doc_Member_Erase();
  EXPECT_FALSE(plat::FileExists(copy.view()));

  // Through the line layer as HTML: the page's words; the copy goes at close.
  const std::vector<std::string> keys = test::DocumentKeys(ShortString(Page("html/intro.htm")), 49);
  EXPECT_NE(std::find(keys.begin(), keys.end(), "ZEBRAFISH"), keys.end());
  // The word stands only in tags and link paths, never in the page's text, so finding it would
  // mean that markup was indexed.
  EXPECT_EQ(std::find(keys.begin(), keys.end(), "HTML"), keys.end());
  const std::vector<std::string> deep = test::DocumentKeys(ShortString(Page("deep/a/b/c.htm")), 50);
  EXPECT_NE(std::find(deep.begin(), deep.end(), "DEEP"), deep.end());
  // Doc_Open_File marks a member's copy as temporary, and Doc_Close_Reader erases it for that
  // mark.
  EXPECT_FALSE(plat::FileExists(Rdr().DocumentPath.view()));

  // A page that is not there leaves no copy.
  EXPECT_FALSE(Doc_Member_Copy(ShortString(Page("html/none.htm"))));
  EXPECT_FALSE(plat::FileExists(Rdr().DocumentPath.view()));
}

TEST_F(ChmPagesTest, DamagedFilesOpenNothing) {
  const std::string whole = test::ReadFile(dir_ + "/x.chm");
  TChmComponent component;
  Chm_Create_Storage(&component);
  // The cuts run from an empty file to one that lacks only its last 100 bytes.
  for (size_t cut : {size_t{0}, size_t{4}, size_t{0x60}, size_t{0x200}, whole.size() / 2, whole.size() - 100}) {
    SCOPED_TRACE(cut);
    test::WriteFile(dir_ + "/cut.chm", whole.substr(0, cut));
    const std::string cut_chm = *plat::NativeToWin(dir_ + "/cut.chm");
    TChmStorage top;
    // Whether a cut file opens is left free, as is the outcome of each copy: the loop only has to
    // come through without a crash.
    if (Chm_Open_Storage(component, cut_chm, &top) == 0) {
      std::vector<ShortString> pages;
      Chm_List_Pages(cut_chm, pages, top);
      for (const ShortString& p : pages) {
        if (Doc_Member_Copy(p)) Doc_Member_Erase();
      }
    }
  }
  // A file that crashes chmlib as it opens (found by the fuzz target).
  const std::string crash = test::ReadFile(test::SourcePath("tests/fuzz/chm_pages/divide_by_zero_at_open.chm"));
  ASSERT_FALSE(crash.empty());
  test::WriteFile(dir_ + "/crash.chm", crash);
  TChmStorage top;
  // The crash must stay in the helper process; here it shows only as invalid data.
  EXPECT_EQ(Chm_Open_Storage(component, *plat::NativeToWin(dir_ + "/crash.chm"), &top), 13);
  EXPECT_FALSE(Chm_Page_Time_And_Size(*plat::NativeToWin(dir_ + "/crash.chm") + " (html/one.htm)", nullptr, nullptr));
  EXPECT_NE(Chm_Open_Storage(component, chm_ + ".missing", &top), 0);
  // The right first four letters alone must not pass for a help file.
  test::WriteFile(dir_ + "/text.chm", "ITSF and then nothing of a help file");
  EXPECT_NE(Chm_Open_Storage(component, *plat::NativeToWin(dir_ + "/text.chm"), &top), 0);
  // None of the three failed opens may leave a file handle behind in the storage.
  EXPECT_FALSE(top.file);
}

}  // namespace
}  // namespace kelm
