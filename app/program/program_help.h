// The search program's help: one HTML page installed with the program's data,
// opened in the desktop's browser. A topic is an anchor of that page.
#pragma once

#include <string>

namespace kelm {

constexpr const char* kHelpFileName = "KELMemail.html";

// Topics of the help page.
constexpr const char* kHelpTopicSearching = "searching";

// ProgramDataFolder() + kHelpFileName.
std::string HelpFile();
// Opens the help page, at the topic when one is given; false when the file is
// missing or the desktop could not open it.
bool ShowHelp(const std::string& topic = "");

}  // namespace kelm
