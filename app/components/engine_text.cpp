#include "app/components/engine_text.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace kelm {

const char* EngineCodePage(int language) {
  switch (language) {
    case 2: return "windows-949";  // Korean
    case 3: return "GBK";          // Chinese
    case 4: return "Big5";         // Hong Kong Chinese
    case 5: return "Shift_JIS";    // Japanese
    case 6: return "windows-1256";  // Arabic
    default: return "windows-1252";
  }
}

QString FromEngineText(const std::string& bytes, int language) {
  QStringDecoder decoder(EngineCodePage(language));
  if (!decoder.isValid()) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string ToEngineText(const QString& text, int language) {
  QStringEncoder encoder(EngineCodePage(language));
  if (!encoder.isValid()) return text.toLatin1().toStdString();
  QByteArray out = encoder.encode(text);
  return std::string(out.constData(), static_cast<size_t>(out.size()));
}

std::string ToExportText(const std::string& bytes, int language) {
  const QByteArray utf8 = FromEngineText(bytes, language).toUtf8();
  std::string out;
  out.reserve(static_cast<size_t>(utf8.size()));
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
