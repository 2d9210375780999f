/*
 * Copies data out of the compiled-in Qt resources: a seed is read whole into memory, optionally
 * rewritten by the caller's function, and handed to the atomic replace, while a picture loads
 * directly from its resource path.
 */
#include "app/program/program_resources.h"

#include <QFile>
#include <QPixmap>

#include "platform/registry/atomic_write.h"

namespace kelm {

namespace {
QString ResourcePath(const std::string& name) { return QString::fromStdString(":/data/" + name); }
}  // namespace

bool SaveResourceToFile(const std::string& resource, const std::string& file,
                        const std::function<std::string(const std::string&)>& fit) {
  if (resource.empty() || file.empty()) return false;
  QFile in(ResourcePath(resource));
  if (!in.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = in.readAll();
  // The explicit length keeps zero bytes that the resource may contain.
  std::string text(bytes.constData(), static_cast<size_t>(bytes.size()));
  if (fit) text = fit(text);
  return plat::ReplaceFileAtomically(file, text, 0644, false) == 0;
}

bool LoadGraphicFromResource(const std::string& resource, QPixmap* picture) {
  // An empty name is refused before `picture` is dereferenced.
  return !resource.empty() && picture->load(ResourcePath(resource));
}

}  // namespace kelm
