// Engine text (Windows-1252) to and from Qt's Unicode, at the dialogs' edge.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace kelm::forms {

QString FromWin1252(std::string_view bytes);
// Characters Windows-1252 cannot hold become "?".
std::string ToWin1252(const QString& text);
// Text that may be either: file names (UTF-8 bytes) or engine text. Valid
// UTF-8 reads as UTF-8, anything else as Windows-1252.
QString FromDisplayText(std::string_view bytes);

}  // namespace kelm::forms
