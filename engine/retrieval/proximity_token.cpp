/*
 * Turns the text of a proximity token into the bounds lo..hi that the word and paragraph merges
 * use. The delimiter is the caller's choice, and a token that does not start with it, or with W
 * and it, is handed back as not proximity without an error. Numbers go through ParseQuantity, and
 * malformed tokens leave through Fail, which raises the error before returning kInvalid.
 */
#include "engine/retrieval/proximity_token.h"

#include "engine/core/error.h"

namespace kelm {

namespace {

// A decimal integer with blanks around it allowed.
bool ParseQuantity(std::string_view s, int32_t& out) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  s = s.substr(b, e - b);
  if (s.empty()) return false;
  bool neg = false;
  size_t k = 0;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    k = 1;
  }
  // A sign without digits is no number.
  if (k == s.size()) return false;
  int64_t v = 0;
  for (; k < s.size(); ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
    v = v * 10 + (s[k] - '0');
    // Tested after each digit, so v cannot outgrow 64 bits however long the text is, and both v
    // and -v fit in 32 bits.
    if (v > 2147483647LL) return false;
  }
  out = static_cast<int32_t>(neg ? -v : v);
  return true;
}

ProximityToken Fail(int16_t code, std::string_view token) {
  Err_Raise(code, token);
  return ProximityToken::kInvalid;
}

}  // namespace

ProximityToken Rlist_Parse_Proximity_Token(std::string_view token, char delimiter, int32_t& lo,
                                           int32_t& hi) {
  // The W form has no closing delimiter: "W/5" gives -5..5, while "W/5/" fails with 316 because
  // "5/" is not a number.
  if (token.size() >= 2 && token[0] == 'W' && token[1] == delimiter) {
    const std::string_view rest = token.substr(2);
    if (rest.empty()) return Fail(315, token);
    int32_t n;
    if (!ParseQuantity(rest, n)) return Fail(316, token);
    lo = -n;
    hi = n;
    return ProximityToken::kValid;
  }
  if (token.empty() || token[0] != delimiter) return ProximityToken::kNotProximity;
  if (token.size() == 1 || token.back() != delimiter) return Fail(315, token);
  const std::string_view inner = token.substr(1, token.size() - 2);
  if (inner.empty()) {
    // "//" is the whole paragraph; "\\" the same or an adjacent paragraph.
    lo = delimiter == '\\' ? -1 : -65535;
    hi = delimiter == '\\' ? 1 : 65535;
    return ProximityToken::kValid;
  }
  // One number is symmetric, so "/3/" gives -3..3. Two are taken as written: "/2,5/" gives 2..5,
  // which lets B only follow A. Only the first comma splits, so "/1,2,3/" fails on "2,3".
  const size_t comma = inner.find(',');
  if (comma == std::string_view::npos) {
    int32_t n;
    if (!ParseQuantity(inner, n)) return Fail(316, token);
    lo = -n;
    hi = n;
    return ProximityToken::kValid;
  }
  int32_t a, b;
  if (!ParseQuantity(inner.substr(0, comma), a) || !ParseQuantity(inner.substr(comma + 1), b))
    return Fail(316, token);
  lo = a;
  hi = b;
  return ProximityToken::kValid;
}

}  // namespace kelm
