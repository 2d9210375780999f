/*
 * Resolves a link against a page address with libcurl's URL parser. CombineUrl percent-encodes
 * both texts, sets the base and then the reference on one handle, and reads back the joined
 * address. The scheme is checked before and after, because an absolute reference replaces the
 * base.
 */
#include "platform/inet/url_combine.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace kelm::plat {

namespace {

bool Scheme_Taken(std::string_view url) {
  std::string scheme;
  for (const char c : url) {
    // Text without a colon is compared whole; "C:\docs" yields "c" and is refused.
    if (c == ':') break;
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return scheme == "http" || scheme == "https" || scheme == "ftp";
}

}  // namespace

bool CombineUrl(std::string_view base, std::string_view reference, std::string* out) {
  if (!Scheme_Taken(base)) return false;
  const std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_url(), curl_url_cleanup);
  if (!url) return false;
  const std::string b = PercentEncodeUnsafe(base), r = PercentEncodeUnsafe(reference);
  if (curl_url_set(url.get(), CURLUPART_URL, b.c_str(), 0) != CURLUE_OK) return false;
  // Set on a handle that holds an address, a relative one resolves against it.
  if (curl_url_set(url.get(), CURLUPART_URL, r.c_str(), 0) != CURLUE_OK) return false;
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return false;
  // The text belongs to libcurl, so it is copied before curl_free.
  const std::string combined = text;
  curl_free(text);
  if (!Scheme_Taken(combined)) return false;
  *out = combined;
  return true;
}

std::string PercentEncodeUnsafe(std::string_view url) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    // '%' is not in the set, so existing escapes stay as they are; '>' (0x3E) becomes "%3E".
    if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace kelm::plat
