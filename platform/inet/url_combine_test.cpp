/*
 * Checks CombineUrl against a table of base, reference and expected address. It covers relative,
 * rooted and host-only links, the encoding of unsafe characters, and schemes that must be refused
 * in the base or the reference.
 */
#include "platform/inet/url_combine.h"

#include <gtest/gtest.h>

#include <string>

namespace kelm::plat {
namespace {

TEST(CombineUrl, ResolvesLinksAsABrowserDoes) {
  struct Case {
    const char* base;
    const char* reference;
    const char* want;  // nullptr: refused
  } cases[] = {
      {"http://example.org/a/b/page.html", "pic.gif", "http://example.org/a/b/pic.gif"},
      {"http://example.org/a/b/page.html", "../up.html", "http://example.org/a/up.html"},
      {"http://example.org/a/b/page.html", "/top.css", "http://example.org/top.css"},
      {"https://example.org/a/", "x.html?q=1&amp;r=2", "https://example.org/a/x.html?q=1&amp;r=2"},
      {"HTTP://Example.org/a/page.html", "b c.gif", "http://Example.org/a/b%20c.gif"},
      {"http://example.org/a/page.html", "x\"><script>", "http://example.org/a/x%22%3E%3Cscript%3E"},
      {"ftp://example.org/pub/f.txt", "g.txt", "ftp://example.org/pub/g.txt"},
      {"http://example.org/a/page.html", "//other.org/p.gif", "http://other.org/p.gif"},
      {"C:\\docs\\page.html", "pic.gif", nullptr},
      {"file:///etc/page.html", "pic.gif", nullptr},
      {"http://example.org/a/page.html", "file:///etc/passwd", nullptr},
  };
  for (const auto& c : cases) {
    // The marker shows that a refusal leaves the output alone: a case whose want is null must
    // return false and still hold "unchanged". The scheme comes back in lower case, while the host
    // keeps its spelling.
    std::string out = "unchanged";
    EXPECT_EQ(CombineUrl(c.base, c.reference, &out), c.want != nullptr) << c.base << " + " << c.reference;
    EXPECT_EQ(out, c.want ? c.want : "unchanged") << c.base << " + " << c.reference;
  }
}

}  // namespace
}  // namespace kelm::plat
