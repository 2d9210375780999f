/*
 * Sorts what a drop carries into files, text or nothing, and converts paths between native and
 * Windows form. AcceptedKind and MaterialFromMime share the same two helpers and test files first,
 * so the answer given while dragging agrees with the material taken at the drop.
 */
#include "mailstore/forms/stores/drop_material.h"

#include <QMimeData>
#include <QUrl>

#include "mailstore/forms/controls/win1252_text.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/path_resolve.h"

namespace kelm::forms {
namespace {

// Links that are no local files are skipped one by one, so a mixed drop still counts as files.
std::vector<std::string> LocalFiles(const QMimeData* data) {
  std::vector<std::string> files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty())
      files.push_back(WinFormOf(url.toLocalFile().toUtf8().toStdString()));
  return files;
}

// Plain text as such: a drop of links alone is no text (Qt would offer the
// links' addresses as its text).
bool HasPlainText(const QMimeData* data) {
  if (!data) return false;
  for (const QString& format : data->formats())
    if (format == "text/plain" || format.startsWith("text/plain;")) return true;
  return false;
}

}  // namespace

TMaterialKind AcceptedKind(const QMimeData* data) {
  if (!data) return TMaterialKind::kNone;
  if (!LocalFiles(data).empty()) return TMaterialKind::kFiles;
  if (HasPlainText(data)) return TMaterialKind::kText;
  return TMaterialKind::kNone;
}

// Null data or a refused drop gives the default material, of kind kNone with no files and no text.
TDropMaterial MaterialFromMime(const QMimeData* data) {
  TDropMaterial m;
  m.files = LocalFiles(data);
  if (!m.files.empty()) {
    m.kind = TMaterialKind::kFiles;
  } else if (HasPlainText(data)) {
    m.kind = TMaterialKind::kText;
    m.text = ToWin1252(data->text());
  }
  return m;
}

std::string WinFormOf(const std::string& native) {
  if (native.empty() || native.front() != '/') return native;
  const std::optional<std::string> win = plat::NativeToWin(native);
  return win ? *win : native;
}

std::string NativeFormOf(const std::string& win_path) {
  std::string native;
  // kCreate lets a path whose last component is missing resolve too; on an error the Windows form
  // is returned.
  if (plat::ResolvePath(win_path, plat::ResolveMode::kCreate, &native) == 0) return native;
  return win_path;
}

}  // namespace kelm::forms
