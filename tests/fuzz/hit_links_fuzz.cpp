// Lines of HTML documents come from outside: making a line's first link
// absolute must take any bytes without a crash and never add markup (no "<"
// or ">" appears that the line did not hold).
//
// Input: byte 0 picks the document's path (a file, a web page, a UNC share);
// the rest is the display line (at most 226 bytes).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/retrieval/browse/hit_views.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kDocuments[] = {"C:\\docs\\page.htm", "http://example.org/d/p.html",
                                           "\\\\SRV\\SHARE\\d\\p.htm", "SHTTP://example.org/p.html"};
  const char* document = kDocuments[data[0] % 4];
  const std::string_view line(reinterpret_cast<const char*>(data + 1), std::min<size_t>(size - 1, 226));
  const std::string out = kelm::Hithtml_Absolutize_Links(line, document);
  for (const char c : {'<', '>'})
    if (std::count(out.begin(), out.end(), c) > std::count(line.begin(), line.end(), c)) {
      std::fprintf(stderr, "markup added: [%.*s] -> [%s]\n", static_cast<int>(line.size()), line.data(), out.c_str());
      std::abort();
    }
  return 0;
}
