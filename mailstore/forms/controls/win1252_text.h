// Engine text to and from Qt's Unicode, at the dialogs' edge: in the mail
// store's code page (mbox_text.h), Windows-1252 unless the system's or the
// open index's is another.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace kelm::forms {

QString FromWin1252(std::string_view bytes);
// Characters the code page cannot hold become "?".
std::string ToWin1252(const QString& text);
// Text that may be either: file names (UTF-8 bytes) or engine text. Valid
// UTF-8 reads as UTF-8, anything else as the mail store's code page.
QString FromDisplayText(std::string_view bytes);

}  // namespace kelm::forms
