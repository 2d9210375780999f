/*
 * Converts engine bytes to Unicode and back, first asking OtherCodePage whether one of Qt's codecs
 * has to do it. With 1252, or a codec Qt does not have, the kHigh table does the work in both
 * directions. FromDisplayText tries UTF-8 first and falls back on FromWin1252.
 */
#include "mailstore/forms/controls/win1252_text.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <string>

#include "mailstore/files/mbox_text.h"

namespace kelm::forms {

namespace {

// 0x80..0x9F; 0 where the code page has no character (read as the C1 control).
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Qt's name of the mail store's code page when it is not 1252, else null.
const char* OtherCodePage() {
  switch (mail::MailStoreCodePage()) {
    case 1252: return nullptr;
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "windows-949";
    case 950: return "Big5";
    default: break;
  }
  // The name outlives the return because it is static, one per thread; the next call on the same
  // thread overwrites it.
  static thread_local std::string name;
  name = "windows-" + std::to_string(mail::MailStoreCodePage());
  return name.c_str();
}

}  // namespace

QString FromWin1252(std::string_view bytes) {
  if (const char* cp = OtherCodePage()) {
    QStringDecoder decoder(cp);
    if (decoder.isValid()) return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  }
  QString r;
  r.reserve(static_cast<qsizetype>(bytes.size()));
  for (unsigned char c : bytes) {
    // Byte 0x80 becomes U+20AC through the table; 0x81, an empty slot, stays U+0081, and 0xE9
    // stays U+00E9.
    if (c >= 0x80 && c < 0xA0 && kHigh[c - 0x80] != 0)
      r += QChar(kHigh[c - 0x80]);
    else
      r += QChar(static_cast<char16_t>(c));
  }
  return r;
}

std::string ToWin1252(const QString& text) {
  if (const char* cp = OtherCodePage()) {
    QStringEncoder encoder(cp);
    if (encoder.isValid()) return QByteArray(encoder.encode(text)).toStdString();
  }
  std::string r;
  r.reserve(static_cast<size_t>(text.size()));
  for (QChar ch : text) {
    const char16_t u = ch.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF) || (u < 0xA0 && kHigh[u - 0x80] == 0)) {
      r += static_cast<char>(u);
      continue;
    }
    // U+20AC is found at index 0 and gives 0x80; a character found nowhere in the table keeps the
    // "?".
    char out = '?';
    for (int i = 0; i < 32; ++i)
      if (kHigh[i] == u && u != 0) out = static_cast<char>(0x80 + i);
    r += out;
  }
  return r;
}

QString FromDisplayText(std::string_view bytes) {
  // Stateless makes a sequence cut off at the end count as an error, instead of being held back
  // for a next call.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return utf8.hasError() ? FromWin1252(bytes) : text;
}

}  // namespace kelm::forms
