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

// The engine's clipboard text in a clipboard format (ANSI, OEM or UTF-16LE
// bytes, CR LF lines) as the desktop's text, and back.
QString ClipboardFormatToText(int format, const std::string& bytes);
std::string TextToClipboardFormat(int format, const QString& text);

// What a drag offers, as Qt's data: the files of its file list (CF_HDROP)
// as URLs. Null when the object offers nothing Qt can carry.
std::unique_ptr<QMimeData> DragDataOf(plat::DataObject& data);

}  // namespace kelm
