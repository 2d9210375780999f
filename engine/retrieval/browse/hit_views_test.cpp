#include "engine/retrieval/browse/hit_views.h"

#include <gtest/gtest.h>

#include <string>

namespace kelm {
namespace {

TEST(HithtmlAbsolutizeLinks, TheFirstLinkOfALineBecomesAbsolute) {
  struct Case {
    const char* document;
    const char* line;
    const char* want;  // nullptr: unchanged
  } cases[] = {
      {"C:\\docs\\page.htm", "<a href=\"pier.html\">tables", "<a href=\"file:///C|/docs/pier.html\">tables"},
      {"C:\\docs\\page.htm", "<img src=img/x.gif> pier", "<img src=\"file:///C|/docs/img/x.gif\"> pier"},
      {"C:\\docs\\page.htm", "<IMG SRC = '/pics/a b.gif'>", "<IMG SRC = \"file:///C|/pics/a%20b.gif\">"},
      {"C:\\docs\\page.htm", "<img src=sub\\x.gif>", "<img src=\"file:///C|/docs/sub/x.gif\">"},
      {"C:\\docs\\page.htm", "<body background=\"bg.gif\">", "<body background=\"file:///C|/docs/bg.gif\">"},
      // SRC before HREF, whatever their order in the line.
      {"C:\\docs\\page.htm", "<a href=\"a.html\"><img src=\"b.gif\"></a>",
       "<a href=\"a.html\"><img src=\"file:///C|/docs/b.gif\"></a>"},
      // An attribute whose name only begins so is not the one.
      {"C:\\docs\\page.htm", "<img srcset=\"a.gif 2x\" src=\"b.gif\">",
       "<img srcset=\"a.gif 2x\" src=\"file:///C|/docs/b.gif\">"},
      {"C:\\docs\\page.htm", "<a href=\"#hit2\">", nullptr},
      {"C:\\docs\\page.htm", "<a href=\"http://example.org/\">", nullptr},
      {"C:\\docs\\page.htm", "<a href=\"mailto:ann@example.org\">", nullptr},
      {"C:\\docs\\page.htm", "<a href=\"\">", nullptr},
      {"C:\\docs\\page.htm", "<a href=\"open", nullptr},
      {"C:\\docs\\page.htm", "no link here at all", nullptr},
      // A value with a quote in it cannot become a file URL; on a web page it
      // is encoded and cannot end its attribute.
      {"C:\\docs\\page.htm", "<img src=x\"onerror=alert(1)>", nullptr},
      {"http://example.org/d/p.html", "<img src=x\"onerror=alert(1)>",
       "<img src=\"http://example.org/d/x%22onerror=alert(1)\">"},
      {"http://example.org/d/p.html", "<a href=\"../q.html\">", "<a href=\"http://example.org/q.html\">"},
      {"SHTTP://example.org/d/p.html", "<img src=\"/top.gif\">", "<img src=\"https://example.org/top.gif\">"},
      // A UNC document's drive is its share.
      {"\\\\SRV\\SHARE\\d\\p.htm", "<img src=\"/i.gif\">", "<img src=\"file://///SRV/SHARE/i.gif\">"},
      {"\\\\SRV\\SHARE\\d\\p.htm", "<img src=\"i.gif\">", "<img src=\"file://///SRV/SHARE/d/i.gif\">"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Hithtml_Absolutize_Links(c.line, c.document), c.want ? c.want : c.line) << c.document << " " << c.line;
}

}  // namespace
}  // namespace kelm
