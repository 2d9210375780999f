/*
 * Turns text of a named charset into bytes of an engine code page, and code page text into UTF-8,
 * by way of iconv. CharsetConverter works in two hops: one handle decodes the input to UTF-32,
 * then Encode passes those code points to a second handle that writes the target page. The middle
 * form gives Fallback a single code point to look up when the target refuses a character. Labels
 * go through Canonical first, so that a source equal to its target is recognised and copied
 * without iconv. Output is appended, so callers start with a string of their own.
 */
#include "engine/core/code_pages/charset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/code_pages/translit_table.h"

namespace kelm {

namespace {

// iconv_open reports failure with this value and not with null, which leaves null free to mean
// "not opened" in the converter's members.
const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

// Upper-cases ASCII letters by arithmetic, independent of the locale, and drops quotes and blanks:
// "iso-8859-1" in quotes becomes ISO-8859-1.
std::string Normalize(std::string_view name) {
  std::string s;
  for (char c : name) {
    if (c == '"' || c == '\'' || c == ' ' || c == '\t') continue;
    s += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  return s;
}

// MIME labels that iconv does not know, or whose real use is a superset: text
// labelled Latin-1 or ASCII is in practice Windows-1252 (mail clients write its
// quotes and dashes under those labels), and the Korean, Chinese and Japanese
// labels are subsets of the Windows code pages.
std::string Canonical(std::string_view name) {
  // Keys are compared after Normalize, so a new one must be in upper case, without blanks or
  // quotes.
  static const std::pair<const char*, const char*> kAliases[] = {
      {"ISO-8859-1", "CP1252"},     {"ISO8859-1", "CP1252"},      {"ISO_8859-1", "CP1252"},
      {"ISO_8859-1:1987", "CP1252"}, {"LATIN1", "CP1252"},        {"L1", "CP1252"},
      {"CP819", "CP1252"},          {"IBM819", "CP1252"},         {"ISO-IR-100", "CP1252"},
      {"CSISOLATIN1", "CP1252"},    {"US-ASCII", "CP1252"},       {"ASCII", "CP1252"},
      {"ANSI_X3.4-1968", "CP1252"}, {"X-CP1252", "CP1252"},       {"KS_C_5601-1987", "CP949"},
      {"KS_C_5601-1989", "CP949"},  {"KS_C_5601", "CP949"},       {"KSC5601", "CP949"},
      {"EUC-KR", "CP949"},          {"UHC", "CP949"},             {"GB2312", "CP936"},
      {"GBK", "CP936"},             {"X-GBK", "CP936"},           {"EUC-CN", "CP936"},
      {"CSGB2312", "CP936"},        {"SHIFT_JIS", "CP932"},       {"SHIFT-JIS", "CP932"},
      {"SJIS", "CP932"},            {"X-SJIS", "CP932"},          {"MS_KANJI", "CP932"},
      {"WINDOWS-31J", "CP932"},     {"CSSHIFTJIS", "CP932"},      {"BIG5", "CP950"},
      {"BIG-5", "CP950"},           {"CN-BIG5", "CP950"},         {"X-X-BIG5", "CP950"},
      {"UTF8", "UTF-8"},            {"EUCGB2312_CN", "CP936"},    {"BIG5_TW", "CP950"},
  };
  std::string s = Normalize(name);
  for (const auto& [alias, canonical] : kAliases) {
    if (s == alias) return canonical;
  }
  // Gives the same spelling as Charset_Code_Page_Name, which the pass-through test relies on:
  // windows-1250 becomes CP1250. The table must be searched first, or WINDOWS-31J would turn into
  // CP31J.
  if (s.rfind("WINDOWS-", 0) == 0) return "CP" + s.substr(8);
  return s;
}

// The number of bytes Convert skips after a malformed spot. Skipping one byte of UTF-16 would
// misalign the text after it; byte-based charsets such as UTF-8 use 1.
size_t UnitOf(const std::string& canonical) {
  if (canonical.rfind("UTF-16", 0) == 0 || canonical.rfind("UCS-2", 0) == 0) return 2;
  if (canonical.rfind("UTF-32", 0) == 0 || canonical.rfind("UCS-4", 0) == 0) return 4;
  return 1;
}

iconv_t Handle(void* p) { return static_cast<iconv_t>(p); }

}  // namespace

std::string Charset_Code_Page_Name(int code_page) { return "CP" + std::to_string(code_page); }

// Opens just the decoding half, so true says nothing about whether a given target page exists.
bool Charset_Is_Known(std::string_view charset) {
  std::string from = Canonical(charset);
  if (from.empty()) return false;
  iconv_t h = iconv_open("UTF-32LE", from.c_str());
  if (h == kNoIconv) return false;
  iconv_close(h);
  return true;
}

CharsetConverter::CharsetConverter(std::string_view charset, int code_page) {
  code_page_ = code_page > 0 ? code_page : Engine_Code_Page();
  const std::string from = Canonical(charset);
  const std::string to = Charset_Code_Page_Name(code_page_);
  unit_ = UnitOf(from);
  if (from.empty()) return;
  // Both handles stay null here, and even bytes the page does not define are copied as they are.
  if (from == to) {
    pass_through_ = ok_ = true;
    return;
  }
  iconv_t dec = iconv_open("UTF-32LE", from.c_str());
  if (dec == kNoIconv) return;
  iconv_t enc = iconv_open(to.c_str(), "UTF-32LE");
  if (enc == kNoIconv) {
    iconv_close(dec);
    return;
  }
  // The members are set once both handles are open. On the earlier returns ok_ stays false and the
  // destructor has nothing to close.
  decoder_ = dec;
  encoder_ = enc;
  ok_ = true;
}

CharsetConverter::~CharsetConverter() {
  if (decoder_) iconv_close(Handle(decoder_));
  if (encoder_) iconv_close(Handle(encoder_));
}

void CharsetConverter::Convert(std::string_view in, std::string* out, bool last) {
  if (!ok_ || pass_through_) {
    out->append(in);
    return;
  }
  // Bytes held back by the previous call go in front of the new ones. A moved-from string has no
  // guaranteed content, hence the clear.
  std::string buf = std::move(pending_);
  pending_.clear();
  buf.append(in);
  char* ip = buf.data();
  size_t il = buf.size();
  char32_t cps[1024];
  while (il > 0) {
    char* op = reinterpret_cast<char*>(cps);
    size_t ol = sizeof cps;
    const size_t r = iconv(Handle(decoder_), &ip, &il, &op, &ol);
    // Saved at once, because Encode calls iconv too and may change errno.
    const int err = errno;
    // What was decoded before an error is written first, so that the "?" lands at its place in the
    // text.
    Encode(cps, (sizeof cps - ol) / sizeof(char32_t), out);
    if (r != static_cast<size_t>(-1)) break;
    // The 1024 code points are full; ip and il already point at the rest, so the loop carries on
    // from there.
    if (err == E2BIG) continue;
    if (err == EINVAL && !last) {  // a character continues in the next call
      pending_.assign(ip, il);
      break;
    }
    // Malformed (or, at the end, incomplete) input: one unit becomes "?".
    out->push_back('?');
    // The minimum matters for a UTF-16 text of odd length: with one byte left and a unit of 2, it
    // skips 1 and il does not wrap around.
    const size_t skip = std::min(unit_, il);
    ip += skip;
    il -= skip;
  }
  if (last) {
    // A decoder that holds the last letter back for the marks that may follow
    // it (Windows-1255, 1258) gives it up here, or the text's last letter
    // would be lost.
    char* op = reinterpret_cast<char*>(cps);
    size_t ol = sizeof cps;
    iconv(Handle(decoder_), nullptr, nullptr, &op, &ol);
    Encode(cps, (sizeof cps - ol) / sizeof(char32_t), out);
    // Puts the encoder back in its initial state, as the flush above does for the decoder.
    iconv(Handle(encoder_), nullptr, nullptr, nullptr, nullptr);
  }
}

void CharsetConverter::Encode(const char32_t* cps, size_t n, std::string* out) {
  char* ip = reinterpret_cast<char*>(const_cast<char32_t*>(cps));
  size_t il = n * sizeof(char32_t);
  char obuf[4096];
  while (il > 0) {
    char* op = obuf;
    size_t ol = sizeof obuf;
    const size_t r = iconv(Handle(encoder_), &ip, &il, &op, &ol);
    const int err = errno;
    out->append(obuf, static_cast<size_t>(op - obuf));
    if (r != static_cast<size_t>(-1)) break;
    if (err == E2BIG) continue;
    // Less than a whole code point left would make the copy below read past the input.
    if (il < sizeof(char32_t)) break;
    char32_t cp;
    std::memcpy(&cp, ip, sizeof cp);
    Fallback(cp, out);
    ip += sizeof cp;
    il -= sizeof cp;
  }
}

// The binary search needs kTable sorted by ascending code point. An entry's text bypasses the
// encoder, so it must be bytes that mean the same in each target page; an empty text drops the
// character.
void CharsetConverter::Fallback(char32_t cp, std::string* out) {
  const auto* begin = std::begin(translit::kTable);
  const auto* end = std::end(translit::kTable);
  const auto* it = std::lower_bound(begin, end, cp, [](const translit::Entry& e, char32_t v) {
    return e.code_point < v;
  });
  if (it != end && it->code_point == cp) {
    out->append(it->text);
  } else {
    out->push_back('?');
  }
}

// True means the conversion could be opened, even if some characters became "?".
bool Charset_Convert(std::string_view charset, std::string_view in, std::string* out,
                     int code_page) {
  CharsetConverter conv(charset, code_page);
  conv.Convert(in, out, true);
  return conv.ok();
}

ShortString Str_From_Wide_PChar(const char16_t* p) {
  if (!p) return ShortString();
  size_t n = 0;
  while (p[n]) ++n;
  std::string out;
  CharsetConverter conv("UTF-16LE");
  conv.Convert(std::string_view(reinterpret_cast<const char*>(p), n * sizeof(char16_t)), &out, true);
  // Uses the page the converter settled on when it was built, so the cut follows the same lead
  // bytes as the conversion.
  return Charset_Cut_Short(out, conv.code_page());
}

// Walks from the start, since a trail byte can have the value of a lead byte and looking back from
// the limit could not tell them apart. With "ab" and then byte pairs, keep reaches 254; the next
// pair would end at 256, so it is left out.
ShortString Charset_Cut_Short(std::string_view text, int code_page) {
  if (text.size() <= ShortString::kMax) return ShortString(text);
  size_t keep = 0;
  while (keep < text.size()) {
    const size_t len = Cp_Is_Lead_Byte(code_page, static_cast<uint8_t>(text[keep])) ? 2 : 1;
    if (keep + len > ShortString::kMax) break;
    keep += len;
  }
  return ShortString(text.substr(0, keep));
}

std::string Charset_To_Utf8(std::string_view text, int code_page) {
  const int cp = code_page > 0 ? code_page : Engine_Code_Page();
  std::string out;
  iconv_t h = iconv_open("UTF-8", Charset_Code_Page_Name(cp).c_str());
  if (h == kNoIconv) {  // not a code page iconv knows: its ASCII at least
    for (char c : text) out += static_cast<uint8_t>(c) < 0x80 ? c : '?';
    return out;
  }
  std::string buf(text);
  char* ip = buf.data();
  size_t il = buf.size();
  char obuf[1024];
  while (il > 0) {
    char* op = obuf;
    size_t ol = sizeof obuf;
    const size_t r = iconv(h, &ip, &il, &op, &ol);
    const int err = errno;
    out.append(obuf, static_cast<size_t>(op - obuf));
    if (r != static_cast<size_t>(-1)) break;
    if (err == E2BIG) continue;
    out += '?';  // undefined, or a lead byte without its trail byte
    // The text is complete, so an unfinished character is handled like a bad one. Just one byte is
    // skipped, and the byte after a bad lead byte is tried again by itself.
    ++ip;
    --il;
  }
  // A decoder that holds the last letter back for the marks that may follow
  // it (1255, 1258) gives it up now.
  char* op = obuf;
  size_t ol = sizeof obuf;
  iconv(h, nullptr, nullptr, &op, &ol);
  out.append(obuf, static_cast<size_t>(op - obuf));
  iconv_close(h);
  return out;
}

bool Charset_Is_Utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    // n counts the continuation bytes due after c; 4 marks a byte that cannot start a character
    // (0x80..0xC1, 0xF5 and up). For E2 82 AC, n is 2 and i moves on by 3.
    const size_t n = c < 0x80 ? 0 : (c >= 0xC2 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2 : (c >= 0xF0 && c <= 0xF4) ? 3 : 4;
    if (n == 4) return false;
    for (size_t k = 1; k <= n; ++k)
      if (i + k >= s.size() || (static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace kelm
