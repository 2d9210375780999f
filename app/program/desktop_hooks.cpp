/*
 * Translates clipboard text and file drags between the engine's Windows formats and Qt's.
 * InstallDesktopHooks registers two clipboard callbacks and RunQtDrag with the platform layer.
 * From then on copied text passes through ClipboardFormatToText, pasted text through
 * TextToClipboardFormat, and a drag through DragDataOf, which makes URLs of its file list. The
 * callbacks keep no state and report failure when Qt has no clipboard or no window to offer.
 */
#include "app/program/desktop_hooks.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QIcon>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QUrl>
#include <QWidget>
#include <cstring>

#include "app/components/engine_text.h"
#include "platform/byte_order.h"
#include "platform/fs/path_resolve.h"
#include "platform/win/clipboard.h"

namespace kelm {

namespace {

constexpr const char* kOemCodePage = "IBM437";

QString Decode(const char* code_page, const std::string& bytes) {
  QStringDecoder decoder(code_page);
  // A code page Qt does not know falls back to Latin-1, one character a byte: ASCII survives, but
  // 0x94 would become U+0094 instead of the "ö" it is in IBM437.
  if (!decoder.isValid()) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string Encode(const char* code_page, const QString& text) {
  QStringEncoder encoder(code_page);
  const QByteArray out = encoder.isValid() ? QByteArray(encoder.encode(text)) : text.toLatin1();
  return out.toStdString();
}

plat::HRESULT RunQtDrag(plat::DataObject* data, plat::DropSource*, uint32_t allowed, uint32_t* effect) {
  // Set before the checks so that each early return leaves the caller a defined effect.
  if (effect) *effect = plat::kDROPEFFECT_NONE;
  if (!data || !qApp) return plat::kE_UNEXPECTED;
  std::unique_ptr<QMimeData> mime = DragDataOf(*data);
  QObject* from = QApplication::activeWindow();
  if (!from) from = QApplication::focusWidget();
  if (!mime || !from) return plat::kE_UNEXPECTED;
  auto* drag = new QDrag(from);  // Qt deletes it after the drop
  // QDrag takes ownership of the data, hence the release.
  drag->setMimeData(mime.release());
  // Bit 2 of allowed stands for a move: 3 offers copy and move, 1 offers copy alone.
  const Qt::DropAction done = drag->exec((allowed & 2) ? Qt::CopyAction | Qt::MoveAction : Qt::CopyAction);
  if (done == Qt::IgnoreAction) return plat::kDRAGDROP_S_CANCEL;
  if (effect) *effect = done == Qt::MoveAction ? 2 : plat::kDROPEFFECT_COPY;
  return plat::kDRAGDROP_S_DROP;
}

}  // namespace

QString ClipboardFormatToText(int format, const std::string& bytes) {
  QString text;
  if (format == plat::CF_UNICODETEXT)
    text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()),
                              static_cast<qsizetype>(bytes.size() / 2));
  else if (format == plat::CF_OEMTEXT)
    text = Decode(kOemCodePage, bytes);
  else
    text = FromEngineText(bytes);
  // The text ends at its first NUL, so a terminator and whatever follows it in the block do not
  // reach Qt.
  const qsizetype nul = text.indexOf(QChar(0));
  if (nul >= 0) text.truncate(nul);
  // Pairs go first; the other way round each CR LF would become two line feeds. "a\r\nb\rc" ends
  // as "a\nb\nc".
  text.replace("\r\n", "\n");
  text.replace('\r', '\n');
  return text;
}

std::string TextToClipboardFormat(int format, const QString& text) {
  QString lines = text;
  // Folding to LF first keeps a CR LF already in the text from growing into CR CR LF.
  lines.replace("\r\n", "\n");
  lines.replace("\n", "\r\n");
  // The size counts 16-bit units, so "ñ\r\n" gives 6 bytes, with no NUL added.
  if (format == plat::CF_UNICODETEXT)
    return std::string(reinterpret_cast<const char*>(lines.utf16()), static_cast<size_t>(lines.size()) * 2);
  if (format == plat::CF_OEMTEXT) return Encode(kOemCodePage, lines);
  return ToEngineText(lines);
}

std::unique_ptr<QMimeData> DragDataOf(plat::DataObject& data) {
  plat::FormatEtc want;
  want.format = plat::kCF_HDROP;
  want.aspect = plat::kDVASPECT_CONTENT;
  want.index = -1;
  want.tymed = plat::kTYMED_HGLOBAL;
  plat::StgMedium medium;
  if (data.GetData(want, &medium) != plat::kS_OK || !medium.hglobal) return nullptr;
  QList<QUrl> urls;
  // The file list: a 20-byte header whose first field is the offset of the
  // names, its "wide" flag at 16, then NUL-ended names and one more NUL.
  const size_t size = plat::GlobalSize(medium.hglobal);
  const uint8_t* p = plat::GlobalLock(medium.hglobal);
  if (p && size >= 20) {
    const uint32_t offset = plat::LoadLe32(p);
    const bool wide = plat::LoadLe32(p + 16) != 0;
    size_t at = offset;
    // The offset comes from the data, so one at or past the end reads no names. With offset 20 and
    // "a", NUL, "b", NUL, NUL, the names start at 20 and 22, and the empty one at 24 ends the
    // list.
    while (at < size) {
      std::string name;
      if (wide) {
        std::u16string w;
        // A unit ends the name only when both bytes are zero, since one zero byte is ordinary: F1
        // 00 is "ñ". The bound keeps the second byte inside the block.
        for (; at + 1 < size && (p[at] | p[at + 1]); at += 2) w += static_cast<char16_t>(p[at] | (p[at + 1] << 8));
        at += 2;
        name = QString::fromStdU16String(w).toStdString();
      } else {
        for (; at < size && p[at]; ++at) name += static_cast<char>(p[at]);
        ++at;
      }
      if (name.empty()) break;
      // The engine names files in Windows form; the file layer alone knows
      // where they lie. A name it cannot place is no file to drop. The bytes
      // of a name pass through as the system writes them.
      std::string native;
      if (plat::ResolvePath(name, plat::ResolveMode::kExisting, &native) != 0) continue;
      urls.push_back(QUrl::fromLocalFile(QString::fromUtf8(native.data(), static_cast<qsizetype>(native.size()))));
    }
  }
  if (p) plat::GlobalUnlock(medium.hglobal);
  // The block is this function's to free once GetData succeeds, so the loop leaves by break or
  // continue and not by return.
  plat::GlobalFree(medium.hglobal);
  if (urls.isEmpty()) return nullptr;
  auto mime = std::make_unique<QMimeData>();
  mime->setUrls(urls);
  return mime;
}

void SetDesktopIdentity(const char* desktop_entry) {
  QGuiApplication::setDesktopFileName(QString::fromLatin1(desktop_entry));
  const QIcon icon = QIcon::fromTheme(QString::fromLatin1(kProgramIconName));
  if (!icon.isNull()) QApplication::setWindowIcon(icon);
}

void InstallDesktopHooks() {
  plat::ClipboardHook hook;
  hook.set_text = [](int format, const std::string& bytes) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(ClipboardFormatToText(format, bytes));
    return true;
  };
  hook.get_text = [](int format, std::string* text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data || !data->hasText()) return false;
    *text = TextToClipboardFormat(format, data->text());
    return true;
  };
  plat::SetClipboardHook(hook);
  plat::SetDragRunner(&RunQtDrag);
}

}  // namespace kelm
