#include "engine/input/chm/chm_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm {
namespace {

const std::vector<std::string> kStreams = {"html/intro.htm", "html/style.css", "pics/back.gif"};
constexpr const char* kChm = "C:\\help\\x.chm";

TEST(ChmLinks, RebuiltTags) {
  struct Row {
    const char* tag;
    const char* want;
  } rows[] = {
      // A link found by the last part of a stream's path.
      {"<a href=intro.htm target=main>",
       "<A HREF=\"mk:@MSITStore:C:\\help\\x.chm::/html/intro.htm\" TARGET=main>"},
      // Not a stream: kept in quotes; the words after the source join it up
      // to the next stop word; attributes in the table's order.
      {"<img width=10 src=pics/x.gif alt=a picture>", "<IMG SRC=\"pics/x.gif\" WIDTH=10 ALT=\"a picture\">"},
      {"<IMG SRC=\"my pic.gif\" BORDER=0 title=\"t\">", "<IMG SRC=\"my pic.gif\" BORDER=0>"},
      {"<abbr title=x>", "<abbr title=x>"},
      {"<table border=1>", "<table border=1>"},
      {"</a>", "</a>"},
      {"<a>", "<A>"},
      {"<A NAME=\"two words\" HREF=\"HTML/INTRO.HTM\">",
       "<A HREF=\"mk:@MSITStore:C:\\help\\x.chm::/html/intro.htm\" NAME=\"two words\">"},
      // The value's last part against the stream's last part.
      {"<a href=\"../other/Intro.htm\">", "<A HREF=\"mk:@MSITStore:C:\\help\\x.chm::/html/intro.htm\">"},
      {"<a href=\"intro.htm#part\" onclick=\"go()\">", "<A HREF=\"intro.htm#part\">"},
      {"<body background=back.gif bgcolor=#ffffff leftmargin=0 onload=x()>",
       "<BODY BACKGROUND=\"mk:@MSITStore:C:\\help\\x.chm::/pics/back.gif\" BGCOLOR=#ffffff LeftMargin=0>"},
      {"<body background=none.gif text=black>", "<BODY BACKGROUND=none.gif TEXT=black>"},
      {"<link rel=stylesheet href=\"style.css\" type=\"text/css\">",
       "<LINK HREF=\"mk:@MSITStore:C:\\help\\x.chm::/html/style.css\" TYPE=\"text/css\" REL=\"stylesheet\">"},
      {"<frame src=intro.htm name=main scrolling=no frameborder=0>",
       "<FRAME NAME=\"main\" SRC=\"mk:@MSITStore:C:\\help\\x.chm::/html/intro.htm\" SCROLLING=\"no\" FRAMEBORDER=0>"},
      {"<frameset cols=\"50%,50%\">", "<frameset cols=\"50%,50%\">"},
      {"<b>", "<b>"},
      {"<a\r\nhref=intro.htm>", "<A HREF=\"mk:@MSITStore:C:\\help\\x.chm::/html/intro.htm\">"},
      // A tag open at the page's end, without its ">".
      {"<a href=intro.htm", "<A HREF=\"mk:@MSITStore:C:\\help\\x.chm::/html/intro.htm\">"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tag);
    EXPECT_EQ(Chm_Rewrite_Links(row.tag, kStreams, kChm), row.want);
  }
}

TEST(ChmLinks, LongTagsAreCutForTheRewrite) {
  const std::string tag = "<p class=\"" + std::string(300, 'x') + "\">";
  EXPECT_EQ(Chm_Rewrite_Links(tag, kStreams, kChm), tag.substr(0, 255));
  // A rebuilt tag is not cut: its address may be longer than the tag was.
  const std::string chm = "C:\\" + std::string(240, 'd') + "\\x.chm";
  const std::string out = Chm_Rewrite_Links("<a href=intro.htm>", kStreams, chm);
  EXPECT_GT(out.size(), 255u);
  EXPECT_EQ(out.back(), '>');
}

TEST(ChmLinks, CopyRewritesTagsAndKeepsTheRest) {
  const std::string page =
      "<html><body bgcolor=white>Zebra <a href=intro.htm>next</a> 3 < 4 and 5 > 2\r\n"
      "<p class=\"" + std::string(300, 'c') + "\">long <a href=intro.htm>x</a><a href=";
  const std::string want =
      "<html><BODY BGCOLOR=white>Zebra <A HREF=\"mk:@MSITStore:C:\\help\\x.chm::/html/intro.htm\">next</a> 3 "
      "< 4 and 5 > 2\r\n"  // "< 4 and 5 >" is a tag of no kind
      "<p class=\"" + std::string(300, 'c') + "\">long <A HREF=\"mk:@MSITStore:C:\\help\\x.chm::/html/intro.htm\">"
      "x</a><a href=";
  // Whole, and piece by piece at every cut: the same copy.
  TChmCopyState state;
  EXPECT_EQ(Chm_Copy_Page_Bytes(page, state, true, kStreams, kChm), want);
  for (size_t cut = 0; cut <= page.size(); cut += 7) {
    TChmCopyState s;
    std::string got = Chm_Copy_Page_Bytes(std::string_view(page).substr(0, cut), s, false, kStreams, kChm);
    got += Chm_Copy_Page_Bytes(std::string_view(page).substr(cut), s, true, kStreams, kChm);
    ASSERT_EQ(got, want) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace kelm
