// The operator dispatcher and the proximity tokens.
#include <string>

#include "engine/core/error.h"
#include "engine/retrieval/list_merge.h"

namespace kelm {

namespace {

constexpr size_t kMaxOperatorChars = 20;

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
  if (k == s.size()) return false;
  int64_t v = 0;
  for (; k < s.size(); ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
    v = v * 10 + (s[k] - '0');
    if (v > 2147483647LL) return false;
  }
  out = static_cast<int32_t>(neg ? -v : v);
  return true;
}

ProximityToken Fail(int16_t code, std::string_view token) {
  Err_Raise(code, token);
  return ProximityToken::kInvalid;
}

bool IsKeyword(std::string_view t) {
  return t == "AND" || t == "..." || t == ".." || t == "NOT" || t == "|" || t == "OR" ||
         t == "XOR" || t == "EXCEPT" || t == "IN" || t == "TO";
}

bool LooksProximity(std::string_view t) {
  for (char d : {'/', '\\'})
    if ((!t.empty() && t[0] == d) || (t.size() >= 2 && t[0] == 'W' && t[1] == d)) return true;
  return false;
}

}  // namespace

ProximityToken Rlist_Parse_Proximity_Token(std::string_view token, char delimiter, int32_t& lo,
                                           int32_t& hi) {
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

bool Rlist_Is_Operator(std::string_view token) {
  token = token.substr(0, std::min(token.size(), kMaxOperatorChars));
  return IsKeyword(token) || LooksProximity(token);
}

void Rlist_Apply_Operator(std::string_view token, TRlist& a, TRlist& b) {
  if (Err_Flag()) return;
  const std::string tok(token.substr(0, std::min(token.size(), kMaxOperatorChars)));
  const bool neither_common = !a.common && !b.common;
  bool sequence = false;
  int32_t lo = 0, hi = 0;
  ProximityToken p;
  if ((p = Rlist_Parse_Proximity_Token(tok, '/', lo, hi)) != ProximityToken::kNotProximity) {
    if (p == ProximityToken::kValid) Rlist_Merge_Near(a, b, lo, hi, false);
  } else if ((p = Rlist_Parse_Proximity_Token(tok, '\\', lo, hi)) !=
             ProximityToken::kNotProximity) {
    if (p == ProximityToken::kValid) Rlist_Merge_Para_Near(a, b, lo, hi);
  } else if (tok == "AND") {
    Rlist_Merge_And(a, b);
  } else if (tok == "...") {
    Rlist_Merge_Followed_By(a, b);
    sequence = true;
  } else if (tok == "..") {
    Rlist_Merge_Range(a, b);
  } else if (tok == "NOT") {
    Rlist_Merge_Not(a, b);
  } else if (tok == "|") {
    Rlist_Merge_Near(a, b, 0, 0, true);
  } else if (tok == "OR") {
    Rlist_Merge_Or(a, b);
  } else if (tok == "XOR") {
    Rlist_Merge_Xor(a, b);
  } else if (tok == "EXCEPT") {
    Rlist_Merge_Except(a, b);
  } else if (tok == "IN") {
    Rlist_Merge_Near(a, b, -32000, 32000, false);
  } else if (tok == "TO") {
    // A stays as it is.
  } else {
    Err_Internal("HrMan20");
  }
  a.same_document = sequence && neither_common ? 1 : 0;
  if (!a.same_document) Rlist_Drop_Span_Ends(a);
}

}  // namespace kelm
