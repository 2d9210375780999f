// The material pending on the drop bar: the files or the text of the last
// drop, import or note, until the next one replaces it; and what a drop
// brings, read from its QMimeData.
#pragma once

#include <string>
#include <vector>

class QMimeData;

namespace kelm::forms {

enum class TMaterialKind { kNone, kFiles, kText };

struct TDropMaterial {
  TMaterialKind kind = TMaterialKind::kNone;
  std::vector<std::string> files;  // Windows-form paths
  std::string text;                // engine text
};

// What the drop would bring: files when it holds local files (a file drop),
// else text when it holds plain text, else nothing (it is refused).
TMaterialKind AcceptedKind(const QMimeData* data);
// The material of a drop: every local file it names, or its text.
TDropMaterial MaterialFromMime(const QMimeData* data);

// The Windows form of a native path (the form the stores work in); the path
// as it is when no drive holds it.
std::string WinFormOf(const std::string& native);
// The native form of a Windows-form path, for messages and dialogs.
std::string NativeFormOf(const std::string& win_path);

}  // namespace kelm::forms
