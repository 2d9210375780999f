// Autostart of the indexer when the user logs in: an XDG autostart entry
// "KELMemailIndexer.desktop" in $XDG_CONFIG_HOME/autostart (default
// ~/.config/autostart) that starts the indexer beside the search program.
#pragma once

#include <string>

namespace kelm {

constexpr const char* kIndexerProgramFile = "KELMemailIndexer";

std::string AutostartFile();
// The entry's text for a program file (its Exec line quoted as the desktop
// entry format wants); empty when the path cannot be written there.
std::string AutostartEntryText(const std::string& program);
// Writes the entry for the indexer in program_folder (default: this
// program's folder); false when it cannot.
bool EnableAutostart(const std::string& program_folder = {});
// Removes the entry; true when none is left.
bool DisableAutostart();
bool AutostartEnabled();

}  // namespace kelm
