/*
 * Converts between the engine's bytes and Qt's Unicode. Each conversion first turns the language
 * code into a code page: fixed for languages 2 to 5, otherwise the one SetIndexCodePage stored
 * last, so that must be set before text of a newly opened index is converted. Decoding goes
 * through Qt, encoding through iconv one character at a time, with a transliteration table for
 * what the code page lacks.
 */
#include "app/components/engine_text.h"

#include <iconv.h>

#include <QStringDecoder>
#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>

#include "engine/core/code_pages/translit_table.h"

namespace kelm {

namespace {

// Atomic, so one thread can convert text while another sets the page.
std::atomic<int> g_index_code_page{1252};

struct NamedCodePage {
  int code_page;
  const char* name;
};
constexpr NamedCodePage kNames[] = {
    {874, "windows-874"},   {932, "Shift_JIS"},     {936, "GBK"},           {949, "windows-949"},
    {950, "Big5"},          {1250, "windows-1250"}, {1251, "windows-1251"}, {1252, "windows-1252"},
    {1253, "windows-1253"}, {1254, "windows-1254"}, {1255, "windows-1255"}, {1256, "windows-1256"},
    {1257, "windows-1257"}, {1258, "windows-1258"},
};

const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

// One character in the code page through the C library's conversion (no
// locale is involved in it); false when the code page cannot hold it.
bool EncodeOne(iconv_t to, char32_t cp, std::string* out) {
  char in[4];
  // Lowest byte first whatever the machine's own order, to match the "UTF-32LE" given to
  // iconv_open: U+0119 becomes 19 01 00 00.
  for (int i = 0; i < 4; ++i) in[i] = static_cast<char>((cp >> (8 * i)) & 0xFF);
  char buf[16];
  char* ip = in;
  size_t il = sizeof in;
  char* op = buf;
  size_t ol = sizeof buf;
  const bool ok = iconv(to, &ip, &il, &op, &ol) != static_cast<size_t>(-1);
  // Puts the converter back in its initial state, so a refused character cannot affect the next
  // one.
  iconv(to, nullptr, nullptr, nullptr, nullptr);
  if (ok) out->append(buf, static_cast<size_t>(op - buf));
  return ok;
}

}  // namespace

void SetIndexCodePage(int code_page) {
  const bool known =
      std::any_of(std::begin(kNames), std::end(kNames), [&](const NamedCodePage& n) { return n.code_page == code_page; });
  // An unknown number is replaced here, so the stored page is one that kNames can name.
  g_index_code_page.store(known ? code_page : 1252);
}

int IndexCodePage() { return g_index_code_page.load(); }

int EngineTextCodePage(int language) {
  switch (language) {
    case 2: return 949;  // Korean
    case 3: return 936;  // Chinese
    case 4: return 950;  // Hong Kong Chinese
    case 5: return 932;  // Japanese
    default: return IndexCodePage();
  }
}

const char* CodePageName(int code_page) {
  for (const NamedCodePage& n : kNames)
    if (n.code_page == code_page) return n.name;
  return "windows-1252";
}

const char* EngineCodePage(int language) { return CodePageName(EngineTextCodePage(language)); }

QString FromEngineText(const std::string& bytes, int language) {
  QStringDecoder decoder(EngineCodePage(language));
  if (!decoder.isValid()) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string ToEngineText(const QString& text, int language) {
  const std::string name = "CP" + std::to_string(EngineTextCodePage(language));
  iconv_t to = iconv_open(name.c_str(), "UTF-32LE");
  std::string out;
  if (to == kNoIconv) return text.toLatin1().toStdString();
  // Whole code points, so a character outside the basic plane is looked up once and not as two
  // surrogate halves.
  for (const char32_t cp : text.toUcs4()) {
    if (EncodeOne(to, cp, &out)) continue;
    const auto* end = std::end(translit::kTable);
    // The binary search relies on kTable being sorted by code_point.
    const auto* it = std::lower_bound(std::begin(translit::kTable), end, cp,
                                      [](const translit::Entry& e, char32_t v) { return e.code_point < v; });
    out += it != end && it->code_point == cp ? it->text : "?";
  }
  iconv_close(to);
  return out;
}

std::string ToExportText(const std::string& bytes, int language) {
  const QByteArray utf8 = FromEngineText(bytes, language).toUtf8();
  std::string out;
  out.reserve(static_cast<size_t>(utf8.size()));
  // Runs over the UTF-8 form, where a CR byte is never part of another character: "a\r\nb\rc"
  // becomes "a\nb\nc".
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c != '\r') {
      out += c;
    } else {
      out += '\n';
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
    }
  }
  return out;
}

}  // namespace kelm
