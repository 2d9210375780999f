// What the engine hands to the desktop: its clipboard text (ClipBoardAccess)
// reaches Qt's clipboard as UTF-8 with LF, and its drags of files
// (BeginDragDrop) run as Qt drags. Both programs install the hooks once,
// after the application object exists.
#pragma once

#include <QMimeData>
#include <QString>
#include <memory>
#include <string>

#include "platform/ole/drag_drop.h"

namespace kelm {

void InstallDesktopHooks();

// The desktop's names of the programs: the entries of the application menu
// (data/desktop) and their icon in the icon theme.
constexpr const char* kSearchDesktopEntry = "com.quorvel.kelmemail";
constexpr const char* kIndexerDesktopEntry = "com.quorvel.kelmemail.indexer";
constexpr const char* kProgramIconName = "com.quorvel.kelmemail";
// Tells the desktop which entry the running program is, and gives its
// windows the entry's icon when the icon theme holds it (installed).
void SetDesktopIdentity(const char* desktop_entry);

// The engine's clipboard text in a clipboard format (ANSI, OEM or UTF-16LE
// bytes, CR LF lines) as the desktop's text, and back.
QString ClipboardFormatToText(int format, const std::string& bytes);
std::string TextToClipboardFormat(int format, const QString& text);

// What a drag offers, as Qt's data: the files of its file list (CF_HDROP)
// as URLs. Null when the object offers nothing Qt can carry.
std::unique_ptr<QMimeData> DragDataOf(plat::DataObject& data);

}  // namespace kelm
