// The mail store's text is single-byte Windows-1252; the dialogs show and
// take Unicode. These convert at the dialogs' edge.
#pragma once

#include <QString>
#include <string>

namespace kelm::forms {

QString FromAnsi(const std::string& text);
// Characters Windows-1252 cannot hold become "?".
std::string ToAnsi(const QString& text);

}  // namespace kelm::forms
