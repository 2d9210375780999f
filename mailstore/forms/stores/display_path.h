// Folders as the dialogs show them, apart from the stores so that the
// dialogs that only ask for a folder need nothing of the stores.
#pragma once

#include <string>
#include <string_view>

namespace kelm::forms {

// Folders as the dialogs show them: a Windows-form path on a mapped drive in
// native form ("C:\home\ann\x\" as "/home/ann/x/"); anything else as it is.
// Typed text goes back to Windows form (native paths are read as on drive C).
std::string DisplayPath(std::string_view win_path);
std::string PathFromDisplay(std::string_view text);

// The text without its leading and trailing spaces.
std::string Trim(std::string_view s);

}  // namespace kelm::forms
