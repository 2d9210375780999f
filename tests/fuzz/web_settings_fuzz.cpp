// Takes the input as a KELMPDR.CFG settings file, then sums it as a page with
// the ignore region it configures, in reads cut where its first byte says.
// Nothing may crash, and every value read must keep within its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/input/sources/web_documents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kelm::WebSettings s = kelm::Web_Parse_Settings(text, size % 2 == 0);
  if (s.user.size() > 60 || s.password.size() > 60 || s.user_agent.size() > 128) abort();
  if (!s.proxy.empty() && s.proxy.size() > 60) abort();
  if (size % 2 != 0 && !s.password.empty()) abort();  // a readable file gives no password
  kelm::WebSettings region = s;
  region.ignore_region = true;
  if (region.ignore_start.empty()) region.ignore_start = "<!--";
  if (region.ignore_end.empty()) region.ignore_end = "-->";
  kelm::PageChecksum c;
  const size_t cut = size ? data[0] % (size + 1) : 0;
  kelm::Http_Page_Checksum(c, data, cut, region);
  kelm::Http_Page_Checksum(c, data + cut, size - cut, region);
  if (c.count > size) abort();
  return 0;
}
